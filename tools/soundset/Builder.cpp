// Sample files from recorded regions: checking, pairing stereo halves, zones by key stretch, resampling, report.
#include "tools/soundset/Builder.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "tools/soundset/Layers.h"
#include "tools/soundset/LowPass.h"
#include "tools/soundset/Resample.h"
#include "tools/soundset/SoundSet.h"

namespace soundset {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMixCorrelation = 0.9;  // stereo halves alike enough to mix to mono
constexpr double kHardPan = 0.99;        // a pan at least this far out marks the half of a pair
constexpr double kMaxRatio = 256.0;      // resampling further than 8 octaves either way is refused
constexpr double kLevelFrom = 0.01;      // a struck sound's level is its mean power from here ...
constexpr double kLevelTo = 0.11;        // ... to here (seconds)
constexpr double kEndFadeSeconds = 0.01;     // an unlooped sound closes with a fade this long (a tenth at most)
constexpr double kOneShotFadeSeconds = 0.2;  // a one-shot made of a longer or looped sound, with this one
// The level in the report is the mean power of at most this much sound from the start of the zone,
// less when the zone is shorter.
constexpr double kReportRmsSeconds = 0.5;
constexpr double kSplitStepDb = 0.4;     // most a baked filter may take from one key of a zone more than from another

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
// The logarithm of 0 has no finite value, so silence is given as -200 dB, which keeps the report
// and its sums finite.
double gainToDb(double gain) { return gain > 0 ? 20.0 * std::log10(gain) : -200.0; }

/// A region, or the two halves of a stereo recording, at its source rate.
struct Source {
    std::vector<float> left, right;  // right empty for a mono sound
    double rate = 44100;
    int keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
    int rootKey = 60;
    double tuneCents = 0;                   // the halves' mean
    // Kept beside the mean because the two are used in different places: a loop has one period for
    // both halves and takes the mean, while unlooped and one-shot sounds resample each half at its
    // own tuning.
    double leftTune = 0, rightTune = 0;     // each half's own
    double leftGain = 1, rightGain = 1;
    // Counted in frames at the source's own rate, with the end one past the last looped frame.
    std::size_t loopStart = 0, loopEnd = 0;  // loopEnd <= loopStart: no loop
    double cutoffHz = 0, resonanceDb = 0;
    std::string sample, name;

