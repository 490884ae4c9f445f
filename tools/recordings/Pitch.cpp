// The pitch of a recorded note: YIN for the period, the partials against octave errors, the phase for the cents.
#include "tools/recordings/Pitch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace recordings {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHopSeconds = 0.01;       // the level is followed in steps of 10 ms
constexpr double kAfterPeakSeconds = 0.03; // the pluck's noise is over by then
constexpr double kMeasuredDb = 40.0;       // the stretch ends this far below the peak
constexpr double kLongestStretch = 1.5;    // seconds
constexpr double kYinThresholds[] = {0.15, 0.3, 0.5};
constexpr std::size_t kYinFrames = 5;
constexpr double kBetweenShare = 0.03;     // energy between multiples (-15 dB) that means a lower note
constexpr double kWeakPartialShare = 0.1;  // a partial 10 dB below the strongest is too weak to follow
constexpr double kSpectrumPeriods = 8;     // the windows that weigh partials
constexpr int kPartialsCompared = 8;      // multiples of the coarse frequency
constexpr int kFollowedPartials = 8;
constexpr int kRefinements = 2;
constexpr double kSteadyCents = 3.0;       // frames turning this close to the median rate hold steady

using Complex = std::complex<double>;

/// Hann-windowed spectrum of x[from, to) at hz.
Complex spectrumAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    const double n = static_cast<double>(to - from);
    const Complex step = std::polar(1.0, -kTwoPi * hz / rate);
    const Complex windowStep = std::polar(1.0, kTwoPi / n);
    Complex turn = 1.0, window = 1.0, sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += (0.5 - 0.5 * window.real()) * static_cast<double>(x[i]) * turn;
        turn *= step;
        window *= windowStep;
    }
    return sum;
}

/// The energy at hz in x[from, to), summed over Hann windows of eight periods of baseHz, half
/// overlapping: wide enough in frequency to catch a partial the coarse frequency misses by a little,
/// narrow enough to keep partials baseHz apart.
double energyAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double baseHz, double rate)
{
    if (!(hz > 0 && hz < 0.5 * rate))
        return 0.0;
    const std::size_t length = std::min(to - from, static_cast<std::size_t>(std::lround(kSpectrumPeriods * rate / baseHz)));
    double sum = 0;
    for (std::size_t at = from; at + length <= to; at += std::max<std::size_t>(1, length / 2))
        sum += std::norm(spectrumAt(x, at, at + length, hz, rate));
    return sum;
}

/// YIN's period, in samples, of the frame x[at, at + width) and its dip; 0 when none.
double yinPeriod(const std::vector<float>& x, std::size_t at, std::size_t width, std::size_t minLag, std::size_t maxLag,
                 double& dip)
{
    std::vector<double> d(maxLag + 2, 0.0), normalised(maxLag + 2, 1.0);
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            const double diff = static_cast<double>(x[i]) - x[i + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    double running = 0;
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
        running += d[lag];
        normalised[lag] = running > 0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
    }
    // The first dip under the threshold, the lowest one tried first: a noisy note dips less deep.
    std::size_t best = 0;
    for (double threshold : kYinThresholds) {
        for (std::size_t lag = minLag; lag <= maxLag && best == 0; ++lag)
            if (normalised[lag] < threshold) {
                while (lag < maxLag && normalised[lag + 1] < normalised[lag])
                    ++lag;
                best = lag;
            }
        if (best != 0)
            break;
    }
    if (best == 0)
        best = static_cast<std::size_t>(std::min_element(normalised.begin() + static_cast<std::ptrdiff_t>(minLag),
                                                         normalised.begin() + static_cast<std::ptrdiff_t>(maxLag) + 1) -
                                        normalised.begin());
    if (best <= minLag || best >= maxLag)
        return 0;
    const double a = normalised[best - 1], b = normalised[best], c = normalised[best + 1];
    const double bend = a - 2 * b + c;
    const double shift = bend > 0 ? 0.5 * (a - c) / bend : 0.0;
    dip = b - 0.25 * (a - c) * shift;
    return static_cast<double>(best) + shift;
}

