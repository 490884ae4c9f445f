// The test host against real third-party plug-ins: Debian's dpf-plugins-vst and zynaddsubfx-vst.
//
// If our host loads, asks and renders these the way they expect, then the host and the ABI header
// under it agree with plug-ins built by others. The facts below are those of the packaged versions
// (dpf-plugins-vst 1.6, zynaddsubfx-vst 3.0.6). Missing plug-ins skip their tests, except on CI,
// which installs the packages and so fails instead.
#if defined(__linux__)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "TestSupport.h"
#include "host/VstHost.h"

namespace {

constexpr const char* kVstFolder = "/usr/lib/vst";
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

bool inCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

struct ParameterFacts {
    int index;
    const char* name;
    const char* display;  // at the default value
    const char* label;
};

/// A parameter that takes any value, with its display at 0.25.
struct ContinuousFacts {
    int index;
    const char* displayAtQuarter;
};

/// A text edit of a plug-in's chunk that must survive setChunk and getChunk.
struct ChunkEdit {
    const char* from;
    const char* to;
};

struct PluginFacts {
    const char* file;  // in kVstFolder
    const char* name;
    const char* vendor;
    const char* product;
    vst::int32 uniqueID;
    vst::intptr vendorVersion;  // also the AEffect's version
    vst::int32 flags;
    vst::intptr category;
    int inputs;
    int outputs;
    int parameters;
    ParameterFacts named[2];
    ContinuousFacts continuous;
    ChunkEdit chunkEdit;  // only where the plug-in has chunks