    bool looped() const { return loopEnd > loopStart; }
    std::size_t frames() const { return left.size(); }
};

std::string label(const Region& region, std::size_t index)
{
    return "region " + std::to_string(index + 1) + (region.name.empty() ? "" : " (" + region.name + ")");
}

// Checks one region so that the code after it need not: indexing by key, the casts of loop points
// to unsigned and the division by the rate all rely on it. The first failing rule is told in
// error, with the region counted from 1.
bool usable(const Region& region, std::size_t index, std::string& error)
{
    auto fail = [&](const std::string& what) {
        error = label(region, index) + ": " + what;
        return false;
    };
    if (region.channels != 1 && region.channels != 2)
        return fail(std::to_string(region.channels) + " channels; a sound must be mono or stereo");
    // The samples are interleaved, so fewer values than channels is less than one whole frame.
    if (region.frames.size() < static_cast<std::size_t>(region.channels))
        return fail("no sample frames");
    // Written as the negation of a range, here and for tuning, level and pan, so that a NaN, for
    // which every comparison is false, is refused too.
    if (!(region.sampleRate >= 1000 && region.sampleRate <= 768000))
        return fail("sample rate " + std::to_string(region.sampleRate) + " Hz lies outside 1000..768000");
    if (!(0 <= region.keyLow && region.keyLow <= region.keyHigh && region.keyHigh <= 127))
        return fail("keys " + std::to_string(region.keyLow) + ".." + std::to_string(region.keyHigh) +
                    " are no range of 0..127");
    if (!(0 <= region.velocityLow && region.velocityLow <= region.velocityHigh && region.velocityHigh <= 127))
        return fail("velocities " + std::to_string(region.velocityLow) + ".." + std::to_string(region.velocityHigh) +
                    " are no range of 0..127");
    if (!(std::abs(region.tuneCents) <= 9600) || region.rootKey < -128 || region.rootKey > 255)
        return fail("root key " + std::to_string(region.rootKey) + " tuned by " + std::to_string(region.tuneCents) +
                    " cents is beyond any key");
    if (!(region.gainDb >= -144 && region.gainDb <= 48))
        return fail("level " + std::to_string(region.gainDb) + " dB lies outside -144..48");
    if (!(region.pan >= -1 && region.pan <= 1))
        return fail("pan " + std::to_string(region.pan) + " lies outside -1..1");
    const auto frames = static_cast<std::int64_t>(region.frames.size() / static_cast<std::size_t>(region.channels));
    // Both points negative means no loop. If either is set, both must form a range of at least one
    // frame. With 1000 frames, 0..1000 passes since the end is exclusive, while 1000..1000 and a
    // start without an end are refused.
    if (region.loopStart >= 0 || region.loopEnd >= 0)
        if (!(0 <= region.loopStart && region.loopStart < region.loopEnd && region.loopEnd <= frames))
            return fail("loop " + std::to_string(region.loopStart) + ".." + std::to_string(region.loopEnd) +
                        " lies outside its " + std::to_string(frames) + " frames");
    return true;
}

std::vector<float> channel(const Region& region, int which)
{
    const auto channels = static_cast<std::size_t>(region.channels);
    // The division drops an incomplete last frame, so both channels come out equally long and the
    // index below stays inside the region.
    std::vector<float> out(region.frames.size() / channels);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = region.frames[i * channels + static_cast<std::size_t>(which)];
    return out;
}

Source sourceOf(const Region& region)
{
    Source source;
    // The pan is not carried over: it serves to recognise the halves of a pair, and the result is
    // mono.
    source.left = channel(region, 0);
    if (region.channels == 2)
        source.right = channel(region, 1);
    source.rate = region.sampleRate;
    source.keyLow = region.keyLow, source.keyHigh = region.keyHigh;
    source.velocityLow = region.velocityLow, source.velocityHigh = region.velocityHigh;
    source.rootKey = region.rootKey;
    source.tuneCents = source.leftTune = source.rightTune = region.tuneCents;
    source.leftGain = source.rightGain = dbToGain(region.gainDb);
    // One test is enough, since usable has made sure that a start is never set without a valid
    // end. Without a loop both stay 0, which looped() reads as none.
    if (region.loopStart >= 0) {
        source.loopStart = static_cast<std::size_t>(region.loopStart);
        source.loopEnd = static_cast<std::size_t>(region.loopEnd);
    }
    source.cutoffHz = region.cutoffHz, source.resonanceDb = region.resonanceDb;
    // The sample name identifies the recording when velocity layers are compared, so a region
    // without one falls back on its own name.
    source.sample = region.sample.empty() ? region.name : region.sample;
    source.name = region.name;
    return source;
}

/// Two mono regions on the same keys and velocities, alike but for a hard left and a hard right
/// pan: the halves of one stereo recording.
bool halvesOfOne(const Region& a, const Region& b)
{
    // The order counts: a must be the left half and b the right, so sourcesOf asks both ways
    // round. Tuning and level may differ, because Source keeps them for each half. Equal lengths
    // are needed since later code walks both halves with one index.
    return a.channels == 1 && b.channels == 1 && a.pan <= -kHardPan && b.pan >= kHardPan &&
           a.frames.size() == b.frames.size() && a.sampleRate == b.sampleRate && a.rootKey == b.rootKey &&
           a.loopStart == b.loopStart && a.loopEnd == b.loopEnd && a.keyLow == b.keyLow && a.keyHigh == b.keyHigh &&
           a.velocityLow == b.velocityLow && a.velocityHigh == b.velocityHigh && a.cutoffHz == b.cutoffHz &&
           a.resonanceDb == b.resonanceDb;
}

/// The regions as sources, each stereo pair of regions joined into one.
std::vector<Source> sourcesOf(const std::vector<Region>& regions)
{
    std::vector<bool> used(regions.size(), false);
    std::vector<Source> sources;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        Source source = sourceOf(regions[i]);
        // Looks for the first free partner and stops once right is filled, so a region that is
        // stereo already never takes one, and no region ends up in two sources. A pair stands at
        // the place of its earlier half, which keeps the order of the layers.
        for (std::size_t j = i + 1; j < regions.size() && source.right.empty(); ++j) {
            if (used[j])
                continue;
            const bool leftFirst = halvesOfOne(regions[i], regions[j]), rightFirst = halvesOfOne(regions[j], regions[i]);
            if (!leftFirst && !rightFirst)
                continue;
            used[j] = true;
            const Region& left = leftFirst ? regions[i] : regions[j];
            const Region& right = leftFirst ? regions[j] : regions[i];
            // Built again from the left half, as it may be the later region of the two. Everything
            // halvesOfOne found equal comes from it; only samples, gain and tuning are added for
            // the right. Halves tuned by -4 and +6 cents give a mean of 1.
            source = sourceOf(left);
            source.right = channel(right, 0);
            source.rightGain = dbToGain(right.gainDb);
            source.leftTune = left.tuneCents, source.rightTune = right.tuneCents;
            source.tuneCents = 0.5 * (left.tuneCents + right.tuneCents);
            // Both names are joined, so that the same pair in another velocity layer gives the
            // same text and can be collapsed with this one.
            source.sample = left.sample + " + " + right.sample;
            source.name = left.name + " + " + right.name;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

/// One half of a source as it sounds in the mono set: its samples with their gain, and its tuning.
struct Half {
    std::vector<float> samples;
    double tuneCents;
};

/// The source as the halves it sounds as, with its gains applied: the halves of a stereo one both
/// when they move together, else the left alone, and brought to the power the two halves have on
/// their own channels over the note's first 10 to 110 ms.
std::vector<Half> halvesOf(const Source& source)
{
    std::vector<Half> halves;
    auto scaled = [](const std::vector<float>& x, double gain) {
        std::vector<float> out(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            out[i] = static_cast<float>(x[i] * gain);
        return out;
    };
    if (source.right.empty()) {
        halves.push_back({scaled(source.left, source.leftGain), source.leftTune});
        return halves;
    }
    // Measured without the gains, which cannot change the answer: scaling either half scales both
    // sides of the comparison alike. Halves that do not move together would partly cancel or comb
    // when summed, so then only the left is used.
    const bool mixed = halvesMoveTogether(source.left.data(), source.right.data(), source.frames());
    const std::size_t to = std::min(source.frames(), static_cast<std::size_t>(kLevelTo * source.rate));
    // A sound shorter than 10 ms gives an empty window. Both powers then stay 0 and the factor
    // below is 1.
    const std::size_t from = std::min(to, static_cast<std::size_t>(kLevelFrom * source.rate));
    double pairPower = 0, ownPower = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = source.left[i] * source.leftGain, b = source.right[i] * source.rightGain;
        const double m = mixed ? 0.5 * (a + b) : a;
        // pairPower is the mean power of the two channels, ownPower that of the mono sound made of
        // them. With a = 1 and b = 0.5 moving together, the mix is 0.75, the powers are 0.625 and
        // 0.5625, and the sound is raised by about 1.054.
        pairPower += 0.5 * (a * a + b * b), ownPower += m * m;
    }
    const double loudness = ownPower > 0 ? std::sqrt(pairPower / ownPower) : 1.0;
    if (!mixed) {
        halves.push_back({scaled(source.left, source.leftGain * loudness), source.leftTune});
        return halves;
    }
    // The 0.5 in each half makes their sum the mean that was measured above. They stay separate so
    // that the caller can resample each at its own tuning before adding them.
    halves.push_back({scaled(source.left, 0.5 * source.leftGain * loudness), source.leftTune});
    halves.push_back({scaled(source.right, 0.5 * source.rightGain * loudness), source.rightTune});
    return halves;
}

/// The source as one mono sound at its own rate: its halves summed, as a loop plays them at the
/// halves' mean tuning.
std::vector<float> monoOf(const Source& source)
{
    // Adding the halves sample by sample at the source rate ignores their different tunings, which
    // is what a loop needs: resampled apart, they would no longer share one loop length.
    std::vector<Half> halves = halvesOf(source);
    std::vector<float> mono = std::move(halves.front().samples);
    for (std::size_t h = 1; h < halves.size(); ++h)
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] += halves[h].samples[i];
    return mono;
}

double ratioFor(const Source& source, int playedKey, double tuneCents)
{
    // The ratio is output samples per source frame. For a source at the output rate, untuned and
    // played 12 keys above its root, it is 0.5: half as many samples, so an octave higher. A
    // positive tuning shortens the sound in the same way.
    const double cents = tuneCents + 100.0 * (playedKey - source.rootKey);
    return kOutputRate / (source.rate * std::pow(2.0, cents / 1200.0));
}

/// The source's low-pass, when it has one, run over its sound at the set's rate.
void filtered(const Source& source, std::vector<float>& played)
{
    // Run after resampling, so the cutoff stays at its frequency in Hz whichever key the sound is
    // rendered at. A cutoff of 0 means the source has no filter.
    if (!(source.cutoffHz > 0))
        return;
    LowPass filter;
    filter.tune(source.cutoffHz, LowPass::qOf(source.resonanceDb), kOutputRate);
    filter.process(played);
}

/// How much level the sources' low-passes take from each key low..high (dB): the mean power from
/// 10 to 110 ms of the note at that key, unfiltered against filtered; all 0 when none filters.
std::vector<double> filterLossDb(const std::vector<const Source*>& layers, int low, int high)
{
    std::vector<double> loss(static_cast<std::size_t>(high - low + 1), 0.0);
    if (std::none_of(layers.begin(), layers.end(), [](const Source* s) { return s->cutoffHz > 0; }))
        return loss;
    // The 64 samples beyond the measured window are a margin against the edge of the resampled
    // sound.
    const auto length = static_cast<std::size_t>(kLevelTo * kOutputRate) + 64;
    std::vector<std::vector<Half>> halves;
    // The halves do not depend on the key, so they are made once and not for each of up to 128
    // keys.
    for (const Source* source : layers)
        halves.push_back(halvesOf(*source));
    // Each key is rendered as if it had a zone of its own. The cutoff stays put while the partials
    // rise with the key, so a filter usually takes more from high keys than from low ones, and one
    // zone stretched over them would be too loud or too soft at its ends.
    for (int key = low; key <= high; ++key) {
        std::vector<double> plain(length, 0.0), lowPassed(length, 0.0);
        for (std::size_t l = 0; l < layers.size(); ++l) {
            const Source& source = *layers[l];
            for (const Half& half : halves[l]) {
                const double ratio = ratioFor(source, key, half.tuneCents);
                // A layer that cannot be rendered at this key just adds nothing to the
                // measurement. renderZone is the place that refuses a ratio out of range, and it
                // does so for the key a zone is really made at.
                if (!(ratio >= 1 / kMaxRatio && ratio <= kMaxRatio))
                    continue;
                // Source frames needed for length output samples: at a ratio of 0.5 twice as many
                // as length, and 64 to spare. A loop is repeated to reach them, so the level is
                // that of the sounding note.
                const auto needed = static_cast<std::size_t>(static_cast<double>(length) / ratio) + 64;
                std::vector<float> played;
                std::string ignored;
                if (!resample(unrolled(half.samples, source.loopStart, source.loopEnd, needed), ratio, played, ignored))
                    continue;
                // Cut or filled with silence to one common length, so that layers of different
                // lengths can be added by the same index.
                played.resize(length, 0.0f);
                for (std::size_t i = 0; i < length; ++i)
                    plain[i] += played[i];
                filtered(source, played);
                for (std::size_t i = 0; i < length; ++i)
                    lowPassed[i] += played[i];
            }
        }
        auto levelDb = [](const std::vector<double>& x) {
            double sum = 0;
            const auto from = static_cast<std::size_t>(kLevelFrom * kOutputRate), to = static_cast<std::size_t>(kLevelTo * kOutputRate);
            for (std::size_t i = from; i < to; ++i)
                sum += x[i] * x[i];
            // The floor of 1e-30 keeps the logarithm finite. When both sums are silent, both
            // levels are -300 dB and the loss is 0.
            return 10.0 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-30));
        };
        loss[static_cast<std::size_t>(key - low)] = levelDb(plain) - levelDb(lowPassed);
    }
    return loss;
}

