// The sound-set builder the converters share: regions into zones, stereo, tuning, loops, limits, the
// report, and the write of a whole set folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SignalMeasures.h"
#include "TestSupport.h"
#include "tools/samplefile/SampleFileWriter.h"
#include "tools/soundset/Builder.h"
#include "tools/soundset/SoundSet.h"

namespace {

namespace fs = std::filesystem;
// Synthesises sine recordings with known pitch, length and phase, wraps them as regions, and runs
// them through the builder to compare the zones and report with values worked out by hand. The
// helpers form a chain: a tone becomes a region, the regions become a built result, and that
// result is measured for pitch or encoded to bytes for the file checker. Every test makes its own
// regions, so they share no state and can run in any order. The last test takes a built file on to
// disk and checks what a set folder holds after successful and refused writes.
constexpr double kPi = 3.14159265358979323846;

/// A decaying sine at hz, `seconds` long at `rate`, as one channel.
std::vector<float> pluck(double hz, double rate, double seconds, double amplitude = 0.5, double phase = 0)
{
    // The length is cut to whole frames: 0.3 s at 44100 Hz gives about 13230.
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(amplitude * std::exp(-1.5 * t) * std::sin(2 * kPi * hz * t + phase));
    }
    return x;
}

// Takes the frames by value and moves them in, so a caller can pass a temporary or keep its own
// copy. Channels, pan, velocities, tuning and loop keep the defaults of Region, and a test sets
// only the ones it is about.
soundset::Region region(std::vector<float> frames, double rate, int root, int low, int high)
{
    soundset::Region r;
    r.frames = std::move(frames);
    r.sampleRate = rate;
    r.rootKey = root;
    r.keyLow = low, r.keyHigh = high;
    // The refusal test looks for this name in the error text, as in "region 1 (key 60)".
    r.name = "key " + std::to_string(root);
    // Regions made with the same root share this sample name, so a test that wants two different
    // recordings on one key has to overwrite it.
    r.sample = r.name;
    return r;
}

// What one builder run gives back. Tests assert ok, with error as the message, before they index
// the zones, since a refused build leaves the file without any.
struct Built {
    bool ok = false;
    sampletools::SampleFile file;
    soundset::BuildReport report;
    std::string error;
};

Built build(const std::vector<soundset::Region>& regions, soundset::BuildOptions options = {})
{
    Built b;
    b.ok = soundset::buildSampleFile(regions, options, b.file, b.report, b.error);
    return b;
}

// Distance of a zone's pitch from expectedHz in cents, positive when sharp. It counts zero
// crossings over frames 2205 to 22050, which is 0.05 s to 0.5 s at 44100 Hz, so the zone must be
// well over 2205 frames long for the window to hold anything.
double centsOff(const sampletools::Zone& zone, double expectedHz)
{
    const std::size_t from = 2205, to = std::min<std::size_t>(zone.samples.size(), 22050);
    return 1200 * std::log2(test::zeroCrossingFrequency(zone.samples, from, to, soundset::kOutputRate) / expectedHz);
}

// Encodes in memory and copies std::byte to uint8_t, the element type handed to the checker, so a
// file can be checked without touching the disk.
std::vector<std::uint8_t> bytesOf(const sampletools::SampleFile& file)
{
    const std::vector<std::byte> encoded = sampletools::encodeSampleFile(file);
    std::vector<std::uint8_t> bytes(encoded.size());
    std::memcpy(bytes.data(), encoded.data(), encoded.size());
    return bytes;
}