    bool synth() const { return (flags & vst::effFlagsIsSynth) != 0; }
    bool chunks() const { return (flags & vst::effFlagsProgramChunks) != 0; }
};

void PrintTo(const PluginFacts& facts, std::ostream* out) { *out << facts.file; }

const vst::int32 kCanReplacing = vst::effFlagsCanReplacing;
const vst::int32 kEditor = vst::effFlagsHasEditor;
const vst::int32 kSynth = vst::effFlagsIsSynth;
const vst::int32 kChunks = vst::effFlagsProgramChunks;

const PluginFacts kPlugins[] = {
    {"Kars-vst.so", "Kars", "falkTX", "Kars", vst::fourCC('D', 'K', 'r', 's'), 0x010100, kCanReplacing | kSynth,
     vst::kPlugCategSynth, 0, 1, 3,
     {{0, "Sustain", "0.000000", ""}, {2, "Volume", "75.000000", "%"}},
     {1, "1.250000"},
     {}},
    {"Nekobi-vst.so", "Nekobi", "Sean Bolton, falkTX", "Nekobi", vst::fourCC('D', 'N', 'e', 'k'), 0x010100,
     kEditor | kCanReplacing | kSynth, vst::kPlugCategSynth, 0, 1, 8,
     {{0, "Waveform", "Square", ""}, {3, "VCF Resonance", "25.000000", "%"}},
     {1, "-6.000000"},
     {}},
    {"MVerb-vst.so", "MVerb", "Martin Eastwood, falkTX", "MVerb", vst::fourCC('M', 'V', 'r', 'b'), 0x010000,
     kEditor | kCanReplacing, vst::kPlugCategEffect, 2, 2, 9,
     {{0, "Damping", "50.000000", "%"}, {8, "Early/Late Mix", "50.000000", "%"}},
     {0, "25.000000"},
     {}},
    {"3BandEQ-vst.so", "3 Band EQ", "DISTRHO", "3BandEQ", vst::fourCC('D', '3', 'E', 'Q'), 0x010000,
     kEditor | kCanReplacing, vst::kPlugCategEffect, 2, 2, 6,
     {{0, "Low", "0.000000", "dB"}, {4, "Low-Mid Freq", "220.000000", "Hz"}},
     {0, "-12.000000"},
     {}},
    {"ZynAddSubFX.so", "ZynAddSubFX", "ZynAddSubFX Team", "ZynAddSubFX", vst::fourCC('Z', 'A', 'S', 'F'), 0x030006,
     kCanReplacing | kChunks | kSynth, vst::kPlugCategSynth, 0, 2, 16,
     {{0, "Slot 1", "0.000000", ""}, {15, "Slot 16", "0.000000", ""}},
     {0, "0.250000"},
     // The master volume, from its default to -10 dB (the exact value is the float's bits).
     {R"(<par_real name="volume" value="-6.66667" exact_value="0xC0D55556" />)",
      R"(<par_real name="volume" value="-10" exact_value="0xC1200000" />)"}},
};

std::vector<PluginFacts> pluginsWhere(const std::function<bool(const PluginFacts&)>& keep)
{
    std::vector<PluginFacts> out;
    std::copy_if(std::begin(kPlugins), std::end(kPlugins), std::back_inserter(out), keep);
    return out;
}

std::string testName(const testing::TestParamInfo<PluginFacts>& info)
{
    std::string name;
    for (const char* c = info.param.file; *c && *c != '-' && *c != '.'; ++c)
        name += *c;
    return name;
}

/// Aborts the test program should a plug-in hang, rather than leaving it to the runner's timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "a third-party plug-in hangs: no end after %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

using Channels = std::vector<std::vector<float>>;

Channels render(host::Plugin& plugin, std::span<const host::MidiMessage> events, int frames)
{
    Channels channels(static_cast<std::size_t>(plugin.effect()->numOutputs),
                      std::vector<float>(static_cast<std::size_t>(frames), 1.0f));  // must all be overwritten
    std::vector<float*> outputs;
    for (auto& channel : channels)
        outputs.push_back(channel.data());
    plugin.process(events, frames, outputs.data());
    return channels;
}

float peak(const std::vector<float>& samples)
{
    float most = 0.0f;
    for (float sample : samples)
        most = std::max(most, std::fabs(sample));
    return most;
}

bool allFinite(const Channels& channels)
{
    for (const auto& channel : channels)
        for (float sample : channel)
            if (!std::isfinite(sample))
                return false;
    return true;
}

/// A plug-in loaded from kVstFolder with a private HOME, where some of them keep caches.
class ThirdPartyPlugin {
protected:
    /// Finds the file, or skips the test without it (fails it on CI).
    void locate(const char* file)
    {
        path_ = std::string(kVstFolder) + "/" + file;
        if (!std::filesystem::exists(path_)) {
            if (inCI())
                FAIL() << path_ << " is missing; CI installs dpf-plugins-vst and zynaddsubfx-vst";
            GTEST_SKIP() << path_ << " is not installed (Debian packages dpf-plugins-vst, zynaddsubfx-vst)";
        }
    }

    void open(const char* file)
    {
        locate(file);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
            return;
        plugin_ = load();
        ASSERT_TRUE(plugin_);
    }

    std::unique_ptr<host::Plugin> load()
    {
        std::string error;
        auto plugin = host::Plugin::load(path_, error);
        EXPECT_TRUE(plugin) << error;
        return plugin;
    }

    void prepare(host::Plugin& plugin, int block = kBlock)
    {
        plugin.setSampleRate(kRate);
        plugin.setBlockSize(block);
        plugin.resume();
    }

    test::TempDir home_;
    test::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    test::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_ / ".config").string()};
    Watchdog watchdog_{std::chrono::seconds(120)};
    std::string path_;
    std::unique_ptr<host::Plugin> plugin_;  // last, so it goes first, while HOME still points here
};

class ThirdPartyPluginTest : public ThirdPartyPlugin, public testing::TestWithParam<PluginFacts> {
protected:
    void SetUp() override { open(GetParam().file); }
};

