// Rendering of SoundFont regions into sample-file zones, the library table reader and the read-back check.
#include "tools/sf2/Convert.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace sf2 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilentDb = 96.0;          // the envelope's full range: below this it is silence
constexpr double kTrimDb = 80.0;            // a one-shot ends where it stays this far below its peak
constexpr double kFadeSeconds = 0.2;        // the closing fade, at most a tenth of the zone
constexpr std::size_t kSteadyOutput = 4096; // output samples a loop repeats before it is cut out
constexpr double kLoopPitchCents = 0.05;    // how far a loop's whole-sample length may pull the pitch
constexpr double kMixCorrelation = 0.9;     // stereo halves alike enough to mix to mono

constexpr double kMaxRatio = 256.0;          // resampling further than 8 octaves either way is refused
constexpr double kMaxLoopSeconds = 30.0;
constexpr double kMaxLoopSustain = 400;     // centibels: below that a held note has decayed away
constexpr double kUnfilteredCents = 13500;  // a cutoff this high or higher leaves the sound unfiltered
constexpr double kLevelRenderSeconds = 0.12; // how much of a note is rendered to tell its level
constexpr double kLevelFrom = 0.01;         // a struck note's level is its mean power from here ...
constexpr double kLevelTo = 0.11;           // ... to here (seconds)
constexpr double kSplitStepDb = 0.4;        // most a filter may take from one key of a zone more than from another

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

bool resample(const std::vector<float>& in, double ratio, std::vector<float>& out, std::string& error)
{
    out.assign(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16, 0.0f);
    if (in.empty()) {
        out.clear();
        return true;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t produced = 0;
    const soxr_error_t failure = soxr_oneshot(1.0, ratio, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                              &produced, &io, &quality, nullptr);
    if (failure) {
        error = std::string("resampling failed: ") + failure;
        return false;
    }
    out.resize(produced);
    return true;
}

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
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    auto tune = [&](double cents) {
        const double fc = std::min(8.176 * std::pow(2.0, std::min(cents, kUnfilteredCents) / 1200.0), 0.45 * kOutputRate);
        const double w0 = 2 * kPi * fc / kOutputRate;
        const double alpha = std::sin(w0) / (2 * q), cosw = std::cos(w0);
        const double a0 = 1 + alpha;
        b0 = (1 - cosw) / 2 / a0, b1 = (1 - cosw) / a0, b2 = b0;
        a1 = -2 * cosw / a0, a2 = (1 - alpha) / a0;
    };
    tune(fcCents);
    double z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (moving && i % kFilterStep == 0)
            tune(fcCents + modToFc * envelope->value(static_cast<double>(i) / kOutputRate));
        const double x = samples[i];
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        samples[i] = static_cast<float>(y);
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
    if (!source.looped) {
        std::vector<float> input = source.samples;
        if (input.size() > length)
            input.resize(length);
        return input;
    }
    std::vector<float> input(source.samples.begin(), source.samples.begin() + static_cast<std::ptrdiff_t>(source.loopEnd));
    while (input.size() < length)
        input.insert(input.end(), source.samples.begin() + static_cast<std::ptrdiff_t>(source.loopStart),
                     source.samples.begin() + static_cast<std::ptrdiff_t>(source.loopEnd));
    return input;
}

std::string trim(std::string_view text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos)
            out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

