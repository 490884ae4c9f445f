// Texts written into a buffer a host gave: never more bytes than the call allows, always ended.
// Threads: any; allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vst {

/// Writes text into to, cut to bytes − 1 characters, with its terminating zero: at most bytes
/// bytes in all. Writes nothing for a null buffer or a size of 0.
inline void copyHostText(char* to, std::size_t bytes, std::string_view text)
{
    if (!to || bytes == 0)
        return;
    const std::size_t length = std::min(text.size(), bytes - 1);
    std::memcpy(to, text.data(), length);
    to[length] = 0;
}

}  // namespace vst