TEST_P(ThirdPartyPluginTest, TellsItsProperties)
{
    const PluginFacts& facts = GetParam();
    // The plug-in asked from inside its entry point already, before its effect was known.
    EXPECT_GE(plugin_->hostCallCount(vst::audioMasterVersion), 1);

    host::Properties p = plugin_->properties();
    EXPECT_EQ(p.name, facts.name);
    EXPECT_EQ(p.nameBytes, p.name.size() + 1) << "exactly the name and its zero";
    EXPECT_EQ(p.vendor, facts.vendor);
    EXPECT_EQ(p.product, facts.product);
    EXPECT_EQ(p.vendorVersion, facts.vendorVersion);
    EXPECT_EQ(p.version, facts.vendorVersion);
    EXPECT_EQ(p.vstVersion, vst::kVstVersion);
    EXPECT_EQ(p.uniqueID, facts.uniqueID);
    EXPECT_EQ(p.flags, facts.flags);
    EXPECT_EQ(p.category, facts.category);
    EXPECT_EQ(p.numInputs, facts.inputs);
    EXPECT_EQ(p.numOutputs, facts.outputs);
    EXPECT_EQ(p.numParams, facts.parameters);
    EXPECT_EQ(p.numPrograms, 1);
    EXPECT_EQ(p.initialDelay, 0);
    EXPECT_EQ(p.midiInputChannels, 0);
    EXPECT_EQ(p.midiOutputChannels, 0);

    // Synths take MIDI; the effects say they cannot.
    EXPECT_EQ(plugin_->canDo("receiveVstEvents"), facts.synth() ? 1 : -1);
    EXPECT_EQ(plugin_->canDo("receiveVstMidiEvent"), facts.synth() ? 1 : -1);
    EXPECT_EQ(plugin_->canDo(""), 0);
}

TEST_P(ThirdPartyPluginTest, NamesShowsAndReadsBackParameters)
{
    const PluginFacts& facts = GetParam();
    for (const ParameterFacts& parameter : facts.named) {
        SCOPED_TRACE(parameter.name);
        EXPECT_EQ(plugin_->parameterName(parameter.index), parameter.name);
        EXPECT_EQ(plugin_->parameterDisplay(parameter.index), parameter.display);
        EXPECT_EQ(plugin_->parameterLabel(parameter.index), parameter.label);
    }
    host::Text name = plugin_->queryText(vst::effGetParamName, facts.named[0].index);
    EXPECT_EQ(name.written, name.text.size() + 1);

    plugin_->setParameter(facts.continuous.index, 0.25f);
    EXPECT_FLOAT_EQ(plugin_->getParameter(facts.continuous.index), 0.25f);
    EXPECT_EQ(plugin_->parameterDisplay(facts.continuous.index), facts.continuous.displayAtQuarter);

    // Both ends of the range are exact for every kind of parameter, switches included.
    for (int i = 0; i < plugin_->parameterCount(); ++i)
        for (float value : {1.0f, 0.0f}) {
            plugin_->setParameter(i, value);
            EXPECT_EQ(plugin_->getParameter(i), value) << "parameter " << i;
        }
}

TEST_P(ThirdPartyPluginTest, HasOneNamedProgram)
{
    EXPECT_EQ(plugin_->programCount(), 1);
    EXPECT_EQ(plugin_->getProgram(), 0);
    EXPECT_EQ(plugin_->programName(), "Default");
    EXPECT_EQ(plugin_->programNameIndexed(0), "Default");

    plugin_->setProgram(0);
    plugin_->setProgramName("Renamed");
    EXPECT_EQ(plugin_->programName(), "Renamed");
}

TEST_P(ThirdPartyPluginTest, TurnsSilenceIntoFiniteNearSilence)
{
    prepare(*plugin_);
    // Not a multiple of the block, so the last block is a short one.
    const int frames = static_cast<int>(kRate) + 100;
    Channels out = render(*plugin_, {}, frames);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(GetParam().outputs));
    EXPECT_TRUE(allFinite(out));
    for (std::size_t c = 0; c < out.size(); ++c)
        EXPECT_LT(peak(out[c]), 1e-6f) << "output " << c;
    EXPECT_EQ(plugin_->samplePosition(), frames);
}

TEST_P(ThirdPartyPluginTest, HandsOutChunksOnlyWhenItSaysSo)
{
    EXPECT_EQ(plugin_->getChunk(false).empty(), !GetParam().chunks());
    EXPECT_EQ(plugin_->getChunk(true).empty(), !GetParam().chunks());
}

