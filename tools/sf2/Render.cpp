// Rendering of SoundFont regions at 44100 Hz: resampling (bent by the modulation envelope), the low-pass, the held
// note's envelopes, stereo pairs, looped and one-shot zones.
#include "tools/sf2/Render.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/soundset/Builder.h"
#include "tools/soundset/LowPass.h"
#include "tools/soundset/Resample.h"

namespace sf2 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilentDb = 96.0;          // the envelope's full range: below this it is silence
constexpr double kTrimDb = 80.0;            // a one-shot ends where it stays this far below its peak
constexpr double kFadeSeconds = 0.2;        // the closing fade, at most a tenth of the zone

constexpr double kMaxRatio = 256.0;          // resampling further than 8 octaves either way is refused
constexpr double kUnfilteredCents = 13500;  // a cutoff this high or higher leaves the sound unfiltered
constexpr double kLevelRenderSeconds = 0.12; // how much of a note is rendered to tell its level
constexpr double kLevelFrom = 0.01;         // a struck note's level is its mean power from here ...
constexpr double kLevelTo = 0.11;           // ... to here (seconds)

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

/// The ratio for the region, or false when it lies beyond what a sane file asks for (a damaged
/// sample rate or tuning would otherwise ask for gigabytes).
bool usableRatio(const Region& region, int outputRoot, double& ratio, std::string& error)
{
    ratio = resampleRatio(region, outputRoot);
    if (ratio >= 1 / kMaxRatio && ratio <= kMaxRatio)
        return true;
    error = "resampling ratio " + std::to_string(ratio) + " (sample rate " + std::to_string(region.sampleRate) +
            " Hz, tuning " + std::to_string(region.tuningCents()) + " cents) lies outside 1/256..256";
    return false;
}
double timecentsToSeconds(double timecents) { return std::pow(2.0, timecents / 1200.0); }

/// The modulation envelope of a held note, 0..1: delay, a linear attack, hold, then a linear decay
/// to the sustain level (sustainModEnv in tenths of a percent below full).
struct ModEnvelope {
    double delay, attack, hold, decay, sustain;

    explicit ModEnvelope(const Region& region)
    {
        const auto& g = region.generators;
        delay = timecentsToSeconds(g[kDelayModEnv]);
        attack = timecentsToSeconds(g[kAttackModEnv]);
        hold = timecentsToSeconds(g[kHoldModEnv]);
        decay = timecentsToSeconds(g[kDecayModEnv]);
        sustain = 1.0 - std::clamp(g[kSustainModEnv], 0, 1000) / 1000.0;
    }

    double value(double t) const
    {
        if (t < delay)
            return 0;
        t -= delay;
        if (t < attack)
            return t / attack;
        t -= attack;
        if (t < hold)
            return 1;
        t -= hold;
        return t < decay ? 1 - (1 - sustain) * t / decay : sustain;
    }
};

/// Resamples to `length` output samples at a ratio that the modulation envelope bends by
/// modEnvToPitch cents as it runs: soxr's variable-rate mode, the ratio set anew every block.
bool resampleBent(const std::vector<float>& in, double ratio, const Region& region, std::size_t length,
                  std::vector<float>& out, std::string& error)
{
    constexpr std::size_t kBlock = 64;  // output samples between ratio changes
    const double cents = region.generators[kModEnvToPitch];
    const ModEnvelope envelope(region);
    auto inputPerOutput = [&](std::size_t at) {
        return std::pow(2.0, cents * envelope.value(static_cast<double>(at) / kOutputRate) / 1200.0) / ratio;
    };
    const double most = std::pow(2.0, std::abs(cents) / 1200.0) / ratio * 1.01;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    soxr_error_t failure = nullptr;
    soxr_t resampler = soxr_create(most, 1.0, 1, &failure, &io, &quality, nullptr);
    if (!resampler) {
        error = std::string("resampling failed: ") + (failure ? failure : "no resampler");
        return false;
    }
    out.assign(length, 0.0f);
    soxr_set_io_ratio(resampler, inputPerOutput(0), 0);
    std::size_t consumed = 0, produced = 0;
    while (produced < length && !failure) {
        soxr_set_io_ratio(resampler, inputPerOutput(produced), kBlock);
        const std::size_t offered = std::min<std::size_t>(in.size() - consumed, 4 * kBlock);
        std::size_t used = 0, made = 0;
        failure = soxr_process(resampler, offered ? in.data() + consumed : nullptr, offered, &used,
                               out.data() + produced, std::min(kBlock, length - produced), &made);
        consumed += used;
        produced += made;
        if (!offered && !made)
            break;  // the input has run out and everything is out
    }
    soxr_delete(resampler);
    if (failure) {
        error = std::string("resampling failed: ") + failure;
        return false;
    }
    out.resize(produced);
    return true;
}