TEST(SoundSetBuilder, ZonesSoundInTuneAtTheirRootAt44100WhateverTheRecordingsRateAndTuning)
{
    // Recorded at 48 kHz 30 cents flat and corrected by +30; at 22.05 kHz in tune; one tuned a
    // semitone (and a few cents) away from its root.
    const double flat = soundset::keyHz(60) * std::pow(2.0, -30 / 1200.0);
    // The three key ranges meet without overlap and are given in rising order, so zone z can be
    // compared with region z below.
    std::vector<soundset::Region> regions{region(pluck(flat, 48000, 1.0), 48000, 60, 0, 63),
                                          region(pluck(soundset::keyHz(72), 22050, 1.0), 22050, 72, 64, 80),
                                          region(pluck(soundset::keyHz(86.07), 96000, 1.0), 96000, 86, 81, 127)};
    regions[0].tuneCents = 30;
    regions[2].tuneCents = -7;  // the recording is 7 cents sharp
    const Built b = build(regions);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.file.zones.size(), 3u);
    const int roots[] = {60, 72, 86};
    // Correcting pitch by resampling changes length too: the flat recording shrinks to about 0.983
    // s, and the one 7 cents sharp is slowed to about 1.004 s.
    const double seconds[] = {std::pow(2.0, -30 / 1200.0), 1.0, std::pow(2.0, 7 / 1200.0)};  // played faster, shorter
    for (std::size_t z = 0; z < 3; ++z) {
        const sampletools::Zone& zone = b.file.zones[z];
        EXPECT_EQ(zone.rootKey, roots[z]);
        EXPECT_NEAR(centsOff(zone, soundset::keyHz(roots[z])), 0.0, 0.1) << "zone " << z;
        EXPECT_NEAR(b.report.zones[z].measuredCents, 0.0, 0.2) << "zone " << z;
        EXPECT_NEAR(static_cast<double>(zone.samples.size()) / soundset::kOutputRate, seconds[z], 0.001) << "zone " << z;
    }
    // The report's measure reads a detuned zone as detuned: the instrument checks itself.
    std::vector<soundset::Region> detuned{region(pluck(flat, 48000, 1.0), 48000, 60, 0, 127)};
    // The same flat recording without its +30 correction must read as -30, which shows that the
    // zeros above are real measurements and not a constant.
    EXPECT_NEAR(build(detuned).report.zones[0].measuredCents, -30.0, 0.3);
}

TEST(SoundSetBuilder, StereoHalvesBecomeOneSoundAtTheirLoudnessWhetherOneRegionOrTwo)
{
    // The second right half is nearly in phase with the left. The third is half a period away, so
    // adding it would leave an amplitude of only 0.5 - 0.4 = 0.1.
    const std::vector<float> left = pluck(440, 44100, 0.5, 0.5), alike = pluck(440, 44100, 0.5, 0.4, 0.1),
                             apart = pluck(440, 44100, 0.5, 0.4, kPi);
    // Alternates left and right samples. It indexes r by the length of l, so both must be equally
    // long, as the half-second plucks here are.
    auto interleaved = [](const std::vector<float>& l, const std::vector<float>& r) {
        std::vector<float> x;
        for (std::size_t i = 0; i < l.size(); ++i)
            x.push_back(l[i]), x.push_back(r[i]);
        return x;
    };
    for (const auto* right : {&alike, &apart}) {
        soundset::Region stereo = region(interleaved(left, *right), 44100, 69, 0, 127);
        stereo.channels = 2;
        soundset::Region l = region(left, 44100, 69, 0, 127), r = region(*right, 44100, 69, 0, 127);
        // The hard pans mark the two as halves of one recording even though their sample names
        // differ.
        l.pan = -1, r.pan = 1, r.sample = "right";
        // Two regions panned apart are one recording: one zone, the same as the two-channel region.
        const Built one = build({stereo}), two = build({r, l});
        ASSERT_TRUE(one.ok && two.ok) << one.error << two.error;
        ASSERT_EQ(two.file.zones.size(), 1u);
        EXPECT_EQ(one.file.zones[0].samples, two.file.zones[0].samples);
        // Halves in opposite phase are not mixed away: the left one stands, at the pair's loudness.
        const auto& x = one.file.zones[0].samples;
        // Frame 2210 lies 22.05 periods into a 440 Hz tone, where the sine is near 0.31 of its
        // envelope, so a value close to zero would mean that the halves had cancelled.
        EXPECT_GT(std::abs(x[2210]), 0.01f);
    }
    // Without a hard pan, two regions on the same keys are layers, mixed.
    soundset::Region a = region(left, 44100, 69, 0, 127), b = region(alike, 44100, 69, 0, 127);
    // A name of its own makes this a second recording; both regions stay unpanned, so they count
    // as two layers.
    b.sample = "other";
    const Built layered = build({a, b});
    ASSERT_TRUE(layered.ok) << layered.error;
    EXPECT_EQ(layered.report.zones[0].layers, 2);
}

