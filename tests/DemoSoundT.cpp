// The demo library against the SoundFont it was made from: every set's pitch and its levels across the keyboard.
//
// The expectations come from the SoundFont's own arithmetic, read through our reader and computed
// here: a key plays its region's sample at (key - root) × scaleTuning + coarse + fine + the sample's
// pitch correction cents, each half of a stereo pair with its own tuning and attenuation; a
// modulation envelope moves the pitch by modEnvToPitch while it runs. A file zone is played by the
// instrument at 2^((key - zone root) / 12). The pitch is measured as the drift of the lag between the
// zone and the expected sound, followed window by window; the level as the loudest 20 ms at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <soxr.h>

#include "SignalMeasures.h"
#include "tools/sf2/Convert.h"
#include "tools/sf2/SoundFont.h"

#if defined(QRV_DEMO_ROOT) && defined(QRV_SOUNDFONT_PATH)

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLevelFrom = 0.01, kLevelTo = 0.11;  // seconds of a struck note its level is taken from

// --- the converted files, read back ---

struct FileZone {
    int keyLow, keyHigh, velocityLow, velocityHigh, rootKey, loopStart, loopEnd;
    std::vector<float> samples;
};

std::vector<FileZone> readZones(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto int32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    std::vector<FileZone> zones;
    if (bytes.size() < 204)
        return zones;
    const int count = int32(200);
    std::size_t pos = 204;
    for (int z = 0; z < count && pos + 44 <= bytes.size(); ++z) {
        FileZone zone{int32(pos + 16), int32(pos + 20), int32(pos + 8), int32(pos + 12), int32(pos + 32),
                      int32(pos + 24), int32(pos + 28), {}};
        const auto n = static_cast<std::size_t>(int32(pos + 4));
        pos += 44;
        zone.samples.resize(n);
        std::memcpy(zone.samples.data(), &bytes[pos], 4 * n);
        pos += 4 * n;
        zones.push_back(std::move(zone));
    }
    return zones;
}

const FileZone* zoneAt(const std::vector<FileZone>& zones, int key, int velocity)
{
    for (const FileZone& zone : zones)
        if (key >= zone.keyLow && key <= zone.keyHigh && velocity >= zone.velocityLow && velocity <= zone.velocityHigh)
            return &zone;
    return nullptr;
}

/// The zone's samples as the instrument plays them at its root: a loop repeats until length.
std::vector<double> played(const FileZone& zone, std::size_t length)
{
    std::vector<double> out;
    const bool looped = zone.loopStart >= 0 && zone.loopEnd > zone.loopStart;
    for (std::size_t i = 0; out.size() < length; ++i) {
        if (looped && i > static_cast<std::size_t>(zone.loopEnd))
            i = static_cast<std::size_t>(zone.loopStart);
        if (i >= zone.samples.size())
            break;
        out.push_back(zone.samples[i]);
    }
    return out;
}

// --- the SoundFont's side ---

/// One half of what the SoundFont plays for a key: a sample with its own generators.
using Half = const sf2::Region*;

double pitchCents(const sf2::Region& region, int key)
{
    const auto& g = region.generators;
    return (key - region.rootKey) * g[sf2::kScaleTuning] + 100.0 * g[sf2::kCoarseTune] + g[sf2::kFineTune] +
           region.pitchCorrection;
}

/// The modulation envelope of a held note, 0..1: delay, linear attack, hold, linear decay to sustain.
double modEnvelope(const sf2::Region& region, double t)
{
    const auto& g = region.generators;
    auto seconds = [](int timecents) { return std::pow(2.0, timecents / 1200.0); };
    const double delay = seconds(g[sf2::kDelayModEnv]), attack = seconds(g[sf2::kAttackModEnv]);
    const double hold = seconds(g[sf2::kHoldModEnv]), decay = seconds(g[sf2::kDecayModEnv]);
    const double sustain = 1.0 - std::clamp(g[sf2::kSustainModEnv], 0, 1000) / 1000.0;
    if (t < delay)
        return 0.0;
    t -= delay;
    if (t < attack)
        return t / attack;
    t -= attack;
    if (t < hold)
        return 1.0;
    t -= hold;
    return t < decay ? 1.0 - (1.0 - sustain) * t / decay : sustain;
}

