// Measures of rendered sound shared by the tests.
#pragma once

#include <cstddef>
#include <vector>

namespace test {

/// Frequency in Hz from the rising zero crossings of x in [from, to), each interpolated between
/// samples; 0 when fewer than two crossings lie there.
inline double zeroCrossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

}  // namespace test
