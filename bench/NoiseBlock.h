// The reverb benchmarks' common input: one block of white noise within ±0.5 from a fixed seed.
//
// Every reverb measured (ours and the plug-ins we set beside it) takes the same samples, so their
// figures compare like with like.
#pragma once

#include <array>
#include <cstdint>

namespace bench {

template <int Frames>
std::array<float, Frames> noiseBlock()
{
    std::array<float, Frames> block{};
    std::uint32_t state = 12345u;
    for (float& x : block) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return block;
}

}  // namespace bench