/// The zone's sound from its sources, at playedKey. The first source's loop, when it has one,
/// makes the zone looped, and the others then stay out; unless it is to be a one-shot, when every
/// source sounds for the one-shot's length, its loop repeating, each half at its own tuning.
bool renderZone(const std::vector<const Source*>& layers, int playedKey, const BuildOptions& options, Rendered& out,
                std::string& error)
{
    out = Rendered();
    // Every layer has to pass both checks, also those a looped zone leaves out later, and nothing
    // is rendered before all have passed.
    for (const Source* source : layers) {
        const double ratio = ratioFor(*source, playedKey, source->tuneCents);
        if (!(ratio >= 1 / kMaxRatio && ratio <= kMaxRatio)) {
            error = source->name + ": played at key " + std::to_string(playedKey) + " it would be resampled by " +
                    std::to_string(ratio) + ", beyond 1/256..256";
            return false;
        }
        // A looped source is counted with one more pass of its loop: a loop of 1000..3000 counts
        // as 5000 frames. At a ratio of 0.5 that makes 2500 output samples.
        const double seconds = static_cast<double>(source->looped() ? source->loopEnd + (source->loopEnd - source->loopStart)
                                                                     : source->frames()) * ratio / kOutputRate;
        // A cut or a one-shot limits the length by itself, so a long source is refused only when
        // neither is asked for.
        if (seconds > kMaxZoneSeconds && options.cutSeconds <= 0 && options.oneShotSeconds <= 0) {
            error = source->name + ": it lasts " + std::to_string(seconds) + " s at key " + std::to_string(playedKey) +
                    ", longer than the " + std::to_string(static_cast<int>(kMaxZoneSeconds)) + " s a zone may hold";
            return false;
        }
    }
    const Source& first = *layers.front();
    const bool oneShot = options.oneShotSeconds > 0;
    // The filter is passed in as a function so that it runs on the sound at the output rate,
    // inside resampleLoop, before out holds the finished loop.
    if (first.looped() && !oneShot) {
        if (!resampleLoop(monoOf(first), first.loopStart, first.loopEnd, ratioFor(first, playedKey, first.tuneCents),
                          [&](std::vector<float>& played) { filtered(first, played); }, out, error)) {
            error = first.name + ": " + error;
            return false;
        }
        // A looped zone cannot be shortened without losing the end of its loop, so one that is
        // longer than the cut is an error and not trimmed.
        if (options.cutSeconds > 0 && static_cast<double>(out.samples.size()) > options.cutSeconds * kOutputRate) {
            error = first.name + ": its loop ends beyond the " + std::to_string(options.cutSeconds) + " s it is to be cut to";
            return false;
        }
        return true;
    }
    std::vector<double> mix;
    // Used only for one-shots; it is 0 otherwise, so it must not be applied without asking oneShot
    // first.
    const auto length = static_cast<std::size_t>(std::lround(options.oneShotSeconds * kOutputRate));
    // Reached when the first layer has no loop or a one-shot is wanted. Outside one-shots, a later
    // layer that has a loop plays its samples through once, without repeating.
    for (const Source* source : layers)
        for (Half& half : halvesOf(*source)) {
            const double ratio = ratioFor(*source, playedKey, half.tuneCents);
            std::vector<float> played;
            if (oneShot)
                half.samples = unrolled(half.samples, source->loopStart, source->loopEnd,
                                        static_cast<std::size_t>(static_cast<double>(length) / ratio) + 64);
            if (!resample(half.samples, ratio, played, error)) {
                error = source->name + ": " + error;
                return false;
            }
            if (oneShot && played.size() > length)
                played.resize(length);
            // Each layer has its own filter, so it is applied before the layers are added; on the
            // finished mix one layer's cutoff would dull the others.
            filtered(*source, played);
            // The mix grows to the longest layer, and shorter ones simply stop adding to it.
            if (played.size() > mix.size())
                mix.resize(played.size(), 0.0);
            for (std::size_t i = 0; i < played.size(); ++i)
                mix[i] += played[i];
        }
    // The smaller of the two lengths is taken, so a cut never lengthens a sound. It comes before
    // the fade, which has to close the new end.
    if (options.cutSeconds > 0)
        mix.resize(std::min(mix.size(), static_cast<std::size_t>(options.cutSeconds * kOutputRate)));
    // Every one-shot takes the longer fade, but no fade exceeds a tenth of the sound. At 44100 Hz
    // a one-shot of 0.5 s has 22050 samples, so its fade is 2205 and not 8820. The minimum of 1
    // lets even a sound of a few samples end at zero.
    const std::size_t fade = std::max<std::size_t>(
        1, std::min(static_cast<std::size_t>((oneShot ? kOneShotFadeSeconds : kEndFadeSeconds) * kOutputRate),
                    mix.size() / 10));
    for (std::size_t i = 0; i < fade && i < mix.size(); ++i) {
        const double x = static_cast<double>(i + 1) / static_cast<double>(fade);  // 1 at the last sample
        // Half a cosine from nearly 1 down to exactly 0 at the last sample, so the zone ends
        // without a click.
        mix[mix.size() - fade + i] *= 0.5 * (1 + std::cos(kPi * x));
    }
    out.samples.assign(mix.begin(), mix.end());
    return true;
}