bool wholeNumber(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

bool parseFileRecipe(const std::string& field, FileRecipe& recipe, std::string& error)
{
    const std::vector<std::string> items = words(field);
    if (items.size() < 2) {
        error = "expected 'BANK:PROGRAM oneshot SECONDS' or 'BANK:PROGRAM looped', found '" + field + "'";
        return false;
    }
    const std::size_t colon = items[0].find(':');
    if (colon == std::string::npos || !wholeNumber(items[0].substr(0, colon), 0, 16383, recipe.bank) ||
        !wholeNumber(items[0].substr(colon + 1), 0, 127, recipe.program)) {
        error = "'" + items[0] + "' is not BANK:PROGRAM (program 0..127)";
        return false;
    }
    std::size_t next = 2;
    if (items[1] == "looped") {
        recipe.looped = true;
    } else if (items[1] == "oneshot") {
        recipe.looped = false;
        char* end = nullptr;
        recipe.seconds = items.size() > 2 ? std::strtod(items[2].c_str(), &end) : 0;
        if (items.size() < 3 || *end != '\0' || !(recipe.seconds >= 0.1 && recipe.seconds <= 30)) {
            error = "oneshot needs its length in seconds, 0.1 to 30";
            return false;
        }
        next = 3;
    } else {
        error = "'" + items[1] + "' is neither 'oneshot' nor 'looped'";
        return false;
    }
    if (next < items.size()) {
        if (items[next] != "vel" || next + 2 != items.size() || !wholeNumber(items[next + 1], 1, 127, recipe.velocity)) {
            error = "after the rendering only 'vel V' (1..127) may follow, found '" + items[next] + "'";
            return false;
        }
    }
    return true;
}

std::int32_t readInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

float readFloat(const std::uint8_t* p)
{
    const auto bits = static_cast<std::uint32_t>(readInt32(p));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

bool parseLibraryTable(std::string_view text, std::vector<SoundSetRecipe>& sets, std::string& error)
{
    sets.clear();
    int lineNumber = 0, lastNumber = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            sets.clear();
            return false;
        };
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t bar = line.find('|', from);
            fields.push_back(trim(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        if (fields.size() != 4)
            return fail("expected 'folder | MainS | Symp | Drone', found " + std::to_string(fields.size()) + " fields");
        SoundSetRecipe set;
        set.folder = fields[0];
        set.line = lineNumber;
        int number = 0;
        if (set.folder.size() < 4 || set.folder[2] != '-' || !wholeNumber(set.folder.substr(0, 2), 1, 99, number) ||
            set.folder.find_first_of("/\\:") != std::string::npos || set.folder.size() > 250)
            return fail("'" + set.folder + "' is not a set folder name like 01-Sitar (01..99, a dash, a name)");
        if (number <= lastNumber)
            return fail("set number " + set.folder.substr(0, 2) + " does not rise above the one before");
        lastNumber = number;
        const char* names[3] = {"MainS", "Symp", "Drone"};
        FileRecipe* recipes[3] = {&set.mainS, &set.symp, &set.drone};
        for (int i = 0; i < 3; ++i) {
            std::string message;
            if (!parseFileRecipe(fields[1 + i], *recipes[i], message))
                return fail(std::string(names[i]) + ": " + message);
        }
        sets.push_back(std::move(set));
    }
    if (sets.empty()) {
        error = "the table names no sound set";
        return false;
    }
    return true;
}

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
    double both = 0, leftEnergy = 0, rightEnergy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        both += static_cast<double>(leftSamples[i]) * other[i];
        leftEnergy += static_cast<double>(leftSamples[i]) * leftSamples[i];
        rightEnergy += static_cast<double>(other[i]) * other[i];
    }
    return both >= kMixCorrelation * std::sqrt(leftEnergy * rightEnergy) ? rightStart : -1;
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
                           : !resample(unrolled(source, needed), ratio, played, error))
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
    const double length = static_cast<double>(source.loopEnd - source.loopStart);
    double ratio;
    if (!usableRatio(region, playedKey, ratio, error))
        return false;
    if (length * ratio > kMaxLoopSeconds * kOutputRate) {
        error = "the loop would last " + std::to_string(length * ratio / kOutputRate) + " s";
        return false;
    }

    // Repeat the loop until its repeats span a whole number of output samples closely enough that
    // the pitch moves by less than kLoopPitchCents; a single long loop usually does at once.
    int repeats = 1;
    std::size_t outLoop = 0;
    double bestError = 1e9;
    for (int n = 1; n * length <= std::max(length, 65536.0); ++n) {
        const double exact = n * length * ratio;
        const double whole = std::round(exact);
        if (whole < 2)
            continue;
        const double cents = std::abs(1200.0 * std::log2(whole / exact));
        if (cents < bestError) {
            bestError = cents;
            repeats = n;
            outLoop = static_cast<std::size_t>(whole);
        }
        if (cents <= kLoopPitchCents)
            break;
    }
    if (outLoop < 2) {
        error = "the loop is too short to resample";
        return false;
    }
    const double loopRatio = static_cast<double>(outLoop) / (repeats * length);

    // Enough repeats for the resampler and the filter to settle into the loop's steady repetition,
    // one output loop to cut out, and as many again behind it so the cut lies clear of the
    // resampler's closing edge.
    const std::size_t settle = (kSteadyOutput + outLoop - 1) / outLoop;
    const std::size_t inputLoop = static_cast<std::size_t>(repeats) * (source.loopEnd - source.loopStart);
    const std::vector<float> input = unrolled(source, source.loopStart + (2 * settle + 1) * inputLoop);
    std::vector<float> played;
    if (!resample(input, loopRatio, played, error))
        return false;
    // A held note's cutoff settles where the modulation envelope's sustain leaves it.
    const ModEnvelope modulation(region);
    lowPass(played, region.filterFc + region.generators[kModEnvToFilterFc] * modulation.sustain, region.filterQ);

    const auto loopStart = static_cast<std::size_t>(std::ceil(static_cast<double>(source.loopStart) * loopRatio));
    const std::size_t steady = loopStart + settle * outLoop;  // the same point of the loop, settled
    if (played.size() < steady + outLoop + kSteadyOutput / 2) {
        error = "resampling gave too few samples to cut the loop from";
        return false;
    }
    out.samples.assign(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(loopStart));
    out.samples.insert(out.samples.end(), played.begin() + static_cast<std::ptrdiff_t>(steady),
                       played.begin() + static_cast<std::ptrdiff_t>(steady + outLoop));
    out.loopStart = static_cast<std::int32_t>(loopStart);
    out.loopEnd = static_cast<std::int32_t>(loopStart + outLoop - 1);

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