/// A source sample read at a fractional point, the loop repeating: four-point cubic interpolation.
struct Source {
    std::vector<float> samples;
    double loopStart = 0, loopEnd = 0;
    bool looped = false;

    double at(double x) const
    {
        if (looped && x >= loopEnd)
            x = loopStart + std::fmod(x - loopStart, loopEnd - loopStart);
        const auto i = static_cast<std::ptrdiff_t>(std::floor(x));
        const double f = x - static_cast<double>(i);
        auto s = [&](std::ptrdiff_t k) {
            return k >= 0 && k < static_cast<std::ptrdiff_t>(samples.size()) ? static_cast<double>(samples[k]) : 0.0;
        };
        const double a = s(i - 1), b = s(i), c = s(i + 1), d = s(i + 2);
        return b + 0.5 * f * (c - a + f * (2 * a - 5 * b + 4 * c - d + f * (3 * (b - c) + d - a)));
    }
};

Source sourceOf(const sf2::SoundFont& font, const sf2::Region& region)
{
    Source source;
    source.samples.resize(region.end - region.start);
    font.readSamples(region.start, source.samples.size(), source.samples.data());
    source.looped = region.looped();
    source.loopStart = static_cast<double>(region.loopStart - region.start);
    source.loopEnd = static_cast<double>(region.loopEnd - region.start);
    return source;
}

/// What the SoundFont plays for the key, in the time of the file zone at its root (the instrument
/// plays that zone `speed` times as fast): the halves summed, each at its own pitch and attenuation.
std::vector<double> expected(const sf2::SoundFont& font, const std::vector<Half>& halves, int key, double speed,
                             std::size_t length)
{
    std::vector<double> out(length, 0.0);
    for (const Half& half : halves) {
        const sf2::Region& r = *half;
        const Source source = sourceOf(font, r);
        const double step = r.sampleRate / kRate * std::pow(2.0, pitchCents(r, key) / 1200.0) / speed;
        const double gain = std::pow(10.0, -r.generators[sf2::kInitialAttenuation] / 200.0) / halves.size();
        const int modToPitch = r.generators[sf2::kModEnvToPitch];
        double x = 0;
        for (std::size_t i = 0; i < length; ++i) {
            out[i] += gain * source.at(x);
            const double t = static_cast<double>(i) / speed / kRate;
            x += modToPitch ? step * std::pow(2.0, modToPitch * modEnvelope(r, t) / 1200.0) : step;
        }
    }
    return out;
}

/// The SoundFont's low-pass: two poles at initialFilterFc (absolute cents) plus modEnvToFilterFc
/// times the modulation envelope, its resonance initialFilterQ centibels above a Butterworth
/// response at the cutoff.
void lowPass(std::vector<double>& x, const sf2::Region& r, bool settled = false)
{
    const double cents = r.generators[sf2::kInitialFilterFc], sweep = r.generators[sf2::kModEnvToFilterFc];
    if (cents >= 13500 && cents + std::min(0.0, sweep) >= 13500)
        return;
    const double q = std::sqrt(0.5) * std::pow(10.0, r.generators[sf2::kInitialFilterQ] / 200.0);
    double b0 = 0, b1 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 16 == 0) {
            const double t = settled ? 1e9 : static_cast<double>(i) / kRate;
            const double at = std::min(13500.0, cents + sweep * modEnvelope(r, t));
            const double fc = std::min(8.176 * std::pow(2.0, at / 1200.0), 0.45 * kRate);
            const double w = 2 * kPi * fc / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
            b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
        }
        const double y = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = y, x[i] = y;
    }
}

/// The volume envelope's gain over a held note: delay, linear attack, hold, a decay of 96 dB per
/// decay time towards the sustain level.
double volumeEnvelope(const sf2::Region& r, int key, double t)
{
    const auto& g = r.generators;
    auto seconds = [](double timecents) { return std::pow(2.0, timecents / 1200.0); };
    const double delay = seconds(g[sf2::kDelayVolEnv]), attack = seconds(g[sf2::kAttackVolEnv]);
    const double hold = seconds(g[sf2::kHoldVolEnv] + g[sf2::kKeynumToVolEnvHold] * (60 - key));
    const double decay = seconds(g[sf2::kDecayVolEnv] + g[sf2::kKeynumToVolEnvDecay] * (60 - key));
    if (t < delay)
        return 0;
    t -= delay;
    if (t < attack)
        return t / attack;
    t -= attack;
    if (t < hold)
        return 1;
    const double db = std::min(g[sf2::kSustainVolEnv] / 10.0, 96.0 * (t - hold) / decay);
    return std::pow(10.0, -db / 20.0);
}

