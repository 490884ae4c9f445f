// MIDI program changes through the entry point: the notes after a change sound the new set and scale,
// whether the set is in memory or still loading, live or offline, and offline renders repeat exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "AllocationCounter.h"
#include "FakeHost.h"
#include "SignalMeasures.h"
#include "SmfBuilder.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "dsp/NoteFrequencies.h"
#include "library/DataFolder.h"
#include "library/QUORsnd.h"
#include "platform/os/Settings.h"
#include "plugin/VstSynth.h"
#include "host/VstHost.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kKey = 69;
// Key 69 on each set: 441 Hz at the set's root key 69, 64 and 74.
const double kSetHz[] = {441.0, 441.0 * std::pow(2.0, 5.0 / 12.0), 441.0 * std::pow(2.0, -5.0 / 12.0)};
// The scale of programs 1 and 2 raises degree 9 (A, from root C) by 50 cents.
const double kRaisedA = 1.0 + 0.5 / dsp::kTuningUnit;

/// Three sine sets, a scale, and a default bank: program 0 plays set 0 in equal temperament,
/// programs 1 and 2 play sets 1 and 2 in the raised scale; every program the main string alone.
/// budgetMB, when given, is the memory setting for loaded sets.
fs::path writeLibrary(const test::IsolatedSettings& settings, std::uint32_t budgetMB = 0)
{
    const fs::path data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-A", 441.0f, 69);
    test::writeSineSet(data / "02-B", 441.0f, 64);
    test::writeSineSet(data / "03-C", 441.0f, 74);
    fs::create_directories(data / "Scale");
    test::writeFile(data / "Scale" / "90-Raised A.txt", "0\n0\n0\n0\n0\n0\n0\n0\n0\n50\n0\n0\n");
    test::writeFile(data / "Scale" / (std::string(qrv::kEqualTemperament) + ".txt"), "0\n");
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    for (int program = 0; program < qrv::kNumPrograms; ++program) {
        auto& values = bank.programs[program].values;
        for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
            values[index] = 0.0f;
        if (program == 1 || program == 2) {
            values[param::SoundSet] = static_cast<float>(program);
            qrv::setFieldText(bank.programs[program].scaleName, "90-Raised A");
        }
    }
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));
    if (budgetMB > 0) {
        os::SettingsKey key;
        key.setNumber(library::kSoundSetMemorySetting, budgetMB);
    }
    return data;
}

/// Two megabytes keep one of these sets (about 1.1 MB each): the fill keeps set 0 alone.
constexpr std::uint32_t kOneSetMB = 2;

std::unique_ptr<host::Plugin> loadPlugin(bool offline)
{
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(kBlock);
        plugin->setOfflineRendering(offline);
        plugin->resume();
    }
    return plugin;
}

host::MidiMessage midi(int frame, int status, int data1, int data2 = 0)
{
    return {frame, {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)},
            (status & 0xF0) == 0xC0 ? 2 : 3};
}

/// Frequency from the rising zero crossings in [from, to), interpolated between samples.
double frequencyOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return test::zeroCrossingFrequency(x, from, to, kRate);
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(sum / static_cast<double>(count) + 1e-30);
}

/// The note from `start` to `end` sounds at hz in every tenth of a second and never drops out.
void expectNote(const std::vector<float>& x, std::size_t start, std::size_t end, double hz, const std::string& what)
{
    constexpr std::size_t kWindow = kRate / 10;
    for (std::size_t from = start + kRate / 50; from + kWindow <= end; from += kWindow) {
        const double cents = 1200 * std::log2(frequencyOf(x, from, from + kWindow) / hz);
        EXPECT_NEAR(cents, 0.0, 1.0) << what << " at " << static_cast<double>(from) / kRate << " s";
        EXPECT_GT(rmsDb(x, from, kWindow), -20.0) << what << " at " << static_cast<double>(from) / kRate << " s";
    }
}

/// One channel of a rendering: blocks of kBlock, with the events at their frames; paced in real
/// time when live.
struct Session {
    host::Plugin& plugin;
    bool live;
    std::vector<float> left;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();