std::vector<Region> collapseVelocityLayers(const std::vector<Region>& regions, int velocity)
{
    using Range = std::pair<int, int>;
    using Shape = std::vector<std::tuple<int, int, int, int>>;  // key range and samples of each region
    std::vector<Range> ranges;
    std::map<Range, Shape> shapes;
    for (const Region& region : regions) {
        const Range range{region.velocityLow, region.velocityHigh};
        if (!shapes.count(range))
            ranges.push_back(range);
        shapes[range].emplace_back(region.keyLow, region.keyHigh, region.sample, region.rightSample);
    }
    if (ranges.size() < 2)
        return regions;
    for (auto& entry : shapes)
        std::sort(entry.second.begin(), entry.second.end());

    // Layers of one shape become one, unless their joined range would reach into another shape's.
    std::map<Range, Range> keptAs;  // kept layer -> the velocity range it now spans
    std::set<Range> done;
    for (const Range& range : ranges) {
        if (done.count(range))
            continue;
        std::vector<Range> alike;
        for (const Range& other : ranges)
            if (shapes[other] == shapes[range])
                alike.push_back(other);
        Range span{128, -1};
        for (const Range& member : alike)
            span = {std::min(span.first, member.first), std::max(span.second, member.second)};
        bool clear = true;
        for (const Range& other : ranges)
            if (shapes[other] != shapes[range] && other.first <= span.second && other.second >= span.first)
                clear = false;
        for (const Range& member : alike)
            done.insert(member);
        if (!clear || alike.size() == 1) {
            for (const Range& member : alike)
                keptAs[member] = member;
            continue;
        }
        Range chosen = alike.front();
        int distance = 1000;
        for (const Range& member : alike) {
            const int away = velocity < member.first ? member.first - velocity
                             : velocity > member.second ? velocity - member.second
                                                        : 0;
            if (away < distance)
                distance = away, chosen = member;
        }
        keptAs[chosen] = span;
    }
    std::vector<Region> out;
    for (const Region& region : regions) {
        const auto kept = keptAs.find({region.velocityLow, region.velocityHigh});
        if (kept == keptAs.end())
            continue;
        Region copy = region;
        copy.velocityLow = kept->second.first;
        copy.velocityHigh = kept->second.second;
        out.push_back(copy);
    }
    return out;
}

