// Opening a file by a UTF-8 path, whatever the system's own encoding of file names.
#pragma once

#include <cstdio>

namespace os {

/// std::fopen for a UTF-8 path; on Windows through the wide-character API, so that folder names
/// such as "01-Ünïcode-ß" (as the folder listing gives them) open too.
std::FILE* openFile(const char* utf8Path, const char* mode);

}  // namespace os
