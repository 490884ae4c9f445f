// Third-party SFZ against the SoundFont route: Debian's polyphone exports the demo SoundFont as SFZ
// (backslash paths, group opcodes, stereo halves as regions panned apart); the sets the SFZ route
// makes of its Sitar, Nylon String Guitar and Harp play, note by note through the engine, within 1
// cent and 0.5 dB of the demo library's sets made from the same presets by qrv-sf2sets.
//
// Each key is played at velocity 100 on the main string alone, through an engine of its own for
// each set. Both are made as resources/SoundLibrary.txt makes these presets: one-shots of 3 s, in
// which each half of a stereo recording sounds at its own tuning (the sitar's are a cent apart).
// The pitch difference is the drift of the lag between the two renderings over their first 400 ms
// (test::measureDrift; a set detuned and raised by known amounts checks both measures); the level
// is the note's attack, the loudest 20 ms of its first 200 ms, taken against the sets' overall
// difference (each route normalises its file to its own loudest sample: the SoundFont route's
// sitar peaks lower in its top zone, rendered through the variable-rate resampler its pitch
// envelope needs, and so comes out 0.5 dB louder throughout).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "SignalMeasures.h"
#include "plugin/Parameters.h"
#include "tools/sfz/SfzFile.h"
#include "tools/sfz/SfzRegions.h"
#include "tools/soundset/Builder.h"
#include "tools/soundset/Resample.h"

#if defined(QRV_DEMO_ROOT) && defined(QRV_SFZ_EXPORT)

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

constexpr int kRate = 44100;
constexpr int kNoteFrames = kRate * 2 / 5;

/// A sample file read back from the bytes of a written one.
sampletools::SampleFile readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto int32 = [&](std::size_t at) {
        std::int32_t v;
        (void)bytes.at(at + 3);
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    sampletools::SampleFile file;
    const int count = int32(200);
    std::size_t pos = 204;
    for (int z = 0; z < count; ++z) {
        sampletools::Zone zone;
        zone.velocityLow = int32(pos + 8), zone.velocityHigh = int32(pos + 12);
        zone.keyLow = int32(pos + 16), zone.keyHigh = int32(pos + 20);
        zone.loopStart = int32(pos + 24), zone.loopEnd = int32(pos + 28), zone.rootKey = int32(pos + 32);
        zone.samples.resize(static_cast<std::size_t>(int32(pos + 4)));
        pos += 44;
        (void)bytes.at(pos + 4 * zone.samples.size() - 1);
        std::memcpy(zone.samples.data(), &bytes[pos], 4 * zone.samples.size());
        pos += 4 * zone.samples.size();
        file.zones.push_back(std::move(zone));
    }
    return file;
}

sampletools::SampleFile demo(const char* set)
{
    return readFile(fs::path(QRV_DEMO_ROOT) / "Brelvox Data/Ombrelin/Ombrelin QRV Data" / set / "MainS.QUORsnd");
}

sampletools::SampleFile fromSfz(const std::string& name)
{
    sfz::Instrument instrument;
    sfz::Conversion conversion;
    soundset::BuildOptions options;
    options.collapseVelocity = 100;
    options.oneShotSeconds = 3;  // as resources/SoundLibrary.txt makes these presets
    sampletools::SampleFile file;
    soundset::BuildReport report;
    std::string error;
    EXPECT_TRUE(sfz::readInstrument(std::string(QRV_SFZ_EXPORT) + "/FluidR3_GM/" + name + ".sfz", instrument, error)) << error;
    EXPECT_TRUE(sfz::convertInstrument(instrument, {}, conversion, error)) << error;
    EXPECT_TRUE(soundset::buildSampleFile(conversion.regions, options, file, report, error)) << error;
    return file;
}

/// Every key low..high played in turn on the main string alone, each cut by all-notes-off.
std::vector<std::vector<double>> play(const sampletools::SampleFile& file, int low, int high)
{
    test::EngineFixture f(static_cast<float>(kRate), file);
    for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
        f.set(index, 0.0f);
    std::vector<std::vector<double>> notes;
    for (int key = low; key <= high; ++key) {
        const auto rendered = f.render(kNoteFrames, {engine::midiMessage(0, 0x90, key, 100),
                                                     engine::midiMessage(kNoteFrames - 1, 0xB0, 123, 0)});
        notes.emplace_back(rendered.first.begin(), rendered.first.end());
    }
    return notes;
}