TEST(SoundSetBuilder, LoopsStaySeamlessAndTheFileChecksClean)
{
    // A sine looped over eight periods at 32 kHz: resampled to a whole number of output samples.
    const double hz = 500;
    std::vector<float> x(6400);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / 32000));
    soundset::Region looped = region(x, 32000, 71, 0, 127);
    // One period is 32000 / 500 = 64 frames, so 3200 is the start of period 50 and the 512 frames
    // up to 3712 are exactly eight periods. The source loop therefore has no seam of its own.
    looped.loopStart = 3200, looped.loopEnd = 3712;
    // Key 71 is about 493.9 Hz, so this is roughly -21 cents. Eight periods at that pitch last
    // about 714.3 samples at 44100 Hz, not a whole number, which is why the loop needs fitting.
    looped.tuneCents = 1200 * std::log2(soundset::keyHz(71) / hz);
    const Built b = build({looped});
    ASSERT_TRUE(b.ok) << b.error;
    const sampletools::Zone& zone = b.file.zones[0];
    ASSERT_GE(zone.loopStart, 0);
    EXPECT_TRUE(b.report.zones[0].looped);
    EXPECT_NEAR(b.report.zones[0].measuredCents, 0.0, 0.2);
    soundset::FileReport check;
    std::vector<std::string> faults;
    // The message is evaluated only when the check fails, so front() on an empty list is not
    // reached on success; it relies on a failing check having added a fault.
    EXPECT_TRUE(soundset::checkSampleFile(bytesOf(b.file), true, check, faults)) << faults.front();
    EXPECT_EQ(check.loopedZones, 1);
    EXPECT_LT(check.worstSeamRatio, 1.1);
}

TEST(SoundSetBuilder, ReportNamesTheRangeAndItsGapsAndEveryKeyIsCovered)
{
    const Built b = build({region(pluck(220, 44100, 0.3), 44100, 57, 50, 59),
                           region(pluck(440, 44100, 0.3), 44100, 69, 63, 70),
                           region(pluck(880, 44100, 0.3), 44100, 81, 80, 90)});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.report.lowestKey, 50);
    EXPECT_EQ(b.report.highestKey, 90);
    // Both ends are inclusive: the regions cover 50..59, 63..70 and 80..90, which leaves 60..62
    // and 71..79.
    const std::vector<std::pair<int, int>> gaps{{60, 62}, {71, 79}};
    EXPECT_EQ(b.report.gaps, gaps);
    // The outer zones are stretched to the ends of the keyboard in the file, while the report
    // above still gives 50 and 90, the range that was really recorded.
    EXPECT_EQ(b.file.zones.front().keyLow, 0);
    EXPECT_EQ(b.file.zones.back().keyHigh, 127);
    EXPECT_EQ(b.report.zones[1].firstKey, 63);
    // Starts far below any level expected here. Only the loudest zone has to reach the target
    // peak; the others may lie under it.
    double loudest = -200;
    for (const auto& zone : b.report.zones)
        loudest = std::max(loudest, zone.peakDb);
    EXPECT_NEAR(loudest, soundset::kPeakDb, 0.001);
}

TEST(SoundSetBuilder, WhatTheFormatCannotHoldIsRefusedWithTheRegionNamed)
{
    // One way to spoil a good region, with the part of the error text that must appear.
    struct Case {
        const char* what;
        std::function<void(std::vector<soundset::Region>&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"no frames", [](auto& r) { r[0].frames.clear(); }, "region 1 (key 60): no sample frames"},
        {"rate 0", [](auto& r) { r[0].sampleRate = 0; }, "sample rate 0"},
        {"NaN rate", [](auto& r) { r[0].sampleRate = std::nan(""); }, "sample rate"},
        {"three channels", [](auto& r) { r[0].channels = 3; }, "3 channels"},
        {"keys backwards", [](auto& r) { r[0].keyLow = 90, r[0].keyHigh = 20; }, "keys 90..20"},
        {"velocity 200", [](auto& r) { r[0].velocityHigh = 200; }, "velocities 0..200"},
        {"absurd tuning", [](auto& r) { r[0].tuneCents = 1e9; }, "beyond any key"},
        {"loop outside", [](auto& r) { r[0].loopStart = 10, r[0].loopEnd = 1 << 30; }, "loop 10..1073741824"},
        {"too far to resample", [](auto& r) { r[0].rootKey = 255, r[0].keyLow = 0, r[0].keyHigh = 0; }, "beyond 1/256..256"},
        {"too long", [](auto& r) { r[0].frames.resize(44100 * 61); }, "longer than the 60 s"},
        {"silent", [](auto& r) { std::fill(r[0].frames.begin(), r[0].frames.end(), 0.0f); }, "every region is silent"},
        {"too many zones",
         [](auto& r) {
             // Copied before the clear, which would otherwise destroy the region the loops repeat.
             const soundset::Region one = r[0];
             r.clear();
             for (int key = 0; key < 128; ++key)
                 for (int layer = 0; layer < 32; ++layer) {
                     soundset::Region z = one;
                     z.frames.resize(64);
                     z.keyLow = z.keyHigh = key;
                     // Steps of 4 give velocities 0, 4, up to 124, so the 128 keys times 32 layers
                     // make 4096 distinct zones, and the 64 frames each keep the case small.
                     z.velocityLow = z.velocityHigh = 4 * layer;
                     r.push_back(z);
                 }
         },
         "4096 zones, more than the 4024"},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so the one change made to it is the only reason for refusal.
        std::vector<soundset::Region> regions{region(pluck(261.6, 44100, 0.5), 44100, 60, 0, 127)};
        c.change(regions);
        const Built b = build(regions);
        EXPECT_FALSE(b.ok) << c.what;
        EXPECT_NE(b.error.find(c.expected), std::string::npos) << c.what << ": " << b.error;
        EXPECT_TRUE(b.file.zones.empty()) << c.what;
    }
    // With a cut, the long one is kept up to it.
    std::vector<soundset::Region> regions{region(pluck(261.6, 44100, 62), 44100, 60, 0, 127)};
    soundset::BuildOptions cut;
    // The 62 s recording is over the 60 s limit, so this build passes only if the cut is applied
    // before the length is judged.
    cut.cutSeconds = 20;
    const Built b = build(regions, cut);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_NEAR(b.report.zones[0].seconds, 20.0, 0.001);
}