/// The zone as it plays, its loop repeated, for up to `length` samples.
std::vector<float> asPlayed(const sampletools::Zone& zone, std::size_t length)
{
    // The iterators are bounded by the number of samples, so asking for more than the zone holds
    // gives the whole zone.
    if (zone.loopStart < 0 || zone.loopEnd <= 0)
        return std::vector<float>(zone.samples.begin(),
                                  zone.samples.begin() + static_cast<std::ptrdiff_t>(std::min(length, zone.samples.size())));
    // A zone stores the last looped sample, while unrolled wants one past it: a loop of 100..199
    // is passed as 100 and 200.
    return unrolled(zone.samples, static_cast<std::size_t>(zone.loopStart), static_cast<std::size_t>(zone.loopEnd) + 1,
                    length);
}

/// One zone to make: the sources sounding over a stretch of keys in a range of velocities.
struct Plan {
    int keyLow, keyHigh, velocityLow, velocityHigh;
    std::vector<std::size_t> layers;  // indices into the sources, in their order
    bool operator==(const Plan& other) const
    {
        return std::tie(keyLow, keyHigh, layers) == std::tie(other.keyLow, other.keyHigh, other.layers);
    }
};

/// The zones to make: the velocities cut where any source's range starts or ends, the keys within
/// each cut where the set of sounding sources changes; neighbouring velocity cuts alike in all
/// their stretches become one.
std::vector<Plan> plan(const std::vector<Source>& sources)
{
    // Starting from 0 and 128 makes the cuts cover all velocities. Two sources on 0..63 and
    // 64..127 add 0, 64, 64 and 128, which after removing doubles gives the cuts 0..63 and
    // 64..127.
    std::vector<int> bounds{0, 128};
    for (const Source& source : sources)
        bounds.push_back(source.velocityLow), bounds.push_back(source.velocityHigh + 1);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<Plan> plans;
    std::vector<Plan> previous;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        const int low = bounds[b], high = bounds[b + 1] - 1;
        auto sounding = [&](int key) {
            std::vector<std::size_t> set;
            // Since every start and end of a range is a bound, a source sounds through the whole
            // cut or not at all, and testing both ends of the cut decides it.
            for (std::size_t s = 0; s < sources.size(); ++s)
                if (sources[s].velocityLow <= low && sources[s].velocityHigh >= high && sources[s].keyLow <= key &&
                    sources[s].keyHigh >= key)
                    set.push_back(s);
            return set;
        };
        std::vector<Plan> here;
        // Walks the keys in stretches. With one source on 40..60 and another on 50..70 the
        // stretches are 40..49 with the first, 50..60 with both and 61..70 with the second; keys
        // where nothing sounds make no plan.
        for (int key = 0; key <= 127;) {
            const std::vector<std::size_t> set = sounding(key);
            int last = key;
            while (last < 127 && sounding(last + 1) == set)
                ++last;
            if (!set.empty())
                here.push_back({key, last, low, high, set});
            key = last + 1;
        }
        if (!here.empty() && here == previous && plans.back().velocityHigh == low - 1) {
            for (std::size_t i = plans.size() - here.size(); i < plans.size(); ++i)
                plans[i].velocityHigh = high;
        } else {
            plans.insert(plans.end(), here.begin(), here.end());
        }
        previous = here;
    }
    return plans;
}

}  // namespace