/// The region's low-pass: a two-pole at initialFilterFc with its resonance, run at 44100 Hz; with
/// an envelope, its cutoff moves by modEnvToFilterFc cents times the envelope's value as it runs
/// (new coefficients every kFilterStep samples).
void lowPass(std::vector<float>& samples, double fcCents, double qCentibels, const ModEnvelope* envelope = nullptr,
             double modToFc = 0)
{
    constexpr std::size_t kFilterStep = 32;
    const bool moving = envelope && modToFc != 0;
    if (fcCents >= kUnfilteredCents && !(moving && fcCents + std::min(0.0, modToFc) < kUnfilteredCents))
        return;
    // No resonance is a Butterworth response; the resonance raises its peak above that.
    const double q = std::sqrt(0.5) * std::pow(10.0, qCentibels / 200.0);
    soundset::LowPass filter;
    auto tune = [&](double cents) {
        filter.tune(8.176 * std::pow(2.0, std::min(cents, kUnfilteredCents) / 1200.0), q, kOutputRate);
    };
    tune(fcCents);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (moving && i % kFilterStep == 0)
            tune(fcCents + modToFc * envelope->value(static_cast<double>(i) / kOutputRate));
        samples[i] = filter.process(samples[i]);
    }
}

/// The volume envelope of a held note: delay, linear attack, hold, then a decay in dB towards
/// the sustain level.
struct HeldEnvelope {
    double delay, attack, hold, decay, sustainDb;

    HeldEnvelope(const Region& region, int key)
    {
        delay = timecentsToSeconds(region.delayVolEnv);
        attack = timecentsToSeconds(region.attackVolEnv);
        hold = timecentsToSeconds(region.holdVolEnv + region.keynumToVolEnvHold * (60 - key));
        decay = timecentsToSeconds(region.decayVolEnv + region.keynumToVolEnvDecay * (60 - key));
        sustainDb = region.sustainVolEnv / 10.0;
    }

    double gain(double t) const
    {
        if (t < delay)
            return 0;
        t -= delay;
        if (t < attack)
            return t / attack;
        t -= attack;
        if (t < hold)
            return 1;
        t -= hold;
        const double db = std::min(sustainDb, kSilentDb * t / decay);
        return db >= kSilentDb ? 0.0 : dbToGain(-db);
    }
};

/// The source played from its start, its loop repeated until at least `length` samples stand.
std::vector<float> unrolled(const SourceSound& source, std::size_t length)
{
    return soundset::unrolled(source.samples, source.loopStart, source.looped ? source.loopEnd : source.loopStart, length);
}

}  // namespace

double resampleRatio(const Region& region, int outputRoot)
{
    const double semitones =
        (outputRoot - region.rootKey) * region.scaleTuning / 100.0 + region.tuningCents() / 100.0;
    return kOutputRate / (region.sampleRate * std::pow(2.0, semitones / 12.0));
}

