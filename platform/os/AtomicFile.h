// Replacing a file so that a crash or a full disk never leaves a damaged one: write a temporary
// file beside it, flush it to the disk, then rename it over the old one.
#pragma once

#include <string>
#include <string_view>

namespace os {

/// Replaces the file at path (UTF-8 on Linux, the ANSI code page on Windows) with bytes. A reader
/// sees the old file or the new one, never part of one; on failure the old file is untouched and no
/// temporary file is left. False on failure.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace os
