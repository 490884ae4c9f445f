// Linear interpolation: the one law every fractional read (sample players, delay lines) uses.
#pragma once

namespace dsp {

/// The value a fraction t of the way from a (t = 0) to b (t = 1): a + (b − a)·t. One product
/// rather than a·(1 − t) + b·t, and exact where a and b are the same. T is float, or a lane type
/// of dsp/Simd.h, whose lanes each get the same single-precision operations.
template <typename T>
inline T interpolateLinear(T a, T b, T t)
{
    return a + (b - a) * t;
}

}  // namespace dsp