namespace {

/// Where the right half of a joined pair starts when read at the left half's offsets, or -1 when
/// the halves do not have the same shape or do not move together (correlation below 0.9). Halves
/// recorded far apart cancel each other when summed (a harp's upper notes lose 6 dB and their
/// brilliance), so only halves that move together are mixed.
std::int64_t mixableRightStart(const SoundFont& font, const Region& region, const std::vector<float>& leftSamples)
{
    if (region.rightSample < 0)
        return -1;
    const std::size_t count = leftSamples.size();
    const SampleHeader& left = font.samples()[region.sample];
    const SampleHeader& right = font.samples()[region.rightSample];
    const std::int64_t rightStart = std::int64_t{right.start} + (std::int64_t{region.start} - left.start);
    if (right.end - right.start != left.end - left.start || right.startLoop - right.start != left.startLoop - left.start ||
        right.endLoop - right.start != left.endLoop - left.start || rightStart < 0 ||
        rightStart + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(font.sampleDataSize()))
        return -1;
    std::vector<float> other(count);
    font.readSamples(static_cast<std::size_t>(rightStart), count, other.data());
    return soundset::halvesMoveTogether(leftSamples.data(), other.data(), count) ? rightStart : -1;
}

}  // namespace

bool halvesMix(const SoundFont& font, const Region& region)
{
    if (region.rightSample < 0)
        return false;
    std::vector<float> left(region.end - region.start);
    font.readSamples(region.start, left.size(), left.data());
    return mixableRightStart(font, region, left) >= 0;
}

SourceSound sourceSound(const SoundFont& font, const Region& region)
{
    SourceSound source;
    const std::size_t count = region.end - region.start;
    source.samples.resize(count);
    font.readSamples(region.start, count, source.samples.data());
    // The right half is read at the left half's offsets when both have the same shape.
    if (const std::int64_t rightStart = mixableRightStart(font, region, source.samples); rightStart >= 0) {
        std::vector<float> other(count);
        font.readSamples(static_cast<std::size_t>(rightStart), count, other.data());
        for (std::size_t i = 0; i < count; ++i)
            source.samples[i] = 0.5f * (source.samples[i] + other[i]);
    }
    source.looped = region.looped();
    source.loopStart = source.looped ? region.loopStart - region.start : count;
    source.loopEnd = source.looped ? region.loopEnd - region.start : count;
    return source;
}

namespace {

/// How a joined stereo pair sounds in one channel: both halves mixed when they move together, else
/// the left half alone; `gain` brings that to the power the two halves have on their own channels
/// (their mean), so that a pair recorded louder on one side keeps its loudness. The power is taken
/// where the note is heard: a held note's loop, a struck one's start (kLevelFrom to kLevelTo).
struct PairLoudness {
    bool mixed = false;
    double gain = 1.0;
};

PairLoudness pairLoudness(const SoundFont& font, const Region& region, bool held)
{
    PairLoudness loudness;
    if (region.rightHalf.empty())
        return loudness;
    const Region& right = region.rightHalf.front();
    loudness.mixed = halvesMix(font, region);
    auto heard = [&](const Region& half) {
        std::uint32_t from = half.start, to = half.end;
        if (held && half.looped()) {
            from = half.loopStart, to = half.loopEnd;
        } else {
            to = std::min<std::uint32_t>(to, from + static_cast<std::uint32_t>(kLevelTo * half.sampleRate));
            from = std::min<std::uint32_t>(to, from + static_cast<std::uint32_t>(kLevelFrom * half.sampleRate));
        }
        std::vector<float> samples(to - from);
        font.readSamples(from, samples.size(), samples.data());
        return samples;
    };
    const std::vector<float> l = heard(region), r = heard(right);
    const double gl = dbToGain(-region.attenuation / 10.0), gr = dbToGain(-right.attenuation / 10.0);
    const std::size_t count = std::min(l.size(), r.size());
    double pairPower = 0, ownPower = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = l[i] * gl, b = r[i] * gr, m = loudness.mixed ? 0.5 * (a + b) : a;
        pairPower += 0.5 * (a * a + b * b), ownPower += m * m;
    }
    if (ownPower > 0)
        loudness.gain = std::sqrt(pairPower / ownPower);
    return loudness;
}

