// Flushing the values that must not stay in a filter memory: subnormals, and infinities and NaNs.
//
// A decaying memory would otherwise crawl through the subnormals, which cost many times the normal
// arithmetic when the host has not set flush-to-zero; an infinite or NaN memory (from one bad input
// sample) would silence or poison its filter for good. -0 becomes +0 on the way.
//
// The one-value forms test the exponent with a branch: in frame by frame code the branch is
// always guessed right and costs less than a mask (measured: a frame by frame reverb ran 40 %
// longer with masks). The four-lane forms, for the filters that run four at a time where SSE2 is
// there (x86_64, and the 32-bit build with -msse2), are branchless: a mask built from the exponent
// bits, and-ed with the values. Both give the same bits.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

/// flushed on four lanes at once.
inline __m128 flushed(__m128 x)
{
    // One step added to the exponent field leaves 0 (zero, subnormal) at one step and carries the
    // all-ones field (infinite, NaN) into the sign bit; as signed numbers only the normal exponents
    // then lie above one step.
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(static_cast<int>(kFloatExponentBits)));
    const __m128i step = _mm_set1_epi32(static_cast<int>(kFloatExponentStep));
    const __m128i normal = _mm_cmpgt_epi32(_mm_add_epi32(exponent, step), step);
    return _mm_and_ps(x, _mm_castsi128_ps(normal));
}

/// flushedSubnormal on four lanes at once.
inline __m128 flushedSubnormal(__m128 x)
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(static_cast<int>(kFloatExponentBits)));
    const __m128i tiny = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    return _mm_andnot_ps(_mm_castsi128_ps(tiny), x);
}

#endif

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

#if defined(__SSE2__)

/// safeOutput on four lanes at once.
inline __m128 safeOutput(__m128 x)
{
    const __m128 loudest = _mm_set1_ps(kLoudestOutput);
    const __m128 quietest = _mm_set1_ps(-kLoudestOutput);
    const __m128 low = _mm_cmpngt_ps(x, quietest);  // not above −loudest: NaN too
    const __m128 high = _mm_cmpgt_ps(x, loudest);
    const __m128 inRange = _mm_or_ps(_mm_andnot_ps(high, flushedSubnormal(x)), _mm_and_ps(high, loudest));
    const __m128 limited = _mm_or_ps(_mm_andnot_ps(low, inRange), _mm_and_ps(low, quietest));
    return _mm_andnot_ps(_mm_cmpunord_ps(x, x), limited);  // and a NaN becomes 0
}

#endif

}  // namespace dsp