INSTANTIATE_TEST_SUITE_P(Debian, ThirdPartyPluginTest, testing::ValuesIn(kPlugins), testName);

using ThirdPartySynthTest = ThirdPartyPluginTest;

TEST_P(ThirdPartySynthTest, PlaysANote)
{
    prepare(*plugin_);
    EXPECT_GE(plugin_->hostCallCount(vst::audioMasterWantMidi), 1) << "a synth asks for MIDI when resumed";

    const int frames = static_cast<int>(kRate);
    const host::MidiMessage notes[] = {{0, {0x90, 60, 100}, 3}, {frames / 2, {0x80, 60, 0}, 3}};
    Channels out = render(*plugin_, notes, frames);
    EXPECT_TRUE(allFinite(out));
    float loudest = 0.0f;
    for (const auto& channel : out)
        loudest = std::max(loudest, peak(channel));
    EXPECT_GT(loudest, 1e-3f) << "the note is heard";
    EXPECT_LE(loudest, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Debian, ThirdPartySynthTest,
                         testing::ValuesIn(pluginsWhere([](const PluginFacts& f) { return f.synth(); })), testName);

using ThirdPartyChunkTest = ThirdPartyPluginTest;

TEST_P(ThirdPartyChunkTest, TakesBackAnEditedChunkAndAFreshInstanceRestoresIt)
{
    const ChunkEdit& edit = GetParam().chunkEdit;
    std::vector<std::uint8_t> bank = plugin_->getChunk(false);
    std::string text(bank.begin(), bank.end());
    const std::size_t at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(edit.from), edit.to);
    const std::vector<std::uint8_t> edited(text.begin(), text.end());

    EXPECT_NE(plugin_->setChunk(edited, false), 0);
    const std::vector<std::uint8_t> saved = plugin_->getChunk(false);
    const std::string savedText(saved.begin(), saved.end());
    EXPECT_NE(savedText.find(edit.to), std::string::npos);
    EXPECT_EQ(savedText.find(edit.from), std::string::npos);

    // As a DAW reopening a project: a new instance gets the saved chunk and hands the same back.
    plugin_.reset();
    plugin_ = load();
    ASSERT_TRUE(plugin_);
    EXPECT_NE(plugin_->setChunk(saved, false), 0);
    EXPECT_EQ(plugin_->getChunk(false), saved);

    // The program chunk carries the same state here.
    EXPECT_EQ(plugin_->getChunk(true), saved);

    prepare(*plugin_);
    const host::MidiMessage note[] = {{0, {0x90, 64, 100}, 3}};
    Channels out = render(*plugin_, note, static_cast<int>(kRate) / 2);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(peak(out[0]), 1e-3f) << "still plays after the restore";
}

INSTANTIATE_TEST_SUITE_P(Debian, ThirdPartyChunkTest,
                         testing::ValuesIn(pluginsWhere([](const PluginFacts& f) { return f.chunks(); })), testName);

// --- the host's own behaviour, shown with one plug-in: Kars plays each event at its exact frame ---

class HostWithKarsTest : public ThirdPartyPlugin, public testing::Test {
protected:
    void SetUp() override { open("Kars-vst.so"); }

    static int firstSound(const std::vector<float>& samples)
    {
        auto found = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
        return found == samples.end() ? -1 : static_cast<int>(found - samples.begin());
    }
};

TEST_F(HostWithKarsTest, DeliversEachEventInItsBlockAtItsFrame)
{
    struct Case {
        int block;
        int frame;
    };
    const Case cases[] = {
        {256, 1000},  // in the fourth block, 232 frames in
        {256, 768},   // on the first frame of a block
        {256, 767},   // on the last frame of a block
        {100, 0},
        {4800, 4799},  // the last frame of the run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", frame " + std::to_string(c.frame));
        plugin_.reset();
        plugin_ = load();
        ASSERT_TRUE(plugin_);
        prepare(*plugin_, c.block);
        const host::MidiMessage note[] = {{c.frame, {0x90, 60, 127}, 3}};
        Channels out = render(*plugin_, note, 4800);
        EXPECT_EQ(firstSound(out[0]), c.frame);
    }
}