// Equal temperament from key 69 at 440 Hz, so key 60 gives about 261.6 Hz.
double keyHz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

bool halvesMoveTogether(const float* left, const float* right, std::size_t count)
{
    double both = 0, leftEnergy = 0, rightEnergy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        both += static_cast<double>(left[i]) * right[i];
        leftEnergy += static_cast<double>(left[i]) * left[i];
        rightEnergy += static_cast<double>(right[i]) * right[i];
    }
    // A correlation of at least 0.9 without a delay. Halves of opposite sign give a negative sum
    // and fail. Two silent halves compare 0 with 0 and count as moving together.
    return both >= kMixCorrelation * std::sqrt(leftEnergy * rightEnergy);
}

// Measures how far x lies from expectedHz, in cents, by finding the shift at which the sound best
// repeats itself. Gives NaN when there is no clear period or too little sound, so callers must
// test for it before using the number.
double pitchCents(const std::vector<float>& x, double rate, double expectedHz)
{
    constexpr double kFifth = 1.5;
    constexpr double kClearDip = 0.3;  // the normalised difference a clear period dips below
    if (!(expectedHz > 0) || !(rate > 0))
        return std::numeric_limits<double>::quiet_NaN();
    // Periods up to a fifth either side of the expected pitch are searched, about 702 cents. For
    // 440 Hz at a rate of 44100 that is 66 to 151 samples. Staying within less than an octave
    // keeps the search off the double and the half of the period.
    const auto shortest = static_cast<std::size_t>(std::floor(rate / (expectedHz * kFifth)));
    const auto longest = static_cast<std::size_t>(std::ceil(rate / (expectedHz / kFifth)));
    // The first 50 ms are skipped, because the attack of a struck sound is noisy; a sound too
    // short for that is measured from its start.
    std::size_t from = static_cast<std::size_t>(0.05 * rate);
    if (x.size() < from + 2 * longest + 2)
        from = 0;
    // The last sample read is x[from + window + longest], so the window leaves room for the
    // longest lag and one more. It has to hold at least twice the longest period, or the
    // comparison would rest on too little.
    const std::size_t window = std::min(static_cast<std::size_t>(0.5 * rate), x.size() > from + longest + 1 ? x.size() - from - longest - 1 : 0);
    if (shortest < 2 || window < 2 * longest)
        return std::numeric_limits<double>::quiet_NaN();
    // The difference of each lag from 1 to longest + 1, and its cumulative mean normalised form,
    // which tells a clear period from noise; the period is refined on the plain difference, which
    // a parabola fits closely around its dip.
    std::vector<double> plain(longest + 2, 0.0), d(longest + 2, 1.0);
    double running = 0;
    // Starts at 1 and not at shortest, because the running mean needs every smaller lag. It goes
    // one past longest so that the parabola has a neighbour on each side.
    for (std::size_t lag = 1; lag <= longest + 1; ++lag) {
        double sum = 0;
        for (std::size_t i = from; i < from + window; ++i) {
            const double step = static_cast<double>(x[i]) - x[i + lag];
            sum += step * step;
        }
        plain[lag] = sum;
        running += sum;
        // The difference divided by the mean of all differences so far: near 0 at a true period
        // and around 1 for noise. Silence has a running sum of 0 and gets 1, which counts as no
        // period.
        d[lag] = running > 0 ? sum * static_cast<double>(lag) / running : 1.0;
    }
    std::size_t best = shortest;
    for (std::size_t lag = shortest; lag <= longest; ++lag)
        if (d[lag] < d[best])
            best = lag;
    // A lowest point at either end of the range is refused, since the real dip may then lie
    // outside it.
    if (d[best] > kClearDip || best <= shortest || best >= longest)
        return std::numeric_limits<double>::quiet_NaN();
    const double a = plain[best - 1], b = plain[best], c = plain[best + 1];
    // The lowest point of the parabola through the three differences. With 4, 1 and 2 the shift is
    // 0.5 * 2 / 4 = 0.25, towards the smaller neighbour. A bend that is not positive has no lowest
    // point, so the shift stays 0.
    const double shift = (a - 2 * b + c) > 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    const double period = static_cast<double>(best) + shift;
    return 1200.0 * std::log2(rate / period / expectedHz);
}