    void render(int frames, std::vector<host::MidiMessage> events = {})
    {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
        float* outputs[] = {l.data(), r.data()};
        if (!live) {
            plugin.process(events, frames, outputs);
        } else {
            for (int at = 0; at < frames; at += kBlock) {
                std::vector<host::MidiMessage> due;
                for (host::MidiMessage event : events)
                    if (event.frame >= at && event.frame < at + kBlock) {
                        event.frame -= at;
                        due.push_back(event);
                    }
                float* block[] = {l.data() + at, r.data() + at};
                plugin.process(due, std::min(kBlock, frames - at), block);
                next += std::chrono::microseconds(1000000LL * kBlock / kRate);
                std::this_thread::sleep_until(next);
            }
        }
        left.insert(left.end(), l.begin(), l.end());
    }
    std::size_t frame() const { return left.size(); }
};

// ---------------------------------------------------------------------------------------------

TEST(ProgramChange, OfflineTheNoteAtTheChangesFrameSoundsTheNewSetAndScaleCachedOrNot)
{
    std::vector<float> renders[2];
    const std::uint32_t budgets[] = {0, kOneSetMB};  // the default keeps all three sets; the other one
    for (int run = 0; run < 2; ++run) {
        test::IsolatedSettings settings;
        test::MessageRecorder messages;
        writeLibrary(settings, budgets[run]);
        auto plugin = loadPlugin(/*offline=*/true);
        ASSERT_TRUE(plugin);
        Session session{*plugin, false, {}};
        // Right from construction, a note on program 0, held across the first change.
        session.render(kRate / 2, {midi(0, 0x90, 60, 100)});
        const std::string what = budgets[run] ? "one set in memory" : "every set in memory";
        EXPECT_NEAR(1200 * std::log2(frequencyOf(session.left, kRate / 4, kRate / 2) / (441.0 * std::pow(2.0, -9.0 / 12))), 0.0,
                    1.0) << what;
        for (int program : {1, 2, 0}) {
            const std::size_t start = session.frame() + 100;
            session.render(kRate * 3 / 2, {midi(100, 0xC0, program), midi(100, 0x90, kKey, 100), midi(100 + kRate, 0x80, kKey)});
            const double hz = kSetHz[program] * (program == 0 ? 1.0 : kRaisedA);
            expectNote(session.left, start, start + kRate, hz, what + ", program " + std::to_string(program));
        }
        EXPECT_TRUE(messages.messages().empty());
        renders[run] = session.left;
    }
    EXPECT_EQ(renders[0], renders[1]) << "the same samples whatever was in memory";
}

TEST(ProgramChange, LiveACachedSetPlaysTheNoteAtItsFrameAndAnotherOneAsSoonAsItArrives)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    writeLibrary(settings, kOneSetMB);
    auto plugin = loadPlugin(/*offline=*/false);
    ASSERT_TRUE(plugin);
    Session session{*plugin, true, {}};
    session.render(kRate / 2);  // the fill has long finished

    // Set 1 is not in memory: the note waits for it, then sounds on it. The blocks go on in real
    // time until it sounds, however long a loaded machine takes to read the set (how long it took
    // is reported, not judged: speed is the benchmarks' business); it is held a second from then.
    std::size_t change = session.frame() + 100;
    session.render(kBlock, {midi(100, 0xC0, 1), midi(100, 0x90, kKey, 100)});
    std::size_t start = change;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        while (start < session.frame() && std::fabs(session.left[start]) < 1e-4f)
            ++start;
        if (start < session.frame() || std::chrono::steady_clock::now() > deadline)
            break;
        session.render(kBlock);
    }
    ASSERT_LT(start, session.frame()) << "the note never sounded";
    const double delayMs = 1000.0 * static_cast<double>(start - change) / kRate;
    ::testing::Test::RecordProperty("uncachedDelayMs", std::to_string(delayMs));
    std::printf("a note after a change to a set not in memory started %.1f ms late\n", delayMs);
    // The block asks for the set and then looks for it: a set read in between (a loaded machine
    // may stop the block there for a while) plays the note at its own frame, like a cached one;
    // otherwise the note waits for the first block that finds the set. Never from within a block.
    const std::size_t nextBlock = change + (kBlock - 100);
    EXPECT_TRUE(start == change || start >= nextBlock)
        << "the note started at frame " << start << ", neither at its own (" << change
        << ") nor from a block that found the set (" << nextBlock << " on)";
    const int held = static_cast<int>(start + kRate - session.frame());
    session.render(held + kRate / 2, {midi(held, 0x80, kKey)});
    expectNote(session.left, start, start + kRate, kSetHz[1] * kRaisedA, "set 1, after it arrived");

    // Set 0 was played until set 1 arrived, so it is still in memory: the note starts at its frame.
    change = session.frame() + 100;
    session.render(kRate * 3 / 2, {midi(100, 0xC0, 0), midi(100, 0x90, kKey, 100), midi(100 + kRate, 0x80, kKey)});
    EXPECT_LT(rmsDb(session.left, change - 200, 100), -60.0) << "silence before the change";
    EXPECT_GT(std::fabs(session.left[change + 20]), 1e-3f) << "the note starts at its own frame";
    expectNote(session.left, change, change + kRate, kSetHz[0], "set 0, in memory");
    EXPECT_TRUE(messages.messages().empty());
}

