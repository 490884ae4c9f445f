// qrv-render end to end: MIDI files made here, rendered through Debian's Kars synth, read back with libsndfile.
//
// Kars (dpf-plugins-vst) is a plucked-string synth with one output that sounds from the very frame
// a note starts, so where its sound begins shows where the renderer put the note. It is deterministic:
// the same file renders to the same samples. Without the plug-in the tests that need it skip, except
// on CI, which installs it and so fails instead.
#if defined(__linux__) && defined(QRV_RENDER_TOOL)

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SmfBuilder.h"
#include "TestSupport.h"

namespace {

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";

bool inCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

using test::ToolRun;

ToolRun runTool(const std::string& arguments) { return test::runTool(QRV_RENDER_TOOL, arguments); }

// --- MIDI files ---

using test::smf::quantity;
using test::smf::tempo;

std::string event(std::uint32_t delta, int status, int data1, int data2)
{
    return test::smf::message(delta, {status, data1, data2});
}

/// A file of the given tracks' events, each closed with its end of track.
std::string midiFile(int format, int division, const std::vector<std::string>& tracks)
{
    std::vector<std::string> chunks;
    for (const std::string& t : tracks)
        chunks.push_back(test::smf::track(t));
    return test::smf::file(format, division, chunks);
}

/// Middle C from 1.000 s to 1.500 s. The conductor track goes from 120 to 60 bpm at 0.5 s, so the
/// note's times hold only when the tempo map is followed.
std::string oneNote()
{
    return midiFile(1, 480, {tempo(0, 500000) + tempo(480, 1000000), event(720, 0x90, 60, 100) + event(240, 0x80, 60, 0)});
}

// --- WAV files ---

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved

    float at(std::int64_t frame, int channel) const
    {
        return samples[static_cast<std::size_t>(frame * info.channels + channel)];
    }
    /// The first frame where any channel is not silent, or -1.
    std::int64_t firstSound() const
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return static_cast<std::int64_t>(i) / info.channels;
        return -1;
    }
    float peak() const
    {
        float peak = 0.0f;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        return peak;
    }
};

std::optional<Wav> readWav(const std::filesystem::path& path)
{
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (!file)
        return std::nullopt;
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    const sf_count_t got = sf_readf_float(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    if (got != wav.info.frames)
        return std::nullopt;
    return wav;
}

class RenderToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kKars)) {
            if (inCI())
                FAIL() << kKars << " is missing (Debian's dpf-plugins-vst)";
            GTEST_SKIP() << kKars << " is not installed (Debian's dpf-plugins-vst)";
        }
        test::writeFile(input_, oneNote());
    }

    /// Renders the MIDI file input_ with these options into output_; the WAV read back, or nullopt.
    std::optional<Wav> render(const std::string& options, ToolRun& run)
    {
        std::filesystem::remove(output_);
        run = runTool(options + " " + quoted(kKars) + " " + quoted(input_) + " " + quoted(output_));
        return run.status == 0 ? readWav(output_) : std::nullopt;
    }

    test::TempDir dir_;
    test::IsolatedSettings settings_;
    std::filesystem::path input_ = dir_ / "input.mid";
    std::filesystem::path output_ = dir_ / "output.wav";
};

// --- rendering ---