bool buildSampleFile(const std::vector<Region>& regions, const BuildOptions& options, sampletools::SampleFile& out,
                     BuildReport& report, std::string& error)
{
    // Both results are emptied first and out again on each later failure, so a caller never finds
    // half a sample file.
    out = sampletools::SampleFile();
    report = BuildReport();
    if (regions.empty()) {
        error = "there is no region to make a zone of";
        return false;
    }
    if (!(options.oneShotSeconds >= 0 && options.oneShotSeconds <= kMaxZoneSeconds) ||
        !(options.cutSeconds >= 0 && options.cutSeconds <= kMaxZoneSeconds)) {
        error = "one-shots and cuts last at most " + std::to_string(static_cast<int>(kMaxZoneSeconds)) + " s";
        return false;
    }
    // All regions are checked before any is used, because joining pairs and marking keys below
    // index by their values.
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!usable(regions[i], i, error))
            return false;
    std::vector<Source> sources = sourcesOf(regions);
    // Done on joined sources, so both halves of a stereo pair stay or go together. Two sources are
    // the same recording when key range and sample name agree; a negative option leaves every
    // layer in.
    if (options.collapseVelocity >= 0) {
        const std::size_t before = sources.size();
        sources = collapseVelocityLayers(sources, options.collapseVelocity, [](const Source& source) {
            return std::make_tuple(source.keyLow, source.keyHigh, source.sample);
        });
        if (sources.size() < before)
            report.notes.push_back(std::to_string(before - sources.size()) +
                                   " regions repeat the samples of another velocity layer and were left out; the layer "
                                   "at velocity " + std::to_string(options.collapseVelocity) + " stands for them");
    }

    std::array<bool, 128> named{};
    for (const Source& source : sources) {
        report.lowestKey = std::min(report.lowestKey, source.keyLow);
        report.highestKey = std::max(report.highestKey, source.keyHigh);
        for (int key = source.keyLow; key <= source.keyHigh; ++key)
            named[static_cast<std::size_t>(key)] = true;
    }
    // A missing key next to the last gap extends it. With sources on 40..50 and 55..60, key 51
    // opens a gap and 52 to 54 lengthen it, giving 51..54.
    for (int key = report.lowestKey; key <= report.highestKey; ++key)
        if (!named[static_cast<std::size_t>(key)]) {
            if (!report.gaps.empty() && report.gaps.back().second == key - 1)
                report.gaps.back().second = key;
            else
                report.gaps.emplace_back(key, key);
        }

    const std::vector<Plan> plans = plan(sources);
    // An early refusal, before the costly rendering. The number can still grow when plans are
    // split below, so it is checked again there.
    if (plans.size() > kMaxZones) {
        error = std::to_string(plans.size()) + " zones, more than the " + std::to_string(kMaxZones) +
                " a sample file holds (fewer key or velocity layers would fit)";
        return false;
    }
    int leftOutOfLoops = 0;
    std::size_t made = 0;
    for (const Plan& zonePlan : plans) {
        std::vector<const Source*> layers;
        for (std::size_t index : zonePlan.layers)
            layers.push_back(&sources[index]);
        // usable allows root keys from -128 to 255, but a zone's must be a real key. A source
        // rooted at 130 and rendered for 127 is lowered by 300 cents in ratioFor, so its pitch
        // stays right.
        const int rootKey = std::clamp(layers.front()->rootKey, 0, 127);
        // Splits the plan where the baked filter takes unevenly from its keys. Each piece is
        // rendered at its own played key and becomes a zone; without a filter all losses are 0.
        const std::vector<KeyPiece> pieces = piecesByLevel(filterLossDb(layers, zonePlan.keyLow, zonePlan.keyHigh),
                                                           zonePlan.keyLow, zonePlan.keyHigh, rootKey, false, kSplitStepDb);
        if (out.zones.size() + pieces.size() > kMaxZones) {
            out = sampletools::SampleFile();
            error = "more than the " + std::to_string(kMaxZones) + " zones a sample file holds, with the stretches a "
                    "filter takes unevenly from made into zones of their own";
            return false;
        }
        for (const KeyPiece& piece : pieces) {
            Rendered rendered;
            if (!renderZone(layers, piece.played, options, rendered, error)) {
                out = sampletools::SampleFile();
                return false;
            }
            // Must stay the same condition as in renderZone, or the report would call a zone
            // looped that is not.
            const bool looped = layers.front()->looped() && !(options.oneShotSeconds > 0);
            if (looped)
                leftOutOfLoops += static_cast<int>(layers.size()) - 1;
            sampletools::Zone zone;
            zone.samples = std::move(rendered.samples);
            zone.loopStart = rendered.loopStart;
            zone.loopEnd = rendered.loopEnd;
            zone.keyLow = piece.low, zone.keyHigh = piece.high;
            zone.velocityLow = zonePlan.velocityLow, zone.velocityHigh = zonePlan.velocityHigh;
            // The key the piece was rendered at, not the source's root: resampling has already
            // folded the difference and the tuning in.
            zone.rootKey = piece.played;
            out.zones.push_back(std::move(zone));

            // One line is added for each zone, at the same index. firstKey and lastKey keep the
            // keys the regions named, before coverKeys widens the zone.
            ZoneReport line;
            line.firstKey = piece.low, line.lastKey = piece.high;
            line.rootKey = piece.played;
            line.looped = looped;
            line.layers = line.looped ? 1 : static_cast<int>(layers.size());
            line.name = layers.front()->name;
            report.zones.push_back(line);
        }
        if (options.progress)
            options.progress(++made, plans.size());
    }
    if (leftOutOfLoops > 0)
        report.notes.push_back(std::to_string(leftOutOfLoops) +
                               " regions layered under a looped one were left out: a looped zone plays one sound");

    // Taken before normalisePeak changes the samples, as the gain for the report is worked out
    // from it: a peak of 0.5 is about -6 dB, so a target of -1 dB would report +5.
    float peak = 0;
    for (const auto& zone : out.zones)
        for (float sample : zone.samples)
            peak = std::max(peak, std::abs(sample));
    if (!normalisePeak(out.zones, kPeakDb)) {
        out = sampletools::SampleFile();
        error = "every region is silent";
        return false;
    }
    report.normaliseDb = kPeakDb - gainToDb(peak);
    // Comes after the zones are complete and before withinLimits, so that the limits are checked
    // on the final key ranges.
    coverKeys(out.zones);
    out.headerText = options.headerText;
    if (!withinLimits(out, error)) {
        out = sampletools::SampleFile();
        return false;
    }

    // The second pass reads keys, levels and pitch from the finished zones. It pairs zone z with
    // line z, so no step in between may reorder or remove zones.
    for (std::size_t z = 0; z < out.zones.size(); ++z) {
        const sampletools::Zone& zone = out.zones[z];
        ZoneReport& line = report.zones[z];
        line.keyLow = zone.keyLow, line.keyHigh = zone.keyHigh;
        line.velocityLow = zone.velocityLow, line.velocityHigh = zone.velocityHigh;
        line.seconds = static_cast<double>(zone.samples.size()) / kOutputRate;
        // With 0.6 s at 44100 Hz, pitchCents can skip its 50 ms and still use its full half second
        // for expected pitches down to about 30 Hz. Repeating the loop lets short looped zones be
        // measured as well.
        const std::vector<float> heard = asPlayed(zone, static_cast<std::size_t>(0.6 * kOutputRate));
        line.measuredCents = pitchCents(heard, kOutputRate, keyHz(zone.rootKey));
        float zonePeak = 0;
        double sum = 0;
        const std::size_t count = std::min(heard.size(), static_cast<std::size_t>(kReportRmsSeconds * kOutputRate));
        for (std::size_t i = 0; i < heard.size(); ++i) {
            zonePeak = std::max(zonePeak, std::abs(heard[i]));
            if (i < count)
                sum += static_cast<double>(heard[i]) * heard[i];
        }
        // The peak covers the whole 0.6 s heard, the mean power only its first half second, and
        // neither looks at the rest of a longer zone.
        line.peakDb = gainToDb(zonePeak);
        line.rmsDb = sum > 0 ? 10.0 * std::log10(sum / static_cast<double>(count)) : -200.0;
    }
    return true;
}

