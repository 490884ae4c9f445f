// Plucked notes of known pitch, rendered for the tests of the recordings route.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace test {

/// How a plucked note is shaped.
struct Pluck {
    double stiffness = 0;        // B: partial h at h × hz × sqrt((1 + B h²) / (1 + B))
    double fundamentalGain = 1;  // scales the first partial
    double oddGain = 1;          // scales the odd partials, the first included
    double decaySeconds = 1.5;   // the fundamental's time constant; higher partials decay faster
    double noise = 0;            // white noise throughout, its RMS against full scale
    double attackCents = 0;      // not 0: a strong partial this far from the fundamental, gone after the attack
    unsigned seed = 1;
};

/// A plucked string as a sum of decaying partials; the fundamental stays at hz whatever the
/// stiffness. Partial h has the amplitude sin(π h p) / h² of a pluck at p = 0.13 of the length
/// and decays 1 + 0.4 (h - 1) times faster than the first. A noise burst of 4 ms starts the
/// note. Partials above 0.45 × rate are left out.
inline std::vector<float> pluckedNote(double hz, double rate, double seconds, const Pluck& pluck = {})
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> x(frames, 0.0);
    std::mt19937 random(pluck.seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int h = 1; h <= 40; ++h) {
        const double f = h * hz * std::sqrt((1 + pluck.stiffness * h * h) / (1 + pluck.stiffness));
        if (f > 0.45 * rate)
            break;
        const double gain = (h == 1 ? pluck.fundamentalGain : 1.0) * (h % 2 == 1 ? pluck.oddGain : 1.0);
        const double amplitude = gain * std::sin(std::numbers::pi * h * 0.13) / (h * h);
        const double decay = (1.0 + 0.4 * (h - 1)) / (pluck.decaySeconds * rate);
        // The partial as a turning, shrinking phasor: amplitude e^(-decay i) sin(step i + phase).
        const std::complex<double> step = std::polar(std::exp(-decay), 2 * std::numbers::pi * f / rate);
        std::complex<double> phasor = std::polar(amplitude, std::numbers::pi * uniform(random));
        for (std::size_t i = 0; i < frames; ++i, phasor *= step)
            x[i] += phasor.imag();
    }
    if (pluck.attackCents != 0) {
        // Ten times the fundamental's amplitude, decaying in 0.1 s: another mode of the body, a
        // string struck by the same pluck.
        const std::complex<double> step = std::polar(std::exp(-1.0 / (0.1 * rate)),
                                                     2 * std::numbers::pi * hz * std::exp2(pluck.attackCents / 1200) / rate);
        std::complex<double> phasor = std::polar(10 * std::sin(std::numbers::pi * 0.13), 0.0);
        for (std::size_t i = 0; i < frames; ++i, phasor *= step)
            x[i] += phasor.imag();
    }
    const auto burst = static_cast<std::size_t>(0.004 * rate);
    for (std::size_t i = 0; i < burst && i < frames; ++i)
        x[i] += 0.3 * uniform(random) * (1.0 - static_cast<double>(i) / static_cast<double>(burst));
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(0.5 * x[i] + pluck.noise * gauss(random));
    return out;
}

/// A Karplus-Strong string: a delay line of `length` samples filled with noise and closed by the
/// average of two neighbours (times loss); it sounds at rate / (length + 0.5).
inline std::vector<float> karplusStrong(int length, double rate, double seconds, double loss = 0.998, unsigned seed = 2)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> line(static_cast<std::size_t>(length));
    for (double& v : line)
        v = uniform(random);
    std::vector<float> out(frames);
    std::size_t at = 0;
    double previous = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double current = line[at];
        out[i] = static_cast<float>(current);
        line[at] = loss * 0.5 * (current + previous);
        previous = current;
        at = (at + 1) % line.size();
    }
    return out;
}

}  // namespace test