#if defined(__linux__) && defined(QRV_RENDER_TOOL)

/// The samples of a WAV file, both channels interleaved (the header holds a time stamp of its own).
std::optional<std::vector<float>> wavSamples(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
        return std::nullopt;
    return samples;
}

TEST(ProgramChange, FiveRendersOfAMidiFileWithChangesAcrossSetsAndScalesAreIdentical)
{
    test::IsolatedSettings settings;  // qrv-render reads them too, through the environment
    test::MessageRecorder messages;
    writeLibrary(settings, kOneSetMB);  // most changes find their set still loading
    // Twelve notes, each at the frame of a program change, 120 beats a minute, 480 ticks a beat.
    std::string events = test::smf::tempo(0, 500000);
    for (int k = 0; k < 12; ++k) {
        events += test::smf::message(k == 0 ? 0 : 60, {0xC0, (k * 5) % 3});
        events += test::smf::message(0, {0x90, 57 + k, 100});
        events += test::smf::message(120 + 7 * k, {0x80, 57 + k, 0});
    }
    const test::TempDir dir;
    test::writeFile(dir / "changes.mid", test::smf::file(0, 480, {test::smf::track(events)}));
    std::vector<float> first;
    for (int run = 0; run < 5; ++run) {
        const fs::path output = dir / ("render" + std::to_string(run) + ".wav");
        const test::ToolRun tool = test::runTool(QRV_RENDER_TOOL, "--quiet --tail 0.5 '" + std::string(QRV_PLUGIN_PATH) +
                                                                      "' '" + (dir / "changes.mid").string() + "' '" +
                                                                      output.string() + "'");
        ASSERT_EQ(tool.status, 0) << tool.err;
        const auto rendered = wavSamples(output);
        ASSERT_TRUE(rendered && rendered->size() > 2u * kRate);
        if (run == 0)
            first = *rendered;
        else
            EXPECT_TRUE(*rendered == first) << "run " << run << " differs";
    }
}

#endif

TEST(ProgramChange, ChangesOnTheAudioThreadWhileTheMemoryFillsAllocateNothing)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    const fs::path data = test::configureDataFolder(settings);
    // Twelve sets, one a program: the fill is still reading them while the changes come.
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    for (int set = 0; set < 12; ++set) {
        test::writeSineSet(data / ((set < 9 ? "0" : "") + std::to_string(set + 1) + "-Sine"), 220.0f + 20.0f * set, 69);
        bank.programs[set].values[param::SoundSet] = static_cast<float>(set);
    }
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));
    auto synth = test::makeSynth();
    std::thread audio([&] {
        test::EventBlock events(std::vector<vst::VstMidiEvent>(3));
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[] = {left.data(), right.data()};
        synth->processReplacing(nullptr, outputs, kBlock);  // the first block waits for program 0's set
        test::AllocationScope scope;
        for (int k = 0; k < 400; ++k) {
            events[0] = test::midiEvent(k % kBlock, 0xC0, (k * 7) % 12, 0);
            events[1] = test::midiEvent(k % kBlock, 0x90, 50 + k % 30, 100);
            events[2] = test::midiEvent((k + 200) % kBlock, 0x80, 50 + (k + 29) % 30, 0);
            synth->processEvents(events.list());
            synth->processReplacing(nullptr, outputs, kBlock);
            for (float sample : left)
                ASSERT_TRUE(std::isfinite(sample));
        }
        EXPECT_EQ(scope.count(), 0u);
    });
    audio.join();
    synth->waitForSoundSets();
    EXPECT_EQ(synth->soundSetMemory().cache().setCount(), 12);
    EXPECT_GT(synth->soundSetSwitches(), 12u);
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