/// One half of a layer as it sounds: a region on its own, and the gain it sounds with.
struct Half {
    Region region;
    double share;
};

/// The halves the layers sound as: a pair that moves together as both halves, each with its own
/// tuning and attenuation; any other pair as its left half; both at the pair's loudness.
std::vector<Half> halvesOf(const SoundFont& font, const std::vector<const Region*>& layers, bool held)
{
    std::vector<Half> halves;
    for (const Region* layer : layers) {
        Region left = *layer;
        left.rightSample = -1;
        left.rightHalf.clear();
        const PairLoudness loudness = pairLoudness(font, *layer, held);
        if (!loudness.mixed) {
            halves.push_back({left, loudness.gain});
            continue;
        }
        Region right = layer->rightHalf.front();
        right.rightSample = -1;
        right.rightHalf.clear();
        halves.push_back({left, 0.5 * loudness.gain});
        halves.push_back({right, 0.5 * loudness.gain});
    }
    return halves;
}

/// How renderHalves filters: not at all, with the cutoff the modulation envelope moves, or at the
/// cutoff where its sustain leaves a held note.
enum class Filter { none, moving, settled };

/// Renders `length` samples of the halves sounding together at key: each resampled to the key's
/// pitch (bent by its modulation envelope), low-passed and, when enveloped, shaped by the volume
/// envelope of a held note; mixed with their attenuation. The mix may come out shorter where every
/// half ends sooner.
bool renderHalves(const SoundFont& font, const std::vector<Half>& halves, int key, std::size_t length, Filter filter,
                  bool enveloped, std::vector<double>& mix, std::string& error)
{
    mix.assign(length, 0.0);
    std::size_t used = 0;
    for (const Half& half : halves) {
        const Region& region = half.region;
        double ratio;
        if (!usableRatio(region, key, ratio, error))
            return false;
        const SourceSound source = sourceSound(font, region);
        const int bendCents = region.generators[kModEnvToPitch];
        const double bend = std::pow(2.0, std::abs(bendCents) / 1200.0);
        const auto needed = static_cast<std::size_t>(std::ceil(static_cast<double>(length) * bend / ratio)) + 64;
        std::vector<float> played;
        if (bendCents != 0 ? !resampleBent(unrolled(source, needed), ratio, region, length, played, error)
                           : !soundset::resample(unrolled(source, needed), ratio, played, error))
            return false;
        if (played.size() > length)
            played.resize(length);
        const ModEnvelope modulation(region);
        if (filter == Filter::moving)
            lowPass(played, region.filterFc, region.filterQ, &modulation, region.generators[kModEnvToFilterFc]);
        else if (filter == Filter::settled)
            lowPass(played, region.filterFc + region.generators[kModEnvToFilterFc] * modulation.sustain, region.filterQ);
        const HeldEnvelope envelope(region, std::clamp(key, region.keyLow, region.keyHigh));
        const double gain = half.share * dbToGain(-region.attenuation / 10.0);
        for (std::size_t i = 0; i < played.size(); ++i)
            mix[i] += played[i] * gain * (enveloped ? envelope.gain(static_cast<double>(i) / kOutputRate) : 1.0);
        used = std::max(used, played.size());
    }
    mix.resize(used);
    return true;
}

/// A note's level: its mean power from kLevelFrom to kLevelTo, past the very first edge of the
/// attack and before the decays part.
double levelDb(const std::vector<double>& samples)
{
    const auto from = static_cast<std::size_t>(kLevelFrom * kOutputRate);
    const auto to = std::min(samples.size(), static_cast<std::size_t>(kLevelTo * kOutputRate));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += samples[i] * samples[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - std::min(from, to), 1)), 1e-30));
}

}  // namespace