void printReport(std::FILE* out, const BuildReport& report)
{
    std::fprintf(out, "keys %d..%d", report.lowestKey, report.highestKey);
    if (report.gaps.empty()) {
        std::fprintf(out, ", no gaps");
    } else {
        // The gaps are those among the regions' own keys, while the first column of the table
        // shows the keys each zone covers in the end.
        std::fprintf(out, ", gaps (keys no region names; their neighbours reach over):");
        for (const auto& [low, high] : report.gaps)
            low == high ? std::fprintf(out, " %d", low) : std::fprintf(out, " %d..%d", low, high);
    }
    std::fprintf(out, "; %zu zones, normalised by %+.1f dB\n", report.zones.size(), report.normaliseDb);
    std::fprintf(out, "  keys     (named)   vel      root  pitch(c)  seconds  loop  peak(dB)  rms(dB)  layers  from\n");
    for (const ZoneReport& zone : report.zones) {
        // The dash stays when no clear pitch was measured, as NaN is not finite. It is prepared as
        // text so that both cases fill the same column.
        char pitch[16] = "     -";
        if (std::isfinite(zone.measuredCents))
            std::snprintf(pitch, sizeof pitch, "%+6.1f", zone.measuredCents);
        std::fprintf(out, "  %3d-%-3d  (%3d-%-3d) %3d-%-3d  %4d  %8s  %7.2f  %-4s  %8.1f  %7.1f  %6d  %s\n", zone.keyLow,
                     zone.keyHigh, zone.firstKey, zone.lastKey, zone.velocityLow, zone.velocityHigh, zone.rootKey, pitch,
                     zone.seconds, zone.looped ? "yes" : "no", zone.peakDb, zone.rmsDb, zone.layers, zone.name.c_str());
    }
    for (const std::string& note : report.notes)
        std::fprintf(out, "  note: %s\n", note.c_str());
}

}  // namespace soundset
