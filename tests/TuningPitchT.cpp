// Scala tunings and MIDI Tuning Standard messages as a host hears them: the pitch of every key,
// measured from the plug-in's output through its entry point, against the files' own values, and
// SysEx retuning through processEvents and through qrv-render.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "SignalMeasures.h"
#include "SmfBuilder.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "dsp/NoteFrequencies.h"
#include "host/VstHost.h"
#include "plugin/VstSynth.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// The sine set, at its root key 60: every key then plays from the sample's own speed (keys more than
// 60 below a zone's root would wrap into the top of the note table), a whole number of periods a
// second. It stands a little above noteFreq[60], so every pitch is that much above the file's.
constexpr double kSetHz = 262.0;
constexpr int kSetRoot = 60;
const double kSetScale = kSetHz / static_cast<double>(dsp::noteFreq[kSetRoot]);
const double kSetA4 = 440.0 * kSetScale;  // what key 69 plays in equal temperament
constexpr double kTopHz = dsp::noteFreq[dsp::kHighestNote];  // the highest pitch the strings play

double ratioCents(double r) { return 1200.0 * std::log2(r); }

/// What each key of a tuning should sound: hz, or 0 for a key that plays nothing.
using Expected = std::vector<double>;

std::string edoScale(int steps)
{
    std::string text = std::to_string(steps) + "-EDO\n" + std::to_string(steps) + "\n";
    for (int i = 1; i <= steps; ++i)
        text += std::to_string(1200.0 * i / steps) + "\n";
    return text;
}

// Twelve-note just intonation, no mapping: degree 0 on key 60 (root C) at its equal-tempered pitch.
const double kJust[] = {1, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
const char* kJustScl = "! Just.scl\n!\nFive-limit just intonation\n12\n!\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

// A 24-tone maqam scale (quarter tones, some as just ratios) mapped from key 60, with A4 (key 69,
// degree 9) at 440 Hz.
const std::vector<double> kRastCents = {50.0, 100.0, 150.0, ratioCents(9.0 / 8), 250.0, 300.0, ratioCents(27.0 / 22),
                                        400.0, 450.0, ratioCents(4.0 / 3), 550.0, 600.0, 650.0, ratioCents(3.0 / 2),
                                        750.0, 800.0, 850.0, ratioCents(27.0 / 16), 950.0, 1000.0, ratioCents(11.0 / 6),
                                        1100.0, 1150.0, 1200.0};
std::string rastScl()
{
    std::string text = "! Rast24.scl\nRast in 24 tones, some pure\n24\n";
    const char* ratios[] = {"9/8", "27/22", "4/3", "3/2", "27/16", "11/6"};
    int ratio = 0;
    for (std::size_t i = 0; i < kRastCents.size(); ++i) {
        const bool isRatio = i == 3 || i == 6 || i == 9 || i == 13 || i == 17 || i == 20;
        text += isRatio ? std::string(ratios[ratio++]) + "\n" : std::to_string(kRastCents[i]) + "\n";
    }
    return text;
}
const char* kRastKbm = "! Rast24.kbm\n24\n0\n127\n60\n69\n440.0\n24\n"
                       "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n";

// A seven-note just scale on the white keys; the black keys play nothing. C4 at 261.6256 Hz.
const double kSeven[] = {1, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
const char* kSevenScl = "Seven white keys\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
const char* kSevenKbm = "12\n0\n127\n60\n60\n261.6255653\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

double equalHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

Expected justExpected()
{
    Expected e(128);
    for (int key = 0; key < 128; ++key) {
        const int degree = ((key - 60) % 12 + 12) % 12;
        e[static_cast<std::size_t>(key)] = equalHz(key - degree) * kJust[degree];
    }
    return e;
}

Expected rastExpected()
{
    const auto cents = [](int degree) {
        const int period = (degree >= 0 ? degree : degree - 23) / 24;
        const int within = degree - 24 * period;
        return 1200.0 * period + (within == 0 ? 0.0 : kRastCents[static_cast<std::size_t>(within - 1)]);
    };
    Expected e(128);
    for (int key = 0; key < 128; ++key)
        e[static_cast<std::size_t>(key)] = 440.0 * std::pow(2.0, (cents(key - 60) - cents(9)) / 1200.0);
    return e;
}

Expected sevenExpected()
{
    const int white[] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    Expected e(128);
    for (int key = 0; key < 128; ++key) {
        const int within = ((key - 60) % 12 + 12) % 12;
        const int octave = (key - 60 - within) / 12;
        e[static_cast<std::size_t>(key)] =
            white[within] < 0 ? 0.0 : 261.6255653 * kSeven[white[within]] * std::pow(2.0, octave);
    }
    return e;
}

Expected edoExpected(int steps, int root)
{
    Expected e(128);
    for (int key = 0; key < 128; ++key)
        e[static_cast<std::size_t>(key)] = equalHz(60 + root) * std::pow(2.0, (key - 60 - root) / static_cast<double>(steps));
    return e;
}

/// The sine set, the scales and a default bank: program p plays the main string alone in scale p.
const char* const kPrograms[] = {qrv::kEqualTemperament, "Just.scl", "Rast24.scl", "Seven.scl", "53-EDO.scl"};

fs::path writeData(const test::IsolatedSettings& settings, int edoRoot)
{
    const fs::path data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-A", static_cast<float>(kSetHz), kSetRoot);
    const fs::path scales = data / "Scale";
    fs::create_directories(scales);
    test::writeFile(scales / (std::string(qrv::kEqualTemperament) + ".txt"), "0\n");
    test::writeFile(scales / "Just.scl", kJustScl);
    test::writeFile(scales / "Rast24.scl", rastScl());
    test::writeFile(scales / "Rast24.kbm", kRastKbm);
    test::writeFile(scales / "Seven.scl", kSevenScl);
    test::writeFile(scales / "Seven.kbm", kSevenKbm);
    test::writeFile(scales / "53-EDO.scl", edoScale(53));
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    for (int program = 0; program < qrv::kNumPrograms; ++program) {
        auto& values = bank.programs[program].values;
        for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
            values[index] = 0.0f;
        if (program < static_cast<int>(std::size(kPrograms)))
            qrv::setFieldText(bank.programs[program].scaleName, kPrograms[program]);
        if (program == 4)
            values[param::MicroTuningRoot] = static_cast<float>(edoRoot);
    }
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));
    return data;
}