TEST(SoundSetWrite, ASetAppearsWholeOrNotAtAllAndReplacesItsNamesake)
{
    test::TempDir dir;
    const std::string data = (dir / "data").string();
    const Built b = build({region(pluck(261.6, 44100, 0.5), 44100, 60, 0, 127)});
    ASSERT_TRUE(b.ok) << b.error;
    // Only pointers are held, so b must outlive each write. The second place is the Symp file, as
    // the error for the empty one shows further down.
    const std::array<const sampletools::SampleFile*, 3> files{&b.file, &b.file, &b.file};
    std::string error;
    ASSERT_TRUE(soundset::writeSet(data, "17-My Sitar", files, error)) << error;
    // Takes the checker's ordinary lines away from the test output, while its complaints still go
    // to stderr.
    std::FILE* lines = std::tmpfile();
    EXPECT_EQ(soundset::checkSets(data + "/17-My Sitar", "test", lines, stderr), 0);
    std::fclose(lines);

    // A second writing replaces the first, keeping what else its folder holds; nothing hidden
    // stays behind.
    test::writeFile(fs::path(data) / "17-My Sitar" / "notes.txt", "tuned to the temple's drone\n");
    sampletools::SampleFile empty;
    ASSERT_TRUE(soundset::writeSet(data, "17-My Sitar", files, error)) << error;
    // One that cannot be written (a file without zones, a clashing number, a bad name) leaves the
    // data folder as it was.
    EXPECT_FALSE(soundset::writeSet(data, "17-My Sitar", {&b.file, &empty, &b.file}, error));
    EXPECT_NE(error.find("Symp.QUORsnd: the file would hold no zone"), std::string::npos) << error;
    EXPECT_FALSE(soundset::writeSet(data, "17-Other", files, error));
    EXPECT_NE(error.find("already holds set 17 as '17-My Sitar'"), std::string::npos) << error;
    // In turn: one digit, number zero, a path separator, no number. The third also carries the
    // taken number 17 but must fail for its name, so the name is judged before the clash.
    for (const char* bad : {"7-Sitar", "00-Sitar", "17-a/b", "Sitar"}) {
        EXPECT_FALSE(soundset::writeSet(data, bad, files, error)) << bad;
        EXPECT_NE(error.find("is not a set folder name"), std::string::npos) << error;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data))
        names.push_back(entry.path().filename().string());
    // Compared without sorting because exactly one entry may be left; a leftover temporary folder
    // or a "17-Other" would show up here.
    EXPECT_EQ(names, std::vector<std::string>{"17-My Sitar"});
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(fs::path(data) / "17-My Sitar"))
        inside.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorting by character code puts the capitals first, so
    // notes.txt comes last.
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"Drone.QUORsnd", "MainS.QUORsnd", "Symp.QUORsnd", "notes.txt"}));
}

}  // namespace