double rmsDb(const std::vector<double>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(to - std::min(from, to), 1)), 1e-30));
}

/// How loud a plucked or struck note is, as the mean power of its channels from 10 ms to 110 ms: past
/// the very first edge of the attack, before the decays part.
double loudnessDb(const std::vector<std::vector<double>>& channels)
{
    auto meanDb = [&](std::size_t from, std::size_t to) {
        double power = 0;
        for (const auto& x : channels)
            power += std::pow(10.0, rmsDb(x, from, to) / 10.0) / static_cast<double>(channels.size());
        return 10.0 * std::log10(std::max(power, 1e-30));
    };
    return meanDb(static_cast<std::size_t>(kLevelFrom * kRate), static_cast<std::size_t>(kLevelTo * kRate));
}

/// Samples read `step` times as fast, band-limited as an instrument's interpolation is meant to be:
/// resampled by soxr to `length` samples.
std::vector<double> transposed(const std::vector<float>& in, double step, std::size_t length, double gain)
{
    std::vector<float> out(length + 64, 0.0f);
    std::size_t made = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(1.0, 1.0 / step, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io, &quality, nullptr);
    std::vector<double> x(length, 0.0);
    for (std::size_t i = 0; i < length && i < made; ++i)
        x[i] = gain * out[i];
    return x;
}

/// One half as the SoundFont plays it at the key: the source (its loop repeating) transposed.
std::vector<double> playedAt(const sf2::SoundFont& font, const sf2::Region& r, int key, std::size_t length)
{
    const Source source = sourceOf(font, r);
    const double step = r.sampleRate / kRate * std::pow(2.0, pitchCents(r, key) / 1200.0);
    std::vector<float> in;
    const auto needed = static_cast<std::size_t>(static_cast<double>(length) * step) + 64;
    for (std::size_t i = 0; in.size() < needed; ++i) {
        if (source.looped && static_cast<double>(i) >= source.loopEnd)
            i = static_cast<std::size_t>(source.loopStart);
        if (i >= source.samples.size())
            break;
        in.push_back(source.samples[i]);
    }
    return transposed(in, step, length, std::pow(10.0, -r.generators[sf2::kInitialAttenuation] / 200.0));
}

// --- measurements ---

// --- the library ---

struct LibraryFile {
    std::string label;  // the set folder and file; files made alike from one preset are measured once
    sf2::FileRecipe recipe;
    std::vector<FileZone> zones;
};