TEST_F(RenderToolTest, PutsTheNoteAtItsExactFrameWhateverTheBlocksAndTransport)
{
    struct Case {
        const char* options;
        int rate;
    };
    const Case cases[] = {
        {"", 44100},
        {"--block 37", 44100},  // the note lands inside a block, at 44100 % 37 = 32
        {"--block 4096", 44100},
        {"--block=100 --rate=48000", 48000},
        {"--rate 22050", 22050},
        {"--transport stopped", 44100},
        {"--no-time-info", 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ToolRun run;
        const std::string options = std::string(c.options) + " --tail 0.5";
        std::optional<Wav> wav = render(options, run);
        ASSERT_TRUE(wav) << run.status << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(wav->info.samplerate, c.rate);
        ASSERT_EQ(wav->info.channels, 2);
        EXPECT_EQ(wav->info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
        EXPECT_EQ(wav->info.frames, 2 * c.rate);  // the last event at 1.5 s and 0.5 s of tail
        EXPECT_NEAR(static_cast<double>(wav->firstSound()), c.rate, 1.0);
        EXPECT_GT(wav->peak(), 0.01f);
        EXPECT_LE(wav->peak(), 1.0f);
        // One output, written to both channels.
        std::int64_t different = 0;
        for (std::int64_t f = 0; f < wav->info.frames; ++f)
            different += wav->at(f, 0) != wav->at(f, 1);
        EXPECT_EQ(different, 0);
    }
}

TEST_F(RenderToolTest, TheRenderingLastsUntilTheLastEventAndTheTail)
{
    struct Case {
        const char* options;
        sf_count_t frames;
    };
    const Case cases[] = {
        {"", 66150 + 2 * 44100},  // 2 s of tail by default
        {"--tail 0.25", 66150 + 11025},
        {"--tail 0", 66151},  // the last event's frame is still rendered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ToolRun run;
        std::optional<Wav> wav = render(c.options, run);
        ASSERT_TRUE(wav) << run.err;
        EXPECT_EQ(wav->info.frames, c.frames);
    }
}

TEST_F(RenderToolTest, IntegerFormatsHoldTheFloatRenderingAtTheirDepth)
{
    ToolRun run;
    std::optional<Wav> reference = render("--tail 0.5", run);
    ASSERT_TRUE(reference) << run.err;
    struct Case {
        const char* options;
        const char* file;
        int format;
        double step;  // one quantization step
        const char* name;
    };
    const Case cases[] = {
        {"--format pcm16", "output.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768, "16-bit WAV"},
        {"--format pcm24", "output.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608, "24-bit WAV"},
        {"", "output.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608, "24-bit FLAC"},
        {"--format flac16", "output.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768, "16-bit FLAC"},
        {"--format=flac", "output.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608, "24-bit FLAC"},
        {"--format flac", "output", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608, "24-bit FLAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.file);
        output_ = dir_ / c.file;
        std::optional<Wav> wav = render(std::string("--tail 0.5 ") + c.options, run);
        ASSERT_TRUE(wav) << run.err;
        EXPECT_EQ(wav->info.format, c.format);
        ASSERT_EQ(wav->samples.size(), reference->samples.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < wav->samples.size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(wav->samples[i]) - reference->samples[i]));
        EXPECT_LE(worst, 2 * c.step);
        EXPECT_NE(run.err.find(c.name), std::string::npos) << run.err;
    }
}

TEST_F(RenderToolTest, ParametersAreSetByNameOrIndexBeforeRendering)
{
    // Kars's parameters: 0 "Sustain", 1 "Release", 2 "Volume". At volume 0 it is silent.
    for (const char* options : {"--param Volume=0", "--param '#2=0'", "--param 'volume=0'", "--param ' Volume  =0'",
                                "--param Volume=1 --param Volume=0", "--program 0 --param Volume=0"}) {
        SCOPED_TRACE(options);
        ToolRun run;
        std::optional<Wav> wav = render(options, run);
        ASSERT_TRUE(wav) << run.err;
        EXPECT_EQ(wav->peak(), 0.0f);
        EXPECT_NE(run.err.find("parameter #2 \"Volume\" = 0"), std::string::npos) << run.err;
    }
}

TEST_F(RenderToolTest, ProgramsAndParametersThePluginLacksExitWithTwo)
{
    struct Case {
        const char* options;
        const char* err;  // part of the message
    };
    const Case cases[] = {
        {"--param Volumen=0", "no parameter \"Volumen\"; close names: \"Volume\" (#2)"},
        {"--param Sus=0", "close names: \"Sustain\" (#0)"},
        {"--param Frobnication=0",
         "no parameter \"Frobnication\"; its parameters are \"Sustain\" (#0), \"Release\" (#1), \"Volume\" (#2)"},
        {"--param '#3=0.5'", "the plug-in has 3 parameters (#0..#2)"},
        {"--param Volume=1.5", "\"Volume\" (#2) takes a number 0..1"},
        {"--param Volume=2", "\"Volume\" (#2) takes a number 0..1"},  // no codes for a plug-in not ours
        {"--program 1", "--program 1: the plug-in has 1 program (0..0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ToolRun run;
        render(c.options, run);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output_));
    }
}

TEST_F(RenderToolTest, TheSummaryTellsTimesSpeedAndLevelsUnlessQuiet)
{
    ToolRun run;
    ASSERT_TRUE(render("--tail 0.5", run)) << run.err;
    for (const char* part : {"rendered: 2.000 s of audio (88200 frames at 44100 Hz, stereo, 32-bit float WAV)",
                             " s wall clock, ", " s CPU; speed: ", " audio seconds per CPU second\n", "\nleft: peak -",
                             " dBFS, RMS -", "\nright: peak -", "1 output (written to both channels)"})
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing " << part << " in\n" << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;

    ASSERT_TRUE(render("--quiet --tail 0.5", run)) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(RenderToolTest, WarnsOfSamplesBeyondFullScaleEvenWhenQuiet)
{
    std::string chord;
    for (int note = 48; note < 72; note += 2)
        chord += event(0, 0x90, note, 127);
    test::writeFile(input_, midiFile(0, 480, {chord}));
    ToolRun run;
    std::optional<Wav> wav = render("--quiet --tail 0.5", run);
    ASSERT_TRUE(wav) << run.err;
    EXPECT_GT(wav->peak(), 1.0f);  // a float file keeps them
    EXPECT_NE(run.err.find("qrv-render: warning: left: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" samples beyond full scale (peak +"), std::string::npos) << run.err;

    wav = render("--quiet --tail 0.5 --format pcm16", run);
    ASSERT_TRUE(wav) << run.err;
    EXPECT_LE(wav->peak(), 1.0f);
    EXPECT_NE(run.err.find("; clipped in the file"), std::string::npos) << run.err;
}

TEST_F(RenderToolTest, MoreEventsThanOneCallCarriesAreSplitOrMovedAFrameOn)
{
    struct Case {
        const char* name;
        int ticksApart;  // between groups of five events; at 48000 ticks a second a tick is about a frame
        const char* warning;
    };
    const Case cases[] = {
        {"all on one frame", 0, "qrv-render: warning: 476 MIDI events moved one frame later"},
        {"spread over one block", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string events;
        for (int i = 0; i < 1500; ++i) {
            const int note = 40 + (i / 2) % 40;
            const std::uint32_t delta = i % 5 == 0 && i > 0 ? c.ticksApart : 0;
            events += i % 2 == 0 ? event(delta, 0x90, note, 64) : event(delta, 0x80, note, 0);
        }
        test::writeFile(input_, midiFile(0, 24000, {events}));  // 24000 ticks a quarter at 120 bpm
        ToolRun run;
        std::optional<Wav> wav = render("--tail 0.1", run);
        ASSERT_TRUE(wav) << run.err;
        EXPECT_EQ(wav->firstSound(), 0);
        if (c.warning)
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err.find("moved"), std::string::npos) << run.err;
    }
}

TEST_F(RenderToolTest, ADataFolderLeavesTheUsersSettingsAndTheTemporaryFolderAlone)
{
    test::TempDir temporary;
    test::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    std::filesystem::create_directory(dir_ / "root");
    ToolRun run;
    ASSERT_TRUE(render("--data-folder " + quoted(dir_ / "root"), run)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(settings_.settingsFile()));
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(RenderToolTest, AnOutputThatCannotBeWrittenExitsWithOne)
{
    const auto output = dir_ / "absent" / "out.wav";
    ToolRun run = runTool(quoted(kKars) + " " + quoted(input_) + " " + quoted(output));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qrv-render: cannot write " + output.string()), std::string::npos) << run.err;
}

// --- arguments and inputs ---

TEST(RenderToolArgumentsTest, BadArgumentsExitWithTwo)
{
    test::TempDir dir;
    const std::string files = quoted(dir / "p.so") + " " + quoted(dir / "in.mid") + " " + quoted(dir / "out.wav");
    struct Case {
        std::string arguments;
        std::string err;  // part of the message
    };
    const Case cases[] = {
        {"", "a plug-in, a MIDI file and an output file are needed, 0 given"},
        {"a.so b.mid", "2 given"},
        {"a.so b.mid c.wav d.wav", "too many file names"},
        {"--frobnicate " + files, "unknown option --frobnicate"},
        {files + " --rate", "--rate needs a value"},
        {"--rate 0 " + files, "--rate wants a whole number 8000..768000, not '0'"},
        {"--rate 44.1k " + files, "--rate wants a whole number"},
        {"--block 0 " + files, "--block wants a whole number 1..65536"},
        {"--program -1 " + files, "--program wants a whole number"},
        {"--tail -1 " + files, "--tail wants seconds 0..3600, not '-1'"},
        {"--tail nan " + files, "--tail wants seconds"},
        {"--format mp3 " + files, "--format wants float, pcm16, pcm24, flac or flac16, not 'mp3'"},
        {"--format flac " + files, "24-bit FLAC does not go into " + (dir / "out.wav").string() + ", whose name asks for WAV"},
        {"--format pcm16 a.so b.mid c.flac", "16-bit WAV does not go into c.flac, whose name asks for FLAC"},
        {"--transport paused " + files, "--transport wants playing or stopped"},
        {"--param Volume " + files, "--param wants NAME=VALUE or #INDEX=VALUE"},
        {"--param =1 " + files, "--param wants NAME=VALUE"},
        {"--param Volume=x " + files, "the value must be a number, not 'x'"},
        {"--param '#x=1' " + files, "'#x' is not # and a parameter index"},
        {"--quiet=yes " + files, "--quiet takes no value"},
        {"--data-folder " + quoted(dir / "absent") + " " + files, "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: qrv-render"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }

    ToolRun help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"--rate", "--block", "--program", "--param NAME=VALUE", "--param #INDEX=VALUE", "--transport",
                             "--no-time-info", "--tail", "--data-folder", "Brelvox_Data", "--format", "pcm16", "pcm24", "flac16",
                             "--quiet", "dBFS", "exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

#if defined(QRV_PLUGIN_PATH)
TEST(RenderToolArgumentsTest, OurCodedParametersTakeTheirWholeNumbersAndNothingBeyond)
{
    test::TempDir dir;
    test::IsolatedSettings settings;
    test::writeFile(dir / "in.mid", midiFile(0, 96, {event(0, 0x90, 60, 100) + event(48, 0x80, 60, 0)}));
    const std::string files = quoted(QRV_PLUGIN_PATH) + " " + quoted(dir / "in.mid") + " " + quoted(dir / "out.wav");
    struct Case {
        const char* setting;
        const char* err;  // nullptr: accepted, and said so
    };
    const Case cases[] = {
        {"Pitch Deviation=2", nullptr},
        {"Tone Deviation=5", nullptr},
        {"Tone Deviation=6", "\"Tone Deviation\" (#26) takes a whole number 2..5 (the deviation codes"},
        {"Pitch Deviation=0.5", "takes a whole number 2..5"},
        {"MicroTuningRoot=11", nullptr},
        {"MicroTuningRoot=12", "\"MicroTuningRoot\" (#27) takes a whole number 0..11"},
        {"MicroTuningRoot=-1", "takes a whole number 0..11"},
        {"DroneSplitNote=103", nullptr},
        {"DroneSplitNote=-24", nullptr},
        {"DroneSplitNote=104", "takes a whole number -24..103"},
        {"SoundSet=98", nullptr},
        {"SoundSet=99", "\"SoundSet\" (#24) takes a whole number 0..98"},
        {"MonoType=0.5", nullptr},
        {"MonoType=2", nullptr},
        {"MonoType=1.5", "\"MonoType\" (#3) takes a number 0..1 or a whole number 0..2"},
        {"VolumeType=2", nullptr},
        {"VolumeType=3", "takes a whole number 0..2"},
        {"Volume=1", nullptr},
        {"Volume=1.01", "\"Volume\" (#13) takes a number 0..1"},
        {"Glide=-0.1", "takes a number 0..1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ToolRun run = runTool("--tail 0 --param '" + std::string(c.setting) + "' " + files);
        if (c.err) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string setting(c.setting);
            const std::string said = "\"" + setting.substr(0, setting.find('=')) + "\" = " + setting.substr(setting.find('=') + 1);
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        }
    }
}
#endif

TEST(RenderToolArgumentsTest, AMissingOrDamagedMidiFileExitsWithOneBeforeAnyPlugInLoads)
{
    test::TempDir dir;
    const std::string good = midiFile(0, 96, {event(0, 0x90, 60, 1)});
    test::writeFile(dir / "cut.mid", good.substr(0, good.size() - 2));
    test::writeFile(dir / "good.mid", good);
    const std::string absentPlugin = quoted(dir / "absent.so");
    const std::string out = quoted(dir / "out.wav");
    struct Case {
        std::string arguments;
        std::string err;
    };
    const Case cases[] = {
        {absentPlugin + " " + quoted(dir / "absent.mid") + " " + out,
         "qrv-render: " + (dir / "absent.mid").string() + ": cannot open " + (dir / "absent.mid").string() +
             ": No such file or directory\n"},
        {absentPlugin + " " + quoted(dir / "cut.mid") + " " + out,
         "qrv-render: " + (dir / "cut.mid").string() + ": byte 18: chunk of 8 bytes runs past the end of the file"},
        {absentPlugin + " " + quoted(dir / "good.mid") + " " + out,
         "qrv-render: cannot open " + (dir / "absent.so").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

}  // namespace

#endif  // __linux__ && QRV_RENDER_TOOL
