#include "platform/os/Files.h"

#if defined(_WIN32)
#include <string>

#include "platform/os/WindowsApi.h"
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

}  // namespace os