class DemoSound : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        font_ = new sf2::SoundFont;
        std::string error;
        ASSERT_TRUE(font_->load(QRV_SOUNDFONT_PATH, error)) << error;
        std::ifstream in(std::string(QRV_SOURCE_DIR) + "/resources/SoundLibrary.txt");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<sf2::SoundSetRecipe> sets;
        ASSERT_TRUE(sf2::parseLibraryTable(text, sets, error)) << error;
        files_ = new std::vector<LibraryFile>;
        const std::filesystem::path folder = std::filesystem::path(QRV_DEMO_ROOT) / "Brelvox Data/Ombrelin/Ombrelin QRV Data";
        for (const sf2::SoundSetRecipe& set : sets) {
            const sf2::FileRecipe* recipes[3] = {&set.mainS, &set.symp, &set.drone};
            for (int i = 0; i < 3; ++i) {
                const sf2::FileRecipe& r = *recipes[i];
                const std::string label = set.folder + "/" + soundset::kSetFileNames[i];
                const auto alike = std::find_if(files_->begin(), files_->end(), [&](const LibraryFile& f) {
                    return f.recipe.bank == r.bank && f.recipe.program == r.program && f.recipe.looped == r.looped &&
                           f.recipe.velocity == r.velocity;
                });
                if (alike != files_->end()) {
                    alike->label += ", " + label;
                    continue;
                }
                files_->push_back({label, r, readZones(folder / set.folder / soundset::kSetFileNames[i])});
                ASSERT_FALSE(files_->back().zones.empty()) << label;
            }
            ++sets_;
        }
        ASSERT_EQ(sets_, 16);
    }
    static void TearDownTestSuite()
    {
        delete font_;
        delete files_;
    }

    /// The layers the SoundFont sounds for the key at the recipe's velocity, each as its halves (a
    /// mono region, or the left and right of a pair); the same sound laid twice counts once.
    static std::vector<std::vector<Half>> layersAt(const LibraryFile& file, int key, std::vector<sf2::Region>& regions)
    {
        std::string error;
        if (regions.empty() && !font_->regions(file.recipe.bank, file.recipe.program, regions, error))
            return {};
        std::vector<const sf2::Region*> found;
        for (const sf2::Region& r : regions) {
            if (key < r.keyLow || key > r.keyHigh || file.recipe.velocity < r.velocityLow ||
                file.recipe.velocity > r.velocityHigh)
                continue;
            const bool again = std::any_of(found.begin(), found.end(), [&](const sf2::Region* f) {
                return f->sample == r.sample && f->rightSample == r.rightSample && pitchCents(*f, key) == pitchCents(r, key) &&
                       f->generators[sf2::kInitialAttenuation] == r.generators[sf2::kInitialAttenuation];
            });
            if (!again)
                found.push_back(&r);
        }
        std::vector<std::vector<Half>> layers;
        for (const sf2::Region* r : found) {
            layers.push_back({r});
            if (!r->rightHalf.empty())
                layers.back().push_back(&r->rightHalf.front());
        }
        return layers;
    }

    /// The halves of the one layer sounding at the key; empty where layers sound together or none.
    static std::vector<Half> halvesAt(const LibraryFile& file, int key, std::vector<sf2::Region>& regions)
    {
        const std::vector<std::vector<Half>> layers = layersAt(file, key, regions);
        return layers.size() == 1 ? layers.front() : std::vector<Half>{};
    }

    static sf2::SoundFont* font_;
    static std::vector<LibraryFile>* files_;
    static int sets_;
};

sf2::SoundFont* DemoSound::font_ = nullptr;
std::vector<LibraryFile>* DemoSound::files_ = nullptr;
int DemoSound::sets_ = 0;

/// A held note's steady level as the SoundFont plays it at the key, as the mean power of its halves'
/// channels: each half's loop, repeated, transposed, low-passed at the cutoff where the modulation
/// envelope's sustain leaves it, attenuated and at the volume envelope's sustain level.
double heldLevelDb(const sf2::SoundFont& font, const std::vector<Half>& halves, int key)
{
    double power = 0;
    for (const Half& half : halves) {
        const sf2::Region& r = *half;
        const Source source = sourceOf(font, r);
        const auto from = static_cast<std::size_t>(source.loopStart), to = static_cast<std::size_t>(source.loopEnd);
        if (!source.looped || to <= from)
            return -300;
        std::vector<float> loops;
        while (loops.size() < 8192 || loops.size() < 4 * (to - from))
            loops.insert(loops.end(), source.samples.begin() + static_cast<std::ptrdiff_t>(from),
                         source.samples.begin() + static_cast<std::ptrdiff_t>(to));
        const double step = r.sampleRate / kRate * std::pow(2.0, pitchCents(r, key) / 1200.0);
        const double gain = std::pow(10.0, -(r.generators[sf2::kInitialAttenuation] + r.generators[sf2::kSustainVolEnv]) / 200.0);
        std::vector<double> x = transposed(loops, step, static_cast<std::size_t>(static_cast<double>(loops.size()) / step), gain);
        lowPass(x, r, true);
        power += std::pow(10.0, rmsDb(x, x.size() / 2, x.size() - 64) / 10.0) / static_cast<double>(halves.size());
    }
    return 10.0 * std::log10(std::max(power, 1e-30));
}