void coverKeys(std::vector<sampletools::Zone>& zones)
{
    if (zones.empty())
        return;
    using Range = std::pair<std::int32_t, std::int32_t>;
    std::set<Range> velocityRanges;
    for (const auto& zone : zones)
        velocityRanges.insert({zone.velocityLow, zone.velocityHigh});

    // Keys, within each velocity range.
    for (const Range& range : velocityRanges) {
        std::vector<sampletools::Zone*> group;
        for (auto& zone : zones)
            if (zone.velocityLow == range.first && zone.velocityHigh == range.second)
                group.push_back(&zone);
        std::sort(group.begin(), group.end(), [](const auto* a, const auto* b) {
            return std::tie(a->keyLow, a->keyHigh) < std::tie(b->keyLow, b->keyHigh);
        });
        group.front()->keyLow = 0;
        sampletools::Zone* reach = group.front();
        for (std::size_t i = 1; i < group.size(); ++i) {
            sampletools::Zone* next = group[i];
            if (next->keyLow > reach->keyHigh + 1) {
                const std::int32_t middle = (reach->keyHigh + next->keyLow) / 2;
                reach->keyHigh = middle;
                next->keyLow = middle + 1;
            }
            if (next->keyHigh > reach->keyHigh)
                reach = next;
        }
        reach->keyHigh = 127;
    }

    // Velocities: each range as a whole, in order of its lowest velocity.
    std::vector<Range> ordered(velocityRanges.begin(), velocityRanges.end());
    std::vector<Range> widened = ordered;
    widened.front().first = 0;
    std::size_t reach = 0;
    for (std::size_t i = 1; i < widened.size(); ++i) {
        if (widened[i].first > widened[reach].second + 1) {
            const std::int32_t middle = (widened[reach].second + widened[i].first) / 2;
            widened[reach].second = middle;
            widened[i].first = middle + 1;
        }
        if (widened[i].second > widened[reach].second)
            reach = i;
    }
    widened[reach].second = 127;
    for (auto& zone : zones) {
        const auto at = std::find(ordered.begin(), ordered.end(), Range{zone.velocityLow, zone.velocityHigh});
        const Range& to = widened[static_cast<std::size_t>(at - ordered.begin())];
        zone.velocityLow = to.first;
        zone.velocityHigh = to.second;
    }
}

bool normalisePeak(std::vector<sampletools::Zone>& zones, double peakDb)
{
    float peak = 0;
    for (const auto& zone : zones)
        for (float sample : zone.samples)
            peak = std::max(peak, std::abs(sample));
    if (!(peak > 0))
        return false;
    const double gain = dbToGain(peakDb) / peak;
    for (auto& zone : zones)
        for (float& sample : zone.samples)
            sample = static_cast<float>(sample * gain);
    return true;
}

