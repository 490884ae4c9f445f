// Whole numbers from floats that a host, a bank or a file may have set to anything.
//
// Converting a float outside the range of int (1e30, an infinity, a NaN) to int is undefined
// behaviour. Every value the instrument did not compute itself goes through truncatedInto on its way
// to a whole number: a mode, a key, a menu position, a code.
#pragma once

namespace dsp {

/// trunc(v) limited to [lowest, highest]; a NaN gives lowest. Compared in double, where every int
/// is exact, so that highest itself is never converted from a float above it.
constexpr int truncatedInto(float v, int lowest, int highest)
{
    const double d = v;
    if (!(d > lowest))
        return lowest;
    if (d >= highest)
        return highest;
    return static_cast<int>(d);
}

}  // namespace dsp