TEST_F(DemoSound, LevelsStepFromKeyToKeyAsTheSoundFontsDo)
{
    // Where the next key plays another zone, its level must step as the SoundFont's does.
    const auto length = static_cast<std::size_t>(kLevelTo * kRate) + 64;  // the start of a struck note
    for (const LibraryFile& file : *files_) {
        const bool held = file.recipe.looped;
        std::vector<sf2::Region> regions;
        // Ours and the SoundFont's level at the key, or nothing where one of them has no sound.
        auto levels = [&](int key) -> std::optional<std::pair<double, double>> {
            const std::vector<std::vector<Half>> layers = layersAt(file, key, regions);
            const FileZone* zone = zoneAt(file.zones, key, file.recipe.velocity);
            if (layers.empty() || !zone || (held && !(zone->loopStart >= 0 && zone->loopEnd > zone->loopStart)))
                return std::nullopt;
            if (held) {
                // A held note (whose zone keeps the first layer): the zone's loop, against the
                // SoundFont's steady level.
                const std::vector<double> loop(zone->samples.begin() + zone->loopStart,
                                               zone->samples.begin() + zone->loopEnd + 1);
                return std::pair{rmsDb(loop), heldLevelDb(*font_, layers.front(), key)};
            }
            // Ours: the zone as the instrument plays it at the key.
            const double speed = std::pow(2.0, (key - zone->rootKey) / 12.0);
            const std::vector<double> sound = played(*zone, static_cast<std::size_t>(static_cast<double>(length) * speed) + 64);
            const double ours = loudnessDb({transposed(std::vector<float>(sound.begin(), sound.end()), speed, length, 1.0)});
            // The SoundFont's: each half at the key, filtered and enveloped, on its own channel (a
            // mono layer on both); the layers sum.
            std::vector<std::vector<double>> channels(2, std::vector<double>(length, 0.0));
            for (const std::vector<Half>& halves : layers)
                for (std::size_t h = 0; h < halves.size(); ++h) {
                    std::vector<double> x = playedAt(*font_, *halves[h], key, length);
                    lowPass(x, *halves[h]);
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        x[i] *= volumeEnvelope(*halves[h], key, static_cast<double>(i) / kRate);
                        for (std::size_t c = 0; c < 2; ++c)
                            if (halves.size() == 1 || c == h)
                                channels[c][i] += x[i];
                    }
                }
            return std::pair{ours, loudnessDb(channels)};
        };
        double worst = 0;
        int worstKey = 0, steps = 0;
        for (int key = 22; key <= 108; ++key) {
            const FileZone* below = zoneAt(file.zones, key - 1, file.recipe.velocity);
            if (!below || below == zoneAt(file.zones, key, file.recipe.velocity))
                continue;
            const auto low = levels(key - 1), high = levels(key);
            if (!low || !high)
                continue;
            const double step = high->first - low->first, expectedStep = high->second - low->second;
            EXPECT_NEAR(step, expectedStep, 1.0) << file.label << " keys " << key - 1 << "-" << key;
            ++steps;
            if (std::abs(step - expectedStep) > std::abs(worst))
                worst = step - expectedStep, worstKey = key;
        }
        EXPECT_GT(steps, 0) << file.label;
        std::printf("%-30s %d level steps, the worst %+.2f dB against the SoundFont's (keys %d-%d)\n", file.label.c_str(),
                    steps, worst, worstKey - 1, worstKey);
    }
}

TEST_F(DemoSound, EverySetSoundsAtItsSoundFontPitch)
{
    constexpr double kSeconds = 2.5;  // long enough for the pitch a modulation envelope bends late in the note
    for (const LibraryFile& file : *files_) {
        for (int key : {45, 62, 79}) {
            std::vector<sf2::Region> regions;
            const std::vector<Half> halves = halvesAt(file, key, regions);
            const FileZone* zone = zoneAt(file.zones, key, file.recipe.velocity);
            if (halves.empty() || !zone)
                continue;
            const double speed = std::pow(2.0, (key - zone->rootKey) / 12.0);
            const std::size_t length = static_cast<std::size_t>(kSeconds * kRate * speed);
            const std::vector<double> ours = played(*zone, length);
            // Mixed halves or the left half alone: whichever the zone resembles.
            test::Drift best;
            std::vector<std::vector<Half>> candidates = {halves};
            if (halves.size() == 2)
                candidates.push_back({halves[0]});
            for (const auto& candidate : candidates) {
                const test::Drift drift = test::measureDrift(ours, expected(*font_, candidate, key, speed, length));
                if (drift.similarity > best.similarity)
                    best = drift;
            }
            std::printf("%-30s key %3d: %+.2f cents against the SoundFont's (similarity %.3f)\n", file.label.c_str(), key,
                        best.cents, best.similarity);
            EXPECT_GT(best.similarity, 0.5) << file.label << " key " << key;
            EXPECT_LT(std::abs(best.cents), 1.0) << file.label << " key " << key;
        }
    }
}

}  // namespace

#endif
