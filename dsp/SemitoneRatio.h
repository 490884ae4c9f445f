// The frequency ratio of an interval in semitones, 2^(s/12), computed the same to the bit on every
// build.
//
// The C library's exp2 differs between platforms in its last bits, which would give the Linux and
// Windows builds different pitches for the same bend. This one uses only additions,
// multiplications and a power-of-two scale, all exactly rounded IEEE double operations, so every
// build that computes doubles in SSE registers gets the same value. Relative error below 1e-15.
#pragma once

#include <cmath>

namespace dsp {

/// 2^(semitones/12); 0 for an interval far below any pitch, infinity far above, NaN for NaN.
inline double semitoneRatio(double semitones)
{
    const double octaves = semitones / 12.0;
    if (!(octaves > -1000.0))
        return octaves != octaves ? octaves : 0.0;
    if (octaves > 1000.0)
        return HUGE_VAL;
    const double whole = std::floor(octaves);
    // e^x for x = fraction × ln 2 in [0, 0.694): the Taylor series to its 20th term is exact to
    // well below a double's last bit there.
    const double x = (octaves - whole) * 0.69314718055994530942;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 20; ++k) {
        term *= x / k;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(whole));
}

}  // namespace dsp
