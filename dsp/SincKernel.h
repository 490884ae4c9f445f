// The high-quality fractional read: an 8-tap Kaiser-windowed sinc, its coefficients tabulated over
// the fraction and interpolated between table rows.
//
// A sample read at position k + t (0 ≤ t < 1) is the sum of frames k − 3 … k + 4, each weighted by
// the windowed sinc at its distance from the position. The sinc's cutoff at half the sample's rate
// and the window (β 7.5 over ±4 frames) keep the images a slowed-down sample would leave above its
// band more than 70 dB below it, where linear interpolation leaves them 35 to 40 dB below; each
// row of the table is scaled to sum to 1, so a constant sample reads as itself. The table is built
// once (kernel() on any thread before the audio thread needs it: the engine's constructor asks);
// its 513 rows of 8 floats take 16 KB, shared by every voice of the process.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "dsp/Simd.h"

namespace dsp {

class SincKernel {
public:
    static constexpr int kTaps = 8;
    static constexpr int kBefore = kTaps / 2 - 1;  // frames read before frame k: k − 3 … k + 4
    static constexpr int kPhases = 512;            // table rows over the fraction, one more at t = 1
    static constexpr double kBeta = 7.5;

    /// The sample at fraction t (0 … 1) past the fourth of eight frames: the frames weighted by the
    /// table's rows on either side of t, interpolated, and summed (four lanes at a time).
    float read(const float* frames, float t) const noexcept
    {
        const float scaled = t * static_cast<float>(kPhases);
        int row = static_cast<int>(scaled);
        if (row < 0)
            row = 0;
        if (row > kPhases - 1)
            row = kPhases - 1;
        const Float4 between = splat4(scaled - static_cast<float>(row));
        const float* a = table_[static_cast<std::size_t>(row)].data();
        const float* b = table_[static_cast<std::size_t>(row) + 1].data();
        const Float4 a0 = load4(a), a1 = load4(a + 4);
        const Float4 w0 = a0 + (load4(b) - a0) * between, w1 = a1 + (load4(b + 4) - a1) * between;
        float lanes[4];
        store4(lanes, w0 * load4(frames) + w1 * load4(frames + 4));
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }

    /// The one table of the process, built at the first call.
    static const SincKernel& kernel()
    {
        static const SincKernel built;
        return built;
    }

private:
    SincKernel()
    {
        for (int row = 0; row <= kPhases; ++row) {
            const double t = static_cast<double>(row) / kPhases;
            double sum = 0.0;
            double w[kTaps];
            for (int i = 0; i < kTaps; ++i) {
                const double d = static_cast<double>(i - kBefore) - t;  // the frame's distance from the position
                w[i] = sinc(d) * kaiser(d / (kTaps / 2));
                sum += w[i];
            }
            for (int i = 0; i < kTaps; ++i)
                table_[static_cast<std::size_t>(row)][static_cast<std::size_t>(i)] = static_cast<float>(w[i] / sum);
        }
    }

    static double sinc(double x)
    {
        constexpr double kPi = 3.14159265358979323846;
        return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    }
    /// The Kaiser window at x (−1 … 1; 0 outside).
    static double kaiser(double x)
    {
        if (x <= -1.0 || x >= 1.0)
            return 0.0;
        return besselI0(kBeta * std::sqrt(1.0 - x * x)) / besselI0(kBeta);
    }
    /// The modified Bessel function of order 0, by its power series.
    static double besselI0(double x)
    {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    alignas(16) std::array<std::array<float, kTaps>, kPhases + 1> table_{};
};

}  // namespace dsp