/// The attack's level: the loudest 20 ms of the first 200 ms, in steps of 5 ms.
double attackDb(const std::vector<double>& x)
{
    double loudest = 0;
    for (int from = 0; from + kRate / 50 <= kRate / 5; from += kRate / 200) {
        double sum = 0;
        for (int i = from; i < from + kRate / 50; ++i)
            sum += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        loudest = std::max(loudest, sum / (kRate / 50));
    }
    return 10 * std::log10(std::max(loudest, 1e-30));
}

TEST(SfzPresets, TheMeasuresSeeAKnownDetuningAndLevel)
{
    // The demo sitar with every zone resampled 5 cents higher and 0.3 dB louder.
    const sampletools::SampleFile sitar = demo("01-Sitar");
    sampletools::SampleFile sharp = sitar;
    for (auto& zone : sharp.zones) {
        std::string error;
        std::vector<float> out;
        ASSERT_TRUE(soundset::resample(zone.samples, std::pow(2.0, -5 / 1200.0), out, error)) << error;
        for (float& x : out)
            x = static_cast<float>(x * std::pow(10.0, 0.3 / 20));
        zone.samples = out;
    }
    const auto a = play(sitar, 40, 90), b = play(sharp, 40, 90);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(test::measureDrift(b[i], a[i]).cents, 5.0, 0.25) << "key " << 40 + i;
        EXPECT_NEAR(attackDb(b[i]) - attackDb(a[i]), 0.3, 0.1) << "key " << 40 + i;
    }
}

TEST(SfzPresets, PlayWithinACentAndHalfADecibelOfTheSoundFontRoute)
{
    struct Case {
        const char* sfz;
        const char* demoSet;
        int low, high;  // the keys compared: within the preset's own regions and the audible range
    };
    const Case cases[] = {
        {"Sitar", "01-Sitar", 36, 96},
        {"Nylon String Guitar", "07-Nylon Guitar", 36, 96},
        {"Harp", "06-Harp", 24, 103},
    };
    for (const Case& c : cases) {
        const auto sfzNotes = play(fromSfz(c.sfz), c.low, c.high);
        const auto sf2Notes = play(demo(c.demoSet), c.low, c.high);
        std::vector<double> cents, db;
        for (std::size_t i = 0; i < sfzNotes.size(); ++i) {
            const test::Drift drift = test::measureDrift(sfzNotes[i], sf2Notes[i]);
            EXPECT_GT(drift.similarity, 0.8) << c.sfz << " key " << c.low + i << ": the renderings are not of one sound";
            cents.push_back(drift.cents);
            db.push_back(attackDb(sfzNotes[i]) - attackDb(sf2Notes[i]));
        }
        // Each route brings its file's loudest sample to -1 dBFS: one gain for the whole set, which
        // the Volume knob is for. Note by note, the levels step from key to key as the other's.
        std::vector<double> sorted = db;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double overall = sorted[sorted.size() / 2];
        const auto worstCents = std::max_element(cents.begin(), cents.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
        const auto worstDb = std::max_element(db.begin(), db.end(), [&](double a, double b) {
            return std::abs(a - overall) < std::abs(b - overall);
        });
        const int centsKey = c.low + static_cast<int>(worstCents - cents.begin()), dbKey = c.low + static_cast<int>(worstDb - db.begin());
        std::printf("%-20s keys %d..%d: pitch within %+.2f cents (key %d); overall level %+.2f dB, each note within "
                    "%+.2f dB of that (key %d)\n", c.sfz, c.low, c.high, *worstCents, centsKey, overall,
                    *worstDb - overall, dbKey);
        EXPECT_LE(std::abs(*worstCents), 1.0) << c.sfz << " key " << centsKey;
        EXPECT_LE(std::abs(*worstDb - overall), 0.5) << c.sfz << " key " << dbKey;
        EXPECT_LE(std::abs(overall), 0.6) << c.sfz;
    }
}

}  // namespace

#endif
