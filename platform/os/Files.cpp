#include "platform/os/Files.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/os/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace os {

#if defined(_WIN32)

namespace {

std::wstring widen(const char* utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

std::FILE* openFile(const char* utf8Path, const char* mode)
{
    if (!utf8Path || !mode)
        return nullptr;
    try {
        const std::wstring path = widen(utf8Path);
        const std::wstring wideMode = widen(mode);
        // Text that is no UTF-8 (an ANSI setting, say) opens as the system's own encoding.
        if (path.empty())
            return std::fopen(utf8Path, mode);
        return _wfopen(path.c_str(), wideMode.c_str());
    } catch (...) {
        return nullptr;
    }
}

#else

std::FILE* openFile(const char* utf8Path, const char* mode)
{
    return utf8Path && mode ? std::fopen(utf8Path, mode) : nullptr;
}

#endif

namespace {

std::FILE* refuse(OpenError* error, OpenError why)
{
    if (error)
        *error = why;
    return nullptr;
}

}  // namespace

std::FILE* openDataFile(const char* utf8Path, OpenError* error, std::uint64_t* size)
{
    if (error)
        *error = OpenError::none;
    if (!utf8Path)
        return refuse(error, OpenError::missing);
#if defined(_WIN32)
    std::FILE* file = openFile(utf8Path, "rb");
    if (!file)
        return refuse(error, errno == ENOENT ? OpenError::missing : OpenError::failed);
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG ||
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        return refuse(error, OpenError::notRegularFile);
    }
#else
    // Non-blocking, so that a FIFO opens at once (and is then refused) instead of waiting for a writer.
    const int fd = ::open(utf8Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(error, errno == ENOENT || errno == ENOTDIR ? OpenError::missing : OpenError::failed);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(error, OpenError::notRegularFile);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return refuse(error, OpenError::failed);
    }
#endif
    if (size)
        *size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

#if defined(_WIN32)

std::optional<FileIdentity> fileIdentity(const char* utf8Path)
{
    if (!utf8Path)
        return std::nullopt;
    std::wstring path;
    try {
        path = widen(utf8Path);
    } catch (...) {
        return std::nullopt;
    }
    // Opened for its attributes alone: whoever reads or writes the file meanwhile is not disturbed.
    const HANDLE file = path.empty() ? CreateFileA(utf8Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                     : CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    const auto wide = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.number = wide(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = wide(information.nFileSizeHigh, information.nFileSizeLow);
    identity.written = static_cast<std::int64_t>(
        wide(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
    identity.changed = static_cast<std::int64_t>(
        wide(information.ftCreationTime.dwHighDateTime, information.ftCreationTime.dwLowDateTime));
    return identity;
}

#else

std::optional<FileIdentity> fileIdentity(const char* utf8Path)
{
    struct stat status;
    if (!utf8Path || ::stat(utf8Path, &status) != 0)
        return std::nullopt;
    constexpr std::int64_t kNanoseconds = 1000000000;
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.number = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.written = static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
    identity.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanoseconds + status.st_ctim.tv_nsec;
    return identity;
}

#endif

}  // namespace os