std::vector<double> filterLossDb(const SoundFont& font, const std::vector<const Region*>& layers, int low, int high,
                                 bool held)
{
    std::vector<double> loss(static_cast<std::size_t>(std::max(0, high - low + 1)), 0.0);
    bool filtered = false;
    for (const Region* layer : layers)
        filtered = filtered || layer->filterFc < kUnfilteredCents || layer->generators[kModEnvToFilterFc] != 0;
    if (!filtered)
        return loss;
    const std::vector<Half> halves = halvesOf(font, layers, held);
    const auto length = static_cast<std::size_t>(kLevelRenderSeconds * kOutputRate);
    for (int key = low; key <= high; ++key) {
        std::vector<double> plain, lowPassed;
        std::string ignored;
        if (renderHalves(font, halves, key, length, Filter::none, false, plain, ignored) &&
            renderHalves(font, halves, key, length, held ? Filter::settled : Filter::moving, false, lowPassed, ignored))
            loss[static_cast<std::size_t>(key - low)] = levelDb(plain) - levelDb(lowPassed);
    }
    return loss;
}

bool renderLooped(const SoundFont& font, const Region& region, Rendered& out, std::string& error, int playedKey)
{
    if (playedKey < 0)
        playedKey = region.rootKey;
    const SourceSound source = sourceSound(font, region);
    if (!source.looped || source.loopEnd <= source.loopStart) {
        error = "the region does not loop";
        return false;
    }
    double ratio;
    if (!usableRatio(region, playedKey, ratio, error))
        return false;
    // A held note's cutoff settles where the modulation envelope's sustain leaves it.
    const ModEnvelope modulation(region);
    const double settledFc = region.filterFc + region.generators[kModEnvToFilterFc] * modulation.sustain;
    if (!soundset::resampleLoop(source.samples, source.loopStart, source.loopEnd, ratio,
                                [&](std::vector<float>& played) { lowPass(played, settledFc, region.filterQ); }, out,
                                error))
        return false;

    // A held note settles at the sustain level; that and the attenuation are all a loop keeps.
    // A sound that decays far (a plucked preset asked for loops) keeps its recorded level instead,
    // or its zones would fall silent one by one.
    double gain = pairLoudness(font, region, true).gain * dbToGain(-region.attenuation / 10.0);
    if (region.sustainVolEnv <= kMaxLoopSustain)
        gain *= dbToGain(-region.sustainVolEnv / 10.0);
    for (float& sample : out.samples)
        sample = static_cast<float>(sample * gain);
    return true;
}

bool renderOneShot(const SoundFont& font, const std::vector<const Region*>& layers, double seconds, Rendered& out,
                   std::string& error, int playedKey)
{
    out = Rendered();
    if (layers.empty()) {
        error = "nothing to render";
        return false;
    }
    const int key = playedKey >= 0 ? playedKey : layers.front()->rootKey;
    const auto length = static_cast<std::size_t>(std::lround(seconds * kOutputRate));
    std::vector<double> mix;
    if (!renderHalves(font, halvesOf(font, layers, false), key, length, Filter::moving, true, mix, error))
        return false;

    double peak = 0;
    for (double sample : mix)
        peak = std::max(peak, std::abs(sample));
    if (peak <= 0) {
        error = "the note renders silent";
        return false;
    }
    const double floor = peak * dbToGain(-kTrimDb);
    std::size_t end = mix.size();
    while (end > 0 && std::abs(mix[end - 1]) < floor)
        --end;
    mix.resize(end);
    const std::size_t fade = std::max<std::size_t>(
        1, std::min(static_cast<std::size_t>(kFadeSeconds * kOutputRate), mix.size() / 10));
    for (std::size_t i = 0; i < fade; ++i) {
        const double x = static_cast<double>(i + 1) / static_cast<double>(fade);  // 1 at the last sample
        mix[mix.size() - fade + i] *= 0.5 * (1 + std::cos(kPi * x));
    }
    out.samples.assign(mix.begin(), mix.end());
    return true;
}

}  // namespace sf2