TEST_F(HostWithKarsTest, SortsEventsAndSendsAFullBlockOfThem)
{
    prepare(*plugin_);
    // The most one block can carry, latest first. Kars reads them in order and would play every
    // one at the first frame were they left so. (Only notes on: a note-off for a note not sounding
    // makes Kars sound at once.)
    std::vector<host::MidiMessage> events;
    for (std::size_t i = 0; i < host::Plugin::kMaxEvents; ++i) {
        const int frame = kBlock - 1 - static_cast<int>(i % (kBlock - 1));  // kBlock - 1 down to 1
        events.push_back({frame, {0x90, static_cast<std::uint8_t>(40 + i % 40), 90}, 3});
    }
    Channels out = render(*plugin_, events, kBlock * 4);
    EXPECT_TRUE(allFinite(out));
    EXPECT_EQ(firstSound(out[0]), 1) << "the earliest note-on is at frame 1";
}

TEST_F(HostWithKarsTest, RefusesBadEventsBeforeThePluginSeesAny)
{
    const host::MidiMessage fine = {0, {0x90, 60, 100}, 3};
    struct Case {
        const char* what;
        host::MidiMessage bad;
    };
    const Case invalid[] = {
        {"before the run", {-1, {0x90, 60, 100}, 3}},
        {"just after the run", {kBlock, {0x90, 60, 100}, 3}},
        {"no bytes", {0, {0x90, 60, 100}, 0}},
        {"four bytes", {0, {0x90, 60, 100}, 4}},
    };
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.what);
        const host::MidiMessage events[] = {fine, c.bad};
        EXPECT_THROW(render(*plugin_, events, kBlock), std::invalid_argument);
    }

    std::vector<host::MidiMessage> tooMany(host::Plugin::kMaxEvents + 1, fine);
    EXPECT_THROW(render(*plugin_, tooMany, kBlock), std::length_error);

    EXPECT_FALSE(plugin_->resumed());
    EXPECT_EQ(plugin_->samplePosition(), 0.0);
}

TEST_F(HostWithKarsTest, KeepsAnsweringTheEffectAfterAMove)
{
    host::Plugin moved(std::move(*plugin_));
    plugin_.reset();  // the moved-from shell goes without closing anything
    const int asked = moved.hostCallCount(vst::audioMasterWantMidi);
    prepare(moved);
    EXPECT_EQ(moved.hostCallCount(vst::audioMasterWantMidi), asked + 1);

    const host::MidiMessage note[] = {{0, {0x90, 60, 100}, 3}};
    Channels out = render(moved, note, kBlock);
    EXPECT_GT(peak(out[0]), 1e-3f);
}

// --- load failures ---