std::unique_ptr<host::Plugin> loadPlugin()
{
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(kBlock);
        plugin->setOfflineRendering(true);
        plugin->resume();
    }
    return plugin;
}

host::MidiMessage midi(int frame, int status, int key, int velocity)
{
    return {frame, {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}, 3};
}

/// The left channel of frames rendered with these events.
std::vector<float> render(host::Plugin& plugin, int frames, const std::vector<host::MidiMessage>& events = {})
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    float* outputs[] = {left.data(), right.data()};
    plugin.process(events, frames, outputs);
    return left;
}

double peak(const std::vector<float>& x, std::size_t from)
{
    double p = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

/// Plays every key alone and measures it: its pitch in cents from what it should sound, or that it
/// stays silent. Keys the strings cannot reach (above their top pitch) are left out; their count
/// comes back. The largest error is printed, for the record.
int expectKeys(host::Plugin& plugin, const Expected& expected, const char* what)
{
    int beyond = 0, measuredKeys = 0;
    double worst = 0.0;
    for (int key = 0; key < 128; ++key) {
        const double hz = expected[static_cast<std::size_t>(key)];
        if (hz > kTopHz) {
            ++beyond;
            continue;
        }
        // At least a quarter of a second and eight periods, after 50 ms of onset.
        const int settle = kRate / 20;
        const int window = std::max(kRate / 4, hz > 0 ? static_cast<int>(8.0 * kRate / hz) : 0);
        const std::vector<float> out = render(plugin, settle + window, {midi(0, 0x90, key, 100)});
        render(plugin, kRate / 5, {midi(0, 0x80, key, 0)});  // the release dies away
        if (hz == 0) {
            EXPECT_LT(peak(out, 0), 1e-4) << what << ": key " << key << " plays nothing";
            continue;
        }
        const double measured =
            test::zeroCrossingFrequency(out, static_cast<std::size_t>(settle), out.size(), kRate) / kSetScale;
        const double error = 1200.0 * std::log2(measured / hz);
        EXPECT_NEAR(error, 0.0, 0.1) << what << ": key " << key << " at " << hz << " Hz";
        worst = std::max(worst, std::fabs(error));
        ++measuredKeys;
    }
    std::printf("%s: %d keys measured, the largest error %.4f cents\n", what, measuredKeys, worst);
    return beyond;
}

TEST(TuningPitch, EveryKeySoundsItsScalaPitchThroughTheEntryPoint)
{
    test::IsolatedSettings settings;
    constexpr int kEdoRoot = 7;  // 53-EDO from G: degree 0 on key 67
    writeData(settings, kEdoRoot);
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    struct Case {
        int program;
        Expected expected;
        const char* what;
        int beyond;  // keys above the strings' top pitch
    };
    const Case cases[] = {
        {1, justExpected(), "12-note just intonation", 1},
        {2, rastExpected(), "24-tone maqam with its mapping", 0},
        {3, sevenExpected(), "7-note scale with unmapped keys", 1},
        {4, edoExpected(53, kEdoRoot), "53-EDO", 0},
    };
    for (const Case& c : cases) {
        plugin->setProgram(c.program);
        EXPECT_EQ(expectKeys(*plugin, c.expected, c.what), c.beyond) << c.what;
    }
}

/// The frequency of a held note over [from, to) seconds of a rendering.
double hzOf(const std::vector<float>& x, double from, double to)
{
    return test::zeroCrossingFrequency(x, static_cast<std::size_t>(from * kRate), static_cast<std::size_t>(to * kRate), kRate);
}

std::vector<std::uint8_t> singleNote(int key, double cents)
{
    const int fraction = static_cast<int>(std::lround(cents / 100.0 * 16384.0));
    return {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key),
            static_cast<std::uint8_t>(fraction >> 7), static_cast<std::uint8_t>(fraction & 0x7F), 0xF7};
}