/// The coarse frequency checked against the partials between and on its multiples.
double checkedOctave(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    const double seconds = static_cast<double>(to - from) / rate;
    // The energy at the multiples k × step, k = 1 ... count, of those k that `divisor` divides or not.
    auto energy = [&](double step, int count, int divisor, bool divided) {
        double sum = 0;
        for (int k = 1; k <= count; ++k)
            if ((k % divisor == 0) == divided)
                sum += energyAt(x, from, to, k * step, step, rate);
        return sum;
    };
    for (int round = 0; round < 2; ++round) {
        bool moved = false;
        for (int divisor : {2, 3}) {
            // Partials between the multiples mean a lower note (the stretch must hold the
            // windows that tell them apart).
            const double lower = hz / divisor;
            if (lower >= kLowestPitchHz && lower * seconds >= kSpectrumPeriods &&
                energy(lower, divisor * kPartialsCompared, divisor, false) >
                    kBetweenShare * energy(lower, divisor * kPartialsCompared, divisor, true)) {
                hz = lower;
                moved = true;
                break;
            }
        }
        if (!moved)
            break;
    }
    return hz;
}

/// The frequency of the partial near hz from the slope of its phase over x[from, to), fitted over
/// the frames where it holds steady.
double phaseFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double fundamental,
                      double rate)
{
    const auto length = static_cast<std::size_t>(std::lround(4 * rate / fundamental));
    const std::size_t hop = std::max<std::size_t>(1, length / 2);
    if (to - from < length + 2 * hop)
        return hz;
    std::vector<double> window(length);
    for (std::size_t i = 0; i < length; ++i)
        window[i] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(i) + 0.5) / static_cast<double>(length));
    std::vector<double> times, phases, weights;
    double previous = 0;
    const Complex step = std::polar(1.0, -kTwoPi * hz / rate);
    for (std::size_t at = from; at + length <= to; at += hop) {
        // Phases against absolute time, so that frames agree.
        Complex sum = 0.0;
        Complex turn = std::polar(1.0, -kTwoPi * std::fmod(hz * static_cast<double>(at) / rate, 1.0));
        for (std::size_t i = 0; i < length; ++i) {
            sum += window[i] * static_cast<double>(x[at + i]) * turn;
            turn *= step;
        }
        const double angle = std::arg(sum);
        phases.push_back(phases.empty() ? angle : phases.back() + std::remainder(angle - previous, kTwoPi));
        previous = angle;
        times.push_back(static_cast<double>(at));
        weights.push_back(std::norm(sum));
    }
    // The steady frames: those whose phase turns at the median rate, within three cents or three
    // times the spread of the rates (an attack's other partial, a slide, noise in the tail stay out).
    const std::size_t steps = phases.size() - 1;
    std::vector<double> rates(steps);
    for (std::size_t j = 0; j < steps; ++j)
        rates[j] = (phases[j + 1] - phases[j]) / (times[j + 1] - times[j]);
    std::vector<double> sorted = rates;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(steps / 2), sorted.end());
    const double median = sorted[steps / 2];
    for (double& r : sorted)
        r = std::abs(r - median);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(steps / 2), sorted.end());
    const double tolerance = std::max(kTwoPi * hz / rate * (std::exp2(kSteadyCents / 1200.0) - 1.0), 3 * 1.4826 * sorted[steps / 2]);
    std::vector<bool> steady(phases.size(), false);
    for (std::size_t j = 0; j < steps; ++j)
        if (std::abs(rates[j] - median) <= tolerance)
            steady[j] = steady[j + 1] = true;
    double sw = 0, st = 0, sp = 0, stt = 0, stp = 0;
    for (std::size_t j = 0; j < phases.size(); ++j)
        if (steady[j]) {
            const double w = weights[j], t = times[j];
            sw += w, st += w * t, sp += w * phases[j], stt += w * t * t, stp += w * t * phases[j];
        }
    const double spread = sw * stt - st * st;
    if (!(sw > 0) || !(spread > 0))
        return hz;
    const double slope = (sw * stp - st * sp) / spread;  // radians per sample
    return hz + slope * rate / kTwoPi;
}

}  // namespace