TEST(HostLoadTest, ExplainsWhyAFileIsNoPlugin)
{
    test::TempDir dir;
    test::writeFile(dir / "text.so", "not a library\n");
    struct Case {
        std::string path;
        std::string start;
        std::string end;
    };
    const Case cases[] = {
        {(dir / "absent.so").string(), "cannot open " + (dir / "absent.so").string() + ": ", "No such file or directory"},
        {(dir / "text.so").string(), "cannot open " + (dir / "text.so").string() + ": ", ""},
        // A real library, but nothing in it makes an effect.
        {"libm.so.6", "libm.so.6 has no VSTPluginMain or main entry point", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(host::Plugin::load(c.path, error), nullptr);
        EXPECT_EQ(error.rfind(c.start, 0), 0u) << error;
        EXPECT_TRUE(error.size() >= c.end.size() && error.compare(error.size() - c.end.size(), c.end.size(), c.end) == 0)
            << error;
    }
}

// --- the command-line tool ---

#ifdef QRV_HOST_TOOL

using test::ToolRun;

ToolRun runTool(const std::string& arguments) { return test::runTool(QRV_HOST_TOOL, arguments); }

class HostToolTest : public ThirdPartyPlugin, public testing::Test {
protected:
    void SetUp() override { locate("Kars-vst.so"); }
};

TEST_F(HostToolTest, PrintsPropertiesParametersProgramsAndARendering)
{
    ToolRun run = runTool("--parameters --programs --chunk --render-note 60 --seconds 0.5 '" + path_ + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {
             "name: \"Kars\"\n",
             "vendor: \"falkTX\"\n",
             "VST version: 2400\n",
             "unique ID: 'DKrs' 0x444b7273\n",
             "category: synth (2)\n",
             "flags: 0x00000110 CanReplacing IsSynth\n",
             "programs: 1\n",
             "parameters: 3\n",
             "inputs: 0\n",
             "outputs: 1\n",
             "canDo \"receiveVstEvents\": 1\n",
             "canDo \"\": 0\n",
             "  0  \"Sustain\"  \"0.000000\"  \"\"  0\n",
             "  2  \"Volume\"  \"75.000000\"  \"%\"  0.75\n",
             "* 0  \"Default\"\n",
             "chunks declared: no\n",
             "bank chunk: 0 bytes\n",
             "rendered: 24000 frames at 48000 Hz, note 60 velocity 100\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing " << line << "in\n" << run.out;
    EXPECT_NE(run.out.find("output 0: peak -"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("-inf"), std::string::npos) << "the note is heard\n" << run.out;
}

TEST_F(HostToolTest, WritesTheRenderingAsRawFloatsOrAsWavAndFlac)
{
    const auto raw = home_ / "note.raw";
    ToolRun run = runTool("--render-note 48 --seconds 0.25 --out '" + raw.string() + "' '" + path_ + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::optional<std::string> bytes = test::readFile(raw);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 12000 * sizeof(float));  // one channel
    std::vector<float> samples(12000);
    std::memcpy(samples.data(), bytes->data(), bytes->size());
    EXPECT_GT(peak(samples), 1e-3f);

    // The same rendering through the writer qrv-render uses: float WAV as it is, FLAC at 24 bits.
    struct Case {
        const char* name;
        int format;
        double step;
    };
    for (const Case& c : {Case{"note.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0},
                          Case{"note.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608}}) {
        SCOPED_TRACE(c.name);
        const auto file = home_ / c.name;
        run = runTool("--render-note 48 --seconds 0.25 --out '" + file.string() + "' '" + path_ + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        SF_INFO info{};
        SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sound) << sf_strerror(nullptr);
        std::vector<float> read(12000);
        EXPECT_EQ(sf_readf_float(sound, read.data(), 12000), 12000);
        sf_close(sound);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, 48000);
        double worst = 0;
        for (std::size_t i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<double>(read[i]) - samples[i]));
        EXPECT_LE(worst, c.step);
    }
}

TEST(HostToolArgumentsTest, ExitsWithTwoForBadArgumentsAndOneForAFailedLoad)
{
    test::TempDir dir;
    const std::string absent = "'" + (dir / "absent.so").string() + "'";
    struct Case {
        std::string arguments;
        int status;
        const char* err;  // part of the message
    };
    const Case cases[] = {
        {"", 2, "no plug-in given"},
        {"--frobnicate " + absent, 2, "unknown option --frobnicate"},
        {"--render-note", 2, "--render-note needs a value"},
        {"--render-note 128 " + absent, 2, "0..127"},
        {"--render-note C4 " + absent, 2, "0..127"},
        {"--seconds 0 " + absent, 2, "--seconds"},
        {"--seconds -1 " + absent, 2, "--seconds"},
        {"--velocity 0 --render-note 60 " + absent, 2, "--velocity"},
        {"--out x.raw " + absent, 2, "--out needs a rendering"},
        {"--automation-log edits.txt " + absent, 2, "--automation-log needs --editor"},
        {absent + " " + absent, 2, "one plug-in only"},
        {absent, 1, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }

    ToolRun help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--parameters", "--programs", "--chunk", "--render-note", "--velocity", "--seconds", "--out",
                               "--automation-log", "exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

#endif  // QRV_HOST_TOOL

}  // namespace

#endif  // __linux__