std::vector<std::uint8_t> scaleOctave(std::uint8_t realTime, double centsOfA)
{
    std::vector<std::uint8_t> m = {0xF0, realTime, 0x7F, 0x08, 0x09, 0x03, 0x7F, 0x7F};
    for (int degree = 0; degree < 12; ++degree) {
        const int v = 8192 + (degree == 9 ? static_cast<int>(std::lround(centsOfA / 100.0 * 8192.0)) : 0);
        m.push_back(static_cast<std::uint8_t>(v >> 7));
        m.push_back(static_cast<std::uint8_t>(v & 0x7F));
    }
    m.push_back(0xF7);
    return m;
}

TEST(TuningPitch, MidiTuningStandardThroughProcessEventsHoldsUntilTheNextProgramChoice)
{
    test::IsolatedSettings settings;
    writeData(settings, 0);
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    plugin->setProgram(0);
    const auto cents = [](double hz) { return 1200.0 * std::log2(hz / kSetA4); };

    // A real-time single-note change retunes the held note from its frame on.
    const auto realTime = singleNote(69, 40.0);
    host::MidiMessage change{kRate / 2};
    change.sysex = realTime;
    const std::vector<float> held = render(*plugin, kRate, {midi(0, 0x90, 69, 100), change});
    EXPECT_NEAR(cents(hzOf(held, 0.1, 0.5)), 0.0, 0.1);
    EXPECT_NEAR(cents(hzOf(held, 0.52, 1.0)), 40.0, 0.1);

    // A non-real-time scale/octave message leaves the held note and tunes the next one.
    const auto nonRealTime = scaleOctave(0x7E, -30.0);
    host::MidiMessage later{kRate / 2};
    later.sysex = nonRealTime;
    const std::vector<float> next = render(*plugin, kRate, {later});
    EXPECT_NEAR(cents(hzOf(next, 0.05, 0.5)), 40.0, 0.1);
    EXPECT_NEAR(cents(hzOf(next, 0.52, 1.0)), 40.0, 0.1) << "the held note stays";
    render(*plugin, kRate / 5, {midi(0, 0x80, 69, 0)});
    const std::vector<float> again = render(*plugin, kRate / 2, {midi(0, 0x90, 69, 100)});
    EXPECT_NEAR(cents(hzOf(again, 0.05, 0.5)), -30.0, 0.1) << "a scale/octave message replaces the whole table";
    render(*plugin, kRate / 5, {midi(0, 0x80, 69, 0)});

    // A program chosen ends the MIDI tuning: its scale plays again.
    plugin->setProgram(0);
    const std::vector<float> chosen = render(*plugin, kRate / 2, {midi(0, 0x90, 69, 100)});
    EXPECT_NEAR(cents(hzOf(chosen, 0.05, 0.5)), 0.0, 0.1);
}

#if defined(QRV_RENDER_TOOL)

TEST(TuningPitch, QrvRenderPassesAMidiFilesSysExAtItsFrame)
{
    test::IsolatedSettings settings;
    writeData(settings, 0);
    test::TempDir dir;
    // At 120 bpm and 480 ticks a quarter: the note from 0 s, the real-time retune of A at 0.5 s.
    const auto retune = scaleOctave(0x7F, 25.0);
    std::string sysex(retune.begin() + 1, retune.end());  // a file's SysEx event holds the bytes after F0
    const std::string track = test::smf::message(0, {0x90, 69, 100}) + test::smf::quantity(480) +
                              test::smf::bytes({0xF0}) + test::smf::quantity(static_cast<std::uint32_t>(sysex.size())) +
                              sysex + test::smf::message(480, {0x80, 69, 0});
    test::writeFile(dir / "in.mid", test::smf::file(0, 480, {test::smf::track(track)}));
    const test::ToolRun run = test::runTool(QRV_RENDER_TOOL, "--quiet --tail 0 --rate 44100 '" + std::string(QRV_PLUGIN_PATH) +
                                                               "' '" + (dir / "in.mid").string() + "' '" +
                                                               (dir / "out.wav").string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = frames[i * static_cast<std::size_t>(info.channels)];
    const auto cents = [](double hz) { return 1200.0 * std::log2(hz / kSetA4); };
    EXPECT_NEAR(cents(hzOf(left, 0.1, 0.49)), 0.0, 0.1);
    EXPECT_NEAR(cents(hzOf(left, 0.51, 0.95)), 25.0, 0.1);
}

#endif

}  // namespace
