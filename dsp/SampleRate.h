// The sample rate an object computes with: the host's, when it is one that can be computed with.
//
// A host may announce any rate from 8 kHz to 384 kHz, and a broken one anything at all. Every
// object that keeps a rate takes it through usableRate, so that no coefficient or length ever comes
// from a division by zero, a NaN or a rate too large to count samples in an int32.
#pragma once

#include <cmath>

namespace dsp {

/// The rate of a fresh object, and the one used while the host has given none that is usable.
inline constexpr float kDefaultSampleRate = 44100.0f;
/// Rates above this are taken as this: trunc(rate) still fits an int32 with room to spare.
inline constexpr float kHighestSampleRate = 4194304.0f;

/// rate when it is positive and finite (at most kHighestSampleRate), else kDefaultSampleRate.
inline float usableRate(double rate)
{
    if (!(std::isfinite(rate) && rate > 0.0))
        return kDefaultSampleRate;
    return rate < kHighestSampleRate ? static_cast<float>(rate) : kHighestSampleRate;
}

}  // namespace dsp