bool convertPreset(const SoundFont& font, const FileRecipe& recipe, sampletools::SampleFile& out,
                   std::vector<std::string>& notes, std::string& error)
{
    out = sampletools::SampleFile();
    std::vector<Region> resolved;
    if (!font.regions(recipe.bank, recipe.program, resolved, error))
        return false;
    std::vector<Region> regions;
    for (const Region& region : collapseVelocityLayers(resolved, recipe.velocity)) {
        // The same sound laid twice on the same keys (a mono sample panned both ways) sounds once;
        // the same sample tuned or attenuated otherwise (an octave layer) is a sound of its own.
        auto alikeButPan = [](const Region& x, const Region& y) {
            for (int oper = 0; oper < kGeneratorCount; ++oper)
                if (oper != kPan && x.generators[oper] != y.generators[oper])
                    return false;
            return true;
        };
        const bool repeated = std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
            return r.sample == region.sample && r.rightSample == region.rightSample && r.keyLow == region.keyLow &&
                   r.keyHigh == region.keyHigh && r.velocityLow == region.velocityLow &&
                   r.velocityHigh == region.velocityHigh && alikeButPan(r, region);
        });
        if (!repeated)
            regions.push_back(region);
    }
    if (regions.empty()) {
        error = "preset " + std::to_string(recipe.bank) + ":" + std::to_string(recipe.program) + " has no regions";
        return false;
    }

    // Within each velocity range, the keys split where the set of sounding regions changes; a
    // stretch with several regions is one zone of them all (a looped zone keeps only the first).
    std::vector<std::pair<int, int>> velocityRanges;
    for (const Region& region : regions)
        if (std::find(velocityRanges.begin(), velocityRanges.end(), std::pair{region.velocityLow, region.velocityHigh}) ==
            velocityRanges.end())
            velocityRanges.emplace_back(region.velocityLow, region.velocityHigh);
    bool leftOutLayers = false, unloopedAsOneShot = false, decaysAway = false;
    for (const auto& [velocityLow, velocityHigh] : velocityRanges) {
        std::vector<const Region*> layer;
        for (const Region& region : regions)
            if (region.velocityLow == velocityLow && region.velocityHigh == velocityHigh)
                layer.push_back(&region);
        auto sounding = [&](int key) {
            std::vector<const Region*> set;
            for (const Region* region : layer)
                if (key >= region->keyLow && key <= region->keyHigh)
                    set.push_back(region);
            return set;
        };
        for (int key = 0; key <= 127;) {
            const std::vector<const Region*> set = sounding(key);
            int last = key;
            while (last < 127 && sounding(last + 1) == set)
                ++last;
            if (!set.empty()) {
                const Region& first = *set.front();
                // The stretch in pieces, each rendered for one of its keys: every key for itself
                // where the SoundFont tunes keys other than a semitone apart; where a filter takes
                // more level from some keys than from others, as many keys together as it takes
                // alike within kSplitStepDb (the instrument moves the filtered sound along with the
                // pitch, the SoundFont keeps the cutoff); else the whole stretch at its root key.
                bool scaled = false;
                for (const Region* region : set)
                    scaled = scaled || region->scaleTuning != 100;
                const std::vector<double> levels = filterLossDb(font, set, key, last, recipe.looped);
                const bool uneven = !scaled && *std::max_element(levels.begin(), levels.end()) -
                                                         *std::min_element(levels.begin(), levels.end()) > kSplitStepDb;
                for (int low = key; low <= last;) {
                    int high = low;
                    double least = levels[static_cast<std::size_t>(low - key)], most = least;
                    while (!scaled && high < last) {
                        const double next = levels[static_cast<std::size_t>(high + 1 - key)];
                        if (std::max(most, next) - std::min(least, next) > kSplitStepDb)
                            break;
                        least = std::min(least, next), most = std::max(most, next);
                        ++high;
                    }
                    int played = first.rootKey;
                    if (scaled || uneven) {
                        played = low;
                        for (int k = low; k <= high; ++k)
                            if (std::abs(levels[static_cast<std::size_t>(k - key)] - 0.5 * (least + most)) <
                                std::abs(levels[static_cast<std::size_t>(played - key)] - 0.5 * (least + most)))
                                played = k;
                    }
                    Rendered rendered;
                    bool ok;
                    if (!recipe.looped) {
                        ok = renderOneShot(font, set, recipe.seconds, rendered, error, played);
                    } else if (first.looped()) {
                        leftOutLayers = leftOutLayers || set.size() > 1;
                        decaysAway = decaysAway || first.sustainVolEnv > kMaxLoopSustain;
                        ok = renderLooped(font, first, rendered, error, played);
                    } else {
                        // Nothing to loop: the sample as it is, however long it lasts.
                        unloopedAsOneShot = true;
                        leftOutLayers = leftOutLayers || set.size() > 1;
                        const double natural = (first.end - first.start) * resampleRatio(first, played) / kOutputRate;
                        ok = renderOneShot(font, {&first}, std::min(natural, 30.0), rendered, error, played);
                    }
                    if (!ok) {
                        error = "sample '" + font.samples()[first.sample].name + "': " + error;
                        return false;
                    }
                    sampletools::Zone zone;
                    zone.samples = std::move(rendered.samples);
                    zone.loopStart = rendered.loopStart;
                    zone.loopEnd = rendered.loopEnd;
                    zone.keyLow = low;
                    zone.keyHigh = high;
                    zone.velocityLow = velocityLow;
                    zone.velocityHigh = velocityHigh;
                    zone.rootKey = played;
                    out.zones.push_back(std::move(zone));
                    low = high + 1;
                }
            }
            key = last + 1;
        }
    }
    if (leftOutLayers)
        notes.push_back("looped zones keep only the first of the regions layered on their keys");
    if (decaysAway)
        notes.push_back("the preset decays to silence while held; its loops keep the recorded level (a one-shot suits it better)");
    if (unloopedAsOneShot)
        notes.push_back("regions without a loop were written as one-shots of their own length");

    coverKeys(out.zones);
    if (!normalisePeak(out.zones, kPeakDb)) {
        error = "every zone is silent";
        return false;
    }
    const PresetHeader* preset = font.findPreset(recipe.bank, recipe.program);
    char header[sampletools::kHeaderSize];
    std::snprintf(header, sizeof header, "Ombrelin-QRV sample file from %s preset %d:%d '%s', %s",
                  font.name().empty() ? "SoundFont" : font.name().c_str(), recipe.bank, recipe.program,
                  preset->name.c_str(), recipe.looped ? "looped" : "one-shot");
    out.headerText = header;
    return true;
}

