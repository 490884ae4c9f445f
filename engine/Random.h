// The note engine's random source: uniform whole numbers 0 … 32767, as the C library's rand gives.
//
// The C library's generator takes a lock in glibc and is shared by the whole process; this one is
// a plain member of the engine, so drawing on the audio thread stays lock-free and one instance's
// notes do not change another's sequence.
#pragma once

#include <cstdint>

namespace engine {

class Random {
public:
    static constexpr int kMax = 32767;

    /// The next value, 0 … 32767, from a 32-bit linear congruential generator's high bits.
    int next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_ = 1;
};

}  // namespace engine
