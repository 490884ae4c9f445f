// Measures of rendered sound shared by the tests.
#pragma once

#include <algorithm>
#include <cmath>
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

/// Normalised correlation of a[from, from + n) with b[from + lag, ...).
inline double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t from, std::size_t n, int lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + lag;
        const double y = j >= 0 && j < static_cast<std::ptrdiff_t>(b.size()) ? b[j] : 0.0;
        ab += a[i] * y, aa += a[i] * a[i], bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

struct Drift {
    double cents = 0;       // how much higher the first sound is than the second
    double similarity = 0;  // the worst window's correlation
};

/// How much higher one sound plays than another of the same material: follows the lag between them
/// window by window from the start (2048 samples every 1024); the slope of the lag is the pitch
/// difference. Needs three windows at least, else 0.
inline Drift measureDrift(const std::vector<double>& zone, const std::vector<double>& reference)
{
    constexpr std::size_t kWindow = 2048, kStep = 1024;
    constexpr int kSearch = 6;  // samples of drift between windows at most
    std::vector<double> times, lags;
    double lag = 0, worst = 1;
    const std::size_t n = std::min(zone.size(), reference.size());
    for (std::size_t from = 0; from + kWindow + 64 < n; from += kStep) {
        const int centre = static_cast<int>(std::lround(lag));
        double best = -2;
        int at = centre;
        for (int l = centre - (times.empty() ? 48 : kSearch); l <= centre + (times.empty() ? 48 : kSearch); ++l) {
            const double c = correlation(zone, reference, from, kWindow, l);
            if (c > best)
                best = c, at = l;
        }
        const double left = correlation(zone, reference, from, kWindow, at - 1);
        const double right = correlation(zone, reference, from, kWindow, at + 1);
        const double bend = left - 2 * best + right;
        lag = at + (bend < 0 ? 0.5 * (left - right) / bend : 0.0);
        worst = std::min(worst, best);
        times.push_back(static_cast<double>(from));
        lags.push_back(lag);
    }
    Drift drift;
    if (times.size() < 3)
        return drift;
    double mt = 0, ml = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
        mt += times[i], ml += lags[i];
    mt /= times.size(), ml /= times.size();
    double stl = 0, stt = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
        stl += (times[i] - mt) * (lags[i] - ml), stt += (times[i] - mt) * (times[i] - mt);
    drift.cents = 1200.0 * std::log2(1.0 + stl / stt);
    drift.similarity = worst;
    return drift;
}

}  // namespace test
