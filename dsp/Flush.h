// Flushing the values that must not stay in a filter memory: subnormals, and infinities and NaNs.
//
// A decaying memory would otherwise crawl through the subnormals, which cost many times the normal
// arithmetic when the host has not set flush-to-zero; an infinite or NaN memory (from one bad input
// sample) would silence or poison its filter for good. -0 becomes +0 on the way.
//
// The one-value forms test the exponent with a branch: in frame by frame code the branch is
// always guessed right and costs less than a mask (measured: a frame by frame reverb ran 40 %
// longer with masks). The four-lane forms, for the filters that run four at a time, are in
// dsp/Simd.h: branchless where they use SSE2, a mask built from the exponent bits and-ed with the
// values. Both give the same bits.
#pragma once

#include <bit>
#include <cstdint>

namespace dsp {

inline constexpr std::uint32_t kFloatExponentBits = 0x7F800000u;
/// The exponent's lowest bit: one step of the exponent field.
inline constexpr std::uint32_t kFloatExponentStep = 0x00800000u;

/// Zero, subnormal, infinite and NaN all become +0; every normal number passes unchanged.
inline float flushed(float x)
{
    const std::uint32_t exponent = std::bit_cast<std::uint32_t>(x) & kFloatExponentBits;
    return exponent == 0 || exponent == kFloatExponentBits ? 0.0f : x;
}

/// Zero and subnormal become +0; everything else, infinities and NaN included, passes unchanged.
inline float flushedSubnormal(float x)
{
    return (std::bit_cast<std::uint32_t>(x) & kFloatExponentBits) == 0 ? 0.0f : x;
}

/// +24 dBFS: the loudest sample the instrument hands a host.
inline constexpr float kLoudestOutput = 15.848932f;

/// A sample as it may leave the instrument: finite, normal or 0, and within ±kLoudestOutput. The
/// last guard of the output, for what no part of the instrument should ever produce (a NaN becomes
/// 0) and for sums of full-scale voices, fed-back echoes and gains that add up beyond +24 dBFS;
/// everything quieter passes bit for bit.
inline float safeOutput(float x)
{
    if (!(x > -kLoudestOutput))
        return x != x ? 0.0f : -kLoudestOutput;
    if (x > kLoudestOutput)
        return kLoudestOutput;
    return flushedSubnormal(x);
}

}  // namespace dsp