bool checkSampleFile(const std::vector<std::uint8_t>& bytes, bool requireCoverage, FileReport& report,
                     std::vector<std::string>& faults)
{
    report = FileReport();
    const std::size_t faultsBefore = faults.size();
    if (bytes.size() < sampletools::kHeaderSize + 4) {
        faults.push_back("shorter than its header");
        return false;
    }
    const std::int32_t count = readInt32(&bytes[sampletools::kHeaderSize]);
    if (count < 1 || count > 4024) {
        faults.push_back("zone count " + std::to_string(count) + " outside 1..4024");
        return false;
    }
    std::vector<std::array<bool, 128>> covered(128);
    for (auto& row : covered)
        row.fill(false);
    double sumSquares = 0, peak = 0;
    std::size_t totalSamples = 0;
    std::size_t pos = sampletools::kHeaderSize + 4;
    for (std::int32_t z = 0; z < count; ++z) {
        const std::string label = "zone " + std::to_string(z);
        if (bytes.size() - pos < sampletools::kZoneHeaderSize) {
            faults.push_back(label + ": header truncated");
            return false;
        }
        const std::uint8_t* header = &bytes[pos];
        if (std::memcmp(header, "chnk", 4) != 0) {
            faults.push_back(label + ": no 'chnk' tag");
            return false;
        }
        const std::int32_t n = readInt32(header + 4);
        const std::int32_t velLow = readInt32(header + 8), velHigh = readInt32(header + 12);
        const std::int32_t keyLow = readInt32(header + 16), keyHigh = readInt32(header + 20);
        const std::int32_t loopStart = readInt32(header + 24), loopEnd = readInt32(header + 28);
        const std::int32_t root = readInt32(header + 32);
        pos += sampletools::kZoneHeaderSize;
        if (n < 1 || static_cast<std::size_t>(n) > (bytes.size() - pos) / 4) {
            faults.push_back(label + ": " + std::to_string(n) + " samples, the file holds fewer");
            return false;
        }
        std::vector<float> x(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = readFloat(&bytes[pos + 4 * i]);
        pos += 4 * x.size();
        totalSamples += x.size();

        if (!(0 <= velLow && velLow <= velHigh && velHigh <= 127 && 0 <= keyLow && keyLow <= keyHigh && keyHigh <= 127))
            faults.push_back(label + ": ranges keys " + std::to_string(keyLow) + ".." + std::to_string(keyHigh) +
                             " velocities " + std::to_string(velLow) + ".." + std::to_string(velHigh) + " are not sound");
        else
            for (int key = keyLow; key <= keyHigh; ++key)
                for (int vel = velLow; vel <= velHigh; ++vel)
                    covered[key][vel] = true;
        if (root < 0 || root > 127)
            faults.push_back(label + ": root key " + std::to_string(root));

        double zonePeak = 0;
        bool finite = true;
        for (float sample : x) {
            finite = finite && std::isfinite(sample);
            zonePeak = std::max(zonePeak, static_cast<double>(std::abs(sample)));
            sumSquares += static_cast<double>(sample) * sample;
        }
        if (!finite)
            faults.push_back(label + ": samples that are not finite numbers");
        if (zonePeak < dbToGain(-60))
            faults.push_back(label + ": silent (peak below -60 dBFS)");
        peak = std::max(peak, zonePeak);

        const bool oneShot = loopStart < 0 || loopEnd == 0;
        if (oneShot) {
            if (std::abs(x.back()) > dbToGain(-60))
                faults.push_back(label + ": one-shot ends abruptly at " + std::to_string(x.back()));
        } else if (loopEnd > 0) {
            if (loopStart >= loopEnd || loopEnd >= n) {
                faults.push_back(label + ": loop " + std::to_string(loopStart) + ".." + std::to_string(loopEnd) +
                                 " outside its " + std::to_string(n) + " samples");
                continue;
            }
            ++report.loopedZones;
            // The seam plays sample loopEnd, then loopStart: a step no larger than those beside it.
            const double seam = std::abs(x[loopStart] - x[loopEnd]);
            double beside = 0;
            for (int k = 1; k <= 8; ++k) {
                if (loopEnd - k >= 0)
                    beside = std::max(beside, static_cast<double>(std::abs(x[loopEnd - k + 1] - x[loopEnd - k])));
                if (loopStart + k < n)
                    beside = std::max(beside, static_cast<double>(std::abs(x[loopStart + k] - x[loopStart + k - 1])));
            }
            report.worstSeamRatio = std::max(report.worstSeamRatio, seam / std::max(beside, 1e-9));
            if (seam > 2 * beside + 1e-4)
                faults.push_back(label + ": loop seam jumps by " + std::to_string(seam) + ", steps beside it reach " +
                                 std::to_string(beside));
        }
    }
    const std::size_t rest = bytes.size() - pos;
    if (rest != 0 && rest != 4 + sampletools::kPictureSize)
        faults.push_back(std::to_string(rest) + " bytes behind the last zone that are no picture");

    report.zones = static_cast<std::size_t>(count);
    report.seconds = static_cast<double>(totalSamples) / kOutputRate;
    report.peakDb = peak > 0 ? 20 * std::log10(peak) : -200;
    report.rmsDb = sumSquares > 0 ? 10 * std::log10(sumSquares / static_cast<double>(totalSamples)) : -200;
    if (peak > 1.0)
        faults.push_back("peak " + std::to_string(report.peakDb) + " dBFS lies above 0 dBFS");
    report.coversAllKeys = true;
    for (int key = 0; key <= 127 && report.coversAllKeys; ++key)
        for (int vel = 1; vel <= 127; ++vel)
            if (!covered[key][vel]) {
                report.coversAllKeys = false;
                if (requireCoverage)
                    faults.push_back("key " + std::to_string(key) + " at velocity " + std::to_string(vel) +
                                     " finds no zone");
                break;
            }
    return faults.size() == faultsBefore;
}

}  // namespace sf2