PitchMeasure measurePitch(const std::vector<float>& x, double rate)
{
    PitchMeasure result;
    const auto hop = static_cast<std::size_t>(std::lround(rate * kHopSeconds));
    if (x.size() < 4 * hop || hop == 0) {
        result.problem = "it is too short to measure";
        return result;
    }
    std::vector<double> level;
    for (std::size_t at = 0; at + hop <= x.size(); at += hop) {
        double sum = 0;
        for (std::size_t i = at; i < at + hop; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        level.push_back(sum / static_cast<double>(hop));
    }
    const std::size_t peak = static_cast<std::size_t>(std::max_element(level.begin(), level.end()) - level.begin());
    if (!(level[peak] > 1e-14)) {
        result.problem = "it is silent";
        return result;
    }
    const double floor = level[peak] * std::pow(10.0, -kMeasuredDb / 10.0);
    std::size_t last = peak;
    while (last + 1 < level.size() && level[last + 1] > floor)
        ++last;
    const std::size_t from = (peak + 1) * hop + static_cast<std::size_t>(kAfterPeakSeconds * rate);
    const std::size_t to = std::min({(last + 1) * hop, x.size(), from + static_cast<std::size_t>(kLongestStretch * rate)});
    const std::size_t minLag = std::max<std::size_t>(2, static_cast<std::size_t>(rate / kHighestPitchHz));
    std::size_t maxLag = static_cast<std::size_t>(rate / kLowestPitchHz);
    if (to <= from || (to - from) / 3 < 2 * minLag) {
        result.problem = "it fades too soon after its attack to measure (less than 40 dB of ringing)";
        return result;
    }
    maxLag = std::min(maxLag, (to - from - 4) / 3);
    result.fromSeconds = static_cast<double>(from) / rate;
    result.toSeconds = static_cast<double>(to) / rate;

    const std::size_t width = 2 * maxLag;
    // Frames from the start of the stretch on, half overlapping, where the note is loudest.
    std::vector<double> periods;
    std::vector<double> dips;
    for (std::size_t at = from; at + width + maxLag + 2 <= to && periods.size() < kYinFrames; at += width / 2) {
        double dip = 1;
        const double period = yinPeriod(x, at, width, minLag, maxLag, dip);
        if (period > 0) {
            periods.push_back(period);
            dips.push_back(dip);
        }
    }
    if (periods.empty()) {
        result.problem = "no period found: it is not a pitched note";
        return result;
    }
    std::sort(periods.begin(), periods.end());
    std::sort(dips.begin(), dips.end());
    result.clarity = std::clamp(1.0 - dips[dips.size() / 2], 0.0, 1.0);
    if (result.clarity < kLeastClarity) {
        result.problem = "it has no clear period (clarity " + std::to_string(result.clarity).substr(0, 4) +
                         "): it is no single pitched note";
        return result;
    }
    double hz = checkedOctave(x, from, to, rate / periods[periods.size() / 2], rate);

    double strongest = 0;
    double energies[kFollowedPartials + 1] = {};
    for (int h = 1; h <= kFollowedPartials; ++h)
        strongest = std::max(strongest, energies[h] = energyAt(x, from, to, h * hz, hz, rate));
    int partial = 1;
    while (partial < kFollowedPartials && energies[partial] < kWeakPartialShare * strongest)
        ++partial;
    double partialHz = partial * hz;
    for (int round = 0; round < kRefinements; ++round)
        partialHz = phaseFrequency(x, from, to, partialHz, partialHz / partial, rate);
    result.found = std::isfinite(partialHz) && partialHz > 0;
    result.hz = partialHz / partial;
    result.partial = partial;
    if (!result.found)
        result.problem = "the phase of its partials could not be followed";
    return result;
}

double keyHz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

int nearestKey(double hz, double* centsAbove)
{
    const int key = static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
    if (centsAbove)
        *centsAbove = 1200.0 * std::log2(hz / keyHz(key));
    return key;
}

}  // namespace recordings
