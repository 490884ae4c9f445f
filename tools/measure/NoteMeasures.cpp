// What a listener hears around the notes of a rendering: dips, ticks and images, in dB.
#include "tools/measure/NoteMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {

namespace {

// Measures short stretches of a mono signal in dB and condenses the figures into a summary. The
// two measures at note starts work alike: they turn each start into a frame, skip it if its
// stretches do not fit the signal or the sound before it is too quiet, and compare the frames at
// the start with those around it. The helpers do not check the upper end of the signal, so their
// callers must do so first. The band measure stands apart and looks at one stretch of fixed
// length.
constexpr double kPi = 3.14159265358979323846;
// In dBFS, an RMS of 0.001. Below it there is no sounding note to be disturbed, so the start is
// skipped.
constexpr double kSilentDb = -60.0;

/// RMS of n frames from `from`, in dBFS (−300 for silence).
double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    // Ten times the logarithm of the mean square equals twenty times that of the RMS, which saves
    // the square root. The floor of 1e-30 keeps the logarithm finite.
    return 10.0 * std::log10(std::max(sum / static_cast<double>(n), 1e-30));
}

// At 48000 Hz, 0.012 s is 576 frames; at 44100 Hz it is 529.2, rounded to 529.
std::size_t frames(double seconds, double rate) { return static_cast<std::size_t>(std::lround(seconds * rate)); }

// The second difference is 0 on a straight ramp and 1 at a jump from 0 to 1, so it picks out
// corners and jumps rather than slopes. The loop starts at 2 at the earliest because it reads two
// samples back.
double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]));
    return largest;
}

}  // namespace

std::vector<AtNote> restrikeDips(const std::vector<float>& mono, double rate, const std::vector<double>& starts)
{
    const std::size_t span = frames(0.012, rate), window = frames(0.004, rate), hop = frames(0.0005, rate);
    const std::size_t lead = frames(0.002, rate), settle = frames(0.016, rate);
    std::vector<AtNote> dips;
    for (double start : starts) {
        const std::size_t t = frames(start, rate);
        // Written as sums because the frames are unsigned: t - lead - span would wrap round for a
        // start near the beginning.
        if (t < span + lead || t + settle + span > mono.size())
            continue;
        const double before = rmsDb(mono, t - lead - span, span);
        if (before < kSilentDb)
            continue;
        const double after = rmsDb(mono, t + settle, span);
        double lowest = 1e9;
        // At 48000 Hz this tries 29 windows of 192 frames, from 96 before t in steps of 24, the
        // last one ending 768 after t.
        for (std::size_t w = t - lead; w + window <= t + settle; w += hop)
            lowest = std::min(lowest, rmsDb(mono, w, window));
        // With -20 before, -26 after and a lowest window of -40, the dip is 14 dB. Taking the
        // lower side keeps a note that is merely softer than the last from counting as a dip.
        dips.push_back({start, std::max(0.0, std::min(before, after) - lowest)});
    }
    return dips;
}

std::vector<AtNote> stepTicks(const std::vector<float>& mono, double rate, const std::vector<double>& starts)
{
    const std::size_t lead = frames(0.0005, rate), tail = frames(0.003, rate), around = frames(0.025, rate);
    std::vector<AtNote> ticks;
    for (double start : starts) {
        const std::size_t t = frames(start, rate);
        // The extra 2 leaves room for the two earlier samples that largestStep reads.
        if (t < lead + around + 2 || t + tail + around > mono.size())
            continue;
        if (rmsDb(mono, t - lead - around, around) < kSilentDb)
            continue;
        // The larger side counts, so a new note that is itself bright or noisy raises the
        // yardstick and is not taken for a tick.
        const double own = std::max(largestStep(mono, t - lead - around, t - lead),
                                    largestStep(mono, t + tail, t + tail + around));
        const double at = largestStep(mono, t - lead, t + tail);
        // A step of 0.04 against 0.01 gives about 12 dB. The floors avoid a division by 0 and the
        // logarithm of 0.
        ticks.push_back({start, 20.0 * std::log10(std::max(at, 1e-30) / std::max(own, 1e-30))});
    }
    return ticks;
}

double bandLevelDb(const std::vector<float>& mono, double rate, std::size_t from, double lowHz, double highHz)
{
    constexpr std::size_t kFrames = std::size_t{1} << 13;
    if (from + kFrames > mono.size())
        return 0.0;
    std::vector<double> x(kFrames);
    double whole = 0.0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        // The Hann window fades both ends to 0, so that a strong low note leaks less into the
        // band. The whole energy is summed after it and thus carries the same weighting.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kFrames);
        x[i] = w * mono[from + i];
        whole += x[i] * x[i];
    }
    // The band's bins one by one (a direct transform: the band is all that is wanted).
    const auto lowBin = static_cast<std::size_t>(std::ceil(lowHz * kFrames / rate));
    // Only bins inside the band count: at 48000 Hz, 1000 to 2000 Hz covers bins 171 to 341. The
    // cap is the bin at half the rate.
    const auto highBin = std::min(kFrames / 2, static_cast<std::size_t>(std::floor(highHz * kFrames / rate)));
    double band = 0.0;
    for (std::size_t k = lowBin; k <= highBin; ++k) {
        // Goertzel's recursion for bin k.
        const double c = 2.0 * std::cos(2.0 * kPi * static_cast<double>(k) / kFrames);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // The squared magnitude follows from the last two states alone, without complex numbers.
        band += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    // Parseval: a bin's |X|² over N is its share of N times the mean square; the one-sided band
    // counts twice.
    return 10.0 * std::log10(std::max(2.0 * band / kFrames, 1e-300) / std::max(whole, 1e-300));
}

Summary summarize(const std::vector<AtNote>& notes, double threshold)
{
    std::vector<double> figures;
    for (const AtNote& n : notes)
        figures.push_back(n.db);
    Summary s;
    s.count = figures.size();
    // Leaves all figures at 0; the indexing and back() below need at least one element.
    if (figures.empty())
        return s;
    std::sort(figures.begin(), figures.end());
    // For an even count this is the upper of the two middle figures: the third of four.
    s.median = figures[figures.size() / 2];
    s.p90 = figures[std::min(figures.size() - 1, figures.size() * 9 / 10)];
    s.largest = figures.back();
    s.above = static_cast<std::size_t>(std::count_if(figures.begin(), figures.end(), [&](double f) { return f > threshold; }));
    return s;
}

// The threshold is only printed, not stored in the summary, so it must be the one given to
// summarize for the count to match the text.
std::string Summary::describe(const char* unit, double threshold) const
{
    char line[200];
    std::snprintf(line, sizeof line, "%zu notes: median %.1f %s, 90th percentile %.1f %s, largest %.1f %s, %zu above %.0f %s",
                  count, median, unit, p90, unit, largest, unit, above, threshold, unit);
    return line;
}

}  // namespace measure
