// Opening a file by a UTF-8 path, whatever the system's own encoding of file names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace os {

/// std::fopen for a UTF-8 path; on Windows through the wide-character API, so that folder names
/// such as "01-Ünïcode-ß" (as the folder listing gives them) open too.
std::FILE* openFile(const char* utf8Path, const char* mode);

/// Why openDataFile gave no file.
enum class OpenError { none, missing, notRegularFile, failed };

/// Opens a data file (a sample file, a scale, a bank) for binary reading, by a UTF-8 path, only
/// when it is a regular file: a folder, a FIFO or a device of that name is refused without waiting
/// for anything (a FIFO nobody writes to would block an ordinary open for ever). When given, error
/// says why no file came back, and size is set to the file's size.
std::FILE* openDataFile(const char* utf8Path, OpenError* error = nullptr, std::uint64_t* size = nullptr);

/// What tells one version of a file from another, as far as the file system can: where it lives
/// (the volume and the file's number on it), its size, when it was last written, and when its entry
/// last changed (Linux) or it was made (Windows), in the system's own ticks. A file rewritten or replaced under the same name gets
/// another identity; the same file read twice, unchanged, the same one.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file at a UTF-8 path, or nullopt when nothing can be found there.
std::optional<FileIdentity> fileIdentity(const char* utf8Path);

}  // namespace os
