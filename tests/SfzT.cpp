// SFZ instruments into sound sets: the syntax and inheritance, the meaning of the opcodes, sample
// files of every kind libsndfile reads, what is left out, hostile input, and qrv-sfz2set itself.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SignalMeasures.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "host/VstHost.h"
#include "plugin/Parameters.h"
#include "tools/sfz/SfzFile.h"
#include "tools/sfz/SfzRegions.h"
#include "tools/soundset/Builder.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

// The defaults give a tenth of a second of mono, 4410 frames holding exactly 44 periods of 440 Hz.
// The tests fill it with designated initialisers, which C++ requires in declaration order, so
// moving a field can stop them from compiling.
struct Wav {
    int channels = 1;
    int rate = 44100;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::size_t frames = 4410;
    double hz = 440;
    // writeSound looks at loopStart alone: while it is negative, no loop is written, whatever
    // loopEnd says.
    int loopStart = -1, loopEnd = -1;  // the file's own loop, [start, end)
};

/// Writes a sine (the right channel at half level) through libsndfile.
void writeSound(const fs::path& path, const Wav& w)
{
    // libsndfile creates no folders, so the parent of a path such as samples/low.wav has to exist
    // before sf_open.
    fs::create_directories(path.parent_path());
    SF_INFO info{};
    info.samplerate = w.rate, info.channels = w.channels, info.format = w.format;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    // A fatal assertion in a helper returns from the helper alone; the calling test runs on and
    // fails later for want of the file. With no handle to ask, sf_strerror(nullptr) gives the
    // reason of the failed open.
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // The loop is handed over before any frames are written, because it belongs to the header,
    // which precedes the samples in the file.
    if (w.loopStart >= 0) {
        SF_INSTRUMENT instrument{};
        // The base note is 60 whatever pitch is written, so a test that checks tuning has to give
        // pitch_keycenter in its SFZ.
        instrument.basenote = 60, instrument.velocity_hi = 127, instrument.key_hi = 127;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = static_cast<unsigned>(w.loopStart);
        instrument.loops[0].end = static_cast<unsigned>(w.loopEnd);
        sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    // Samples are interleaved, one per channel in each frame. The sine starts at phase zero in
    // frame 0, so a test can work out the expected value of a frame from its index alone. With no
    // frames the buffer is empty and the file is left without sound.
    std::vector<float> x(w.frames * static_cast<std::size_t>(w.channels));
    for (std::size_t i = 0; i < w.frames; ++i)
        for (int c = 0; c < w.channels; ++c)
            x[i * static_cast<std::size_t>(w.channels) + static_cast<std::size_t>(c)] =
                static_cast<float>((c == 0 ? 0.5 : 0.25) * std::sin(2 * kPi * w.hz * static_cast<double>(i) / w.rate));
    // The count is in frames, not single values: a stereo file of 4410 frames takes 8820 floats
    // from x.
    sf_writef_float(file, x.data(), static_cast<sf_count_t>(w.frames));
    // Closing completes the header and flushes the data, so the file can be opened by the
    // converter as soon as this returns.
    sf_close(file);
}

// GoogleTest builds a new fixture for each test, so every test works in a dir_ of its own, and
// file names such as kit.sfz can recur between tests. Sounds come from writeSound, SFZ text from
// write, and convert runs the two library steps on the result.
class Sfz : public testing::Test {
protected:
    // Creates missing parent folders, so a name may carry one, as parts/upper.sfz does, and
    // returns the full path for convert.
    fs::path write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        test::writeFile(path, text);
        return path;
    }
    /// Reads and converts the instrument; the error when either fails.
    bool convert(const fs::path& path, sfz::Conversion& out, std::string& error, bool strict = false)
    {
        sfz::Instrument instrument;
        sfz::ConvertOptions options;
        options.strict = strict;
        // The && keeps an instrument that failed to read from being converted, so error comes from
        // the step that failed. Strictness reaches the conversion alone; reading is the same
        // either way.
        return sfz::readInstrument(path.string(), instrument, error) && sfz::convertInstrument(instrument, options, out, error);
    }
    test::TempDir dir_;
};

// One instrument carries all the syntax, and the four regions that come out show which header each
// value came from. A nearer header replaces an inherited value instead of adding to it, and a new
// group or master drops what the one before it had set.
TEST_F(Sfz, HeadersInheritDefinesAndIncludesApplyAndSamplesResolveWithEitherSlash)
{
    writeSound(dir_ / "samples/low.wav", {});
    writeSound(dir_ / "samples/high.wav", {});
    // The include uses $TOP, defined in kit.sfz, and its sample is found through that file's
    // default_path: the expected path is samples/high.wav, not one below parts.
    write("parts/upper.sfz", "<region> sample=high.wav key=$TOP // the group's volume, the master's tune\n");
    // The region in the first line's comment must not count, and pan=10 follows a block comment
    // that spans two lines. The last region steps out of default_path with ../ and back in, which
    // has to come out as plain samples/high.wav.
    const fs::path main = write("kit.sfz", R"(// a comment <region> sample=nothing.wav
#define $TOP 72
#define $LAYER 100
<control> default_path=samples\ note_offset=1
<global> volume=-6 /* a block
   comment */ pan=10
<master> tune=10
<group> lokey=c3 hikey=e3 pitch_keycenter=48 lovel=1 hivel=$LAYER
<region> sample=low.wav
<region> sample=low.wav tune=-20 lovel=101 hivel=127 volume=-12 amplitude=50
<group> transpose=2
#include "parts/upper.sfz"
<master>
<region> sample=../samples/high.wav lokey=100 hikey=110
)");
    sfz::Conversion out;
    std::string error;
    ASSERT_TRUE(convert(main, out, error)) << error;
    ASSERT_EQ(out.regions.size(), 4u);
    // Worked through: c3..e3 is 48..52, moved by note_offset to 49..53. The second region's own
    // volume=-12 replaces the global -6, and amplitude=50 takes off another 6.02 dB. key=72 also
    // sets the root, so the third has 72 + 1 - 2 = 71. The last follows an empty master: no tune,
    // and the default root 60 becomes 61.
    struct Expected {
        int keyLow, keyHigh, velocityLow, velocityHigh, rootKey;
        double tune, gainDb;
        const char* file;
    };
    // note_offset moves every key by one; transpose 2 is a root two keys lower.
    const Expected expected[] = {
        {49, 53, 1, 100, 49, 10, -6, "samples/low.wav"},
        {49, 53, 101, 127, 49, -20, 20 * std::log10(0.5) - 12, "samples/low.wav"},
        {73, 73, 1, 127, 71, 10, -6, "samples/high.wav"},
        {101, 111, 1, 127, 61, 0, -6, "samples/high.wav"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const soundset::Region& r = out.regions[i];
        const Expected& e = expected[i];
        EXPECT_EQ(std::tie(r.keyLow, r.keyHigh, r.velocityLow, r.velocityHigh, r.rootKey),
                  std::tie(e.keyLow, e.keyHigh, e.velocityLow, e.velocityHigh, e.rootKey))
            << "region " << i;
        EXPECT_DOUBLE_EQ(r.tuneCents, e.tune) << "region " << i;
        // The gain passes through a logarithm and so gets a small tolerance; tune and pan are
        // compared as doubles without one.
        EXPECT_NEAR(r.gainDb, e.gainDb, 1e-9) << "region " << i;
        // Set once in the global header, pan reaches all four regions through every change of
        // master and group; 10 percent becomes 0.1.
        EXPECT_DOUBLE_EQ(r.pan, 0.1) << "region " << i;
        EXPECT_NE(r.sample.find((dir_ / e.file).lexically_normal().string()), std::string::npos) << r.sample;
    }
}

TEST_F(Sfz, KeysReadAsNumbersOrNoteNames)
{
    // Octaves count from c-1 = 0, so a name is worth 12 * (octave + 1) plus its semitone: c#4 is
    // 60 + 1 = 61 and g9 is 120 + 7 = 127. The number -1 is accepted although it lies below the
    // keyboard.
    const std::pair<const char*, int> good[] = {{"60", 60}, {"c4", 60}, {"C4", 60}, {"c#4", 61}, {"db4", 61},
                                               {"b3", 59}, {"bb3", 58}, {"c-1", 0}, {"g9", 127}, {"-1", -1}, {"0", 0}};
    for (const auto& [text, key] : good) {
        // None of the good texts means 99, so a parser that returned true without setting the
        // value would be noticed.
        int value = 99;
        EXPECT_TRUE(sfz::parseKey(text, value)) << text;
        EXPECT_EQ(value, key) << text;
    }
    // The whole text has to be a key from -1 to 127: g#9 would be 128 and c10 132, c and c# lack
    // their octave, and c4x and 60.5 have characters left over.
    for (const char* bad : {"", "128", "-2", "h4", "c", "c#", "g#9", "c10", "4c", "60.5", "c4x"}) {
        int value = 0;
        EXPECT_FALSE(sfz::parseKey(bad, value)) << bad;
    }
}

// SFZ names the last frame of a sample or loop, while a Region's loopEnd is one past it, and its
// loop counts from the first frame kept. A loop of -1, -1 means none.
TEST_F(Sfz, OffsetsEndsAndLoopsFromTheSfzOrTheSampleFile)
{
    writeSound(dir_ / "plain.wav", {});
    writeSound(dir_ / "looped.wav", {.loopStart = 1000, .loopEnd = 3000});
    struct Case {
        const char* region;
        std::size_t frames;
        std::int64_t loopStart, loopEnd;
    };
    // offset=10 end=109 keeps 109 - 10 + 1 = 100 frames. With offset=50, the loop 100..199 becomes
    // 100 - 50 = 50 to 200 - 50 = 150. Loop points switch looping on without a loop_mode,
    // loop_continuous without points loops the whole sample, and a lone loopstart takes its end
    // from the file.
    const Case cases[] = {
        {"sample=plain.wav", 4410, -1, -1},
        {"sample=plain.wav offset=10 end=109", 100, -1, -1},
        {"sample=plain.wav end=99999", 4410, -1, -1},  // an end beyond the file stops at its last frame
        {"sample=plain.wav loop_start=100 loop_end=199", 4410, 100, 200},  // loop_end is the loop's last frame
        {"sample=plain.wav offset=50 loop_mode=loop_continuous loop_start=100 loop_end=199", 4360, 50, 150},
        {"sample=plain.wav loop_mode=loop_continuous", 4410, 0, 4410},
        {"sample=looped.wav", 4410, 1000, 3000},  // the file's own loop
        {"sample=looped.wav loop_mode=no_loop", 4410, -1, -1},
        {"sample=looped.wav loop_mode=one_shot", 4410, -1, -1},
        {"sample=looped.wav loopstart=2000", 4410, 2000, 3000},
        {"sample=looped.wav direction=reverse", 4410, -1, -1},  // played backwards, once
    };
    for (const Case& c : cases) {
        sfz::Conversion out;
        std::string error;
        ASSERT_TRUE(convert(write("one.sfz", std::string("<region> ") + c.region + "\n"), out, error)) << c.region << ": " << error;
        ASSERT_EQ(out.regions.size(), 1u) << c.region;
        const soundset::Region& r = out.regions[0];
        // frames holds single values, which equals the number of frames here because both files
        // are mono.
        EXPECT_EQ(r.frames.size(), c.frames) << c.region;
        EXPECT_EQ(r.loopStart, c.loopStart) << c.region;
        EXPECT_EQ(r.loopEnd, c.loopEnd) << c.region;
    }
}

TEST_F(Sfz, EveryFormatAndDepthLibsndfileWritesReadsAlike)
{
    struct Case {
        const char* name;
        int format;
        double tolerance;
    };
    // The tolerances follow the step of each format: 1/32768 is about 3e-5 for 16 bits, 1/8388608
    // about 1.2e-7 for 24 bits, and float rounds below that. Vorbis is lossy and gets 0.02.
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-4},   {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1e-6},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},    {"d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-4},
        {"e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1e-6}, {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.02},
    };
    for (const Case& c : cases) {
        // Two channels at 48000 Hz differ from the Wav defaults, so the checks below show that
        // both values come from the file.
        writeSound(dir_ / c.name, {.channels = 2, .rate = 48000, .format = c.format});
        sfz::Conversion out;
        std::string error;
        ASSERT_TRUE(convert(write("one.sfz", std::string("<region> sample=") + c.name + "\n"), out, error)) << error;
        const soundset::Region& r = out.regions.at(0);
        EXPECT_EQ(r.channels, 2) << c.name;
        EXPECT_EQ(r.sampleRate, 48000) << c.name;
        ASSERT_EQ(r.frames.size(), 2 * 4410u) << c.name;
        // Index 2 * i takes the left channel of each interleaved pair, the one written at 0.5. The
        // comparison keeps away from both ends of the file.
        double worst = 0;
        for (std::size_t i = 1000; i < 4000; ++i)
            worst = std::max(worst, std::abs(r.frames[2 * i] - 0.5 * std::sin(2 * kPi * 440 * static_cast<double>(i) / 48000)));
        EXPECT_LT(worst, c.tolerance) << c.name;
    }
}

// Eight regions go in and two come out. Opcodes are counted over all eight, those of left out
// regions included, while the notes tell why the other six were dropped.
TEST_F(Sfz, WhatTheSetCannotHoldIsCountedOnceAndPlayerChoicesKeepTheFirst)
{
    writeSound(dir_ / "a.wav", {});
    const fs::path main = write("kit.sfz", R"(
<group> ampeg_release=0.5 fil_type=hpf_2p cutoff=300 my_opcode=1
<region> sample=a.wav key=60 seq_length=2 seq_position=1
<region> sample=a.wav key=60 seq_length=2 seq_position=2
<region> sample=a.wav key=62 trigger=release
<region> sample=a.wav key=64 sw_last=24 sw_default=24
<region> sample=a.wav key=64 sw_last=25
<region> sample=*sine key=66
<region> sample=a.wav key=67 lorand=0.5 hirand=1
<region> sample=a.wav key=68 trigger=legato
<effect> type=reverb
)");
    sfz::Conversion out;
    std::string error;
    ASSERT_TRUE(convert(main, out, error)) << error;
    // sw_default=24 selects the region with sw_last=24. The region with lorand=0.5 is left out
    // like the second of the round robin, which makes the two regions that alternate in the notes.
    ASSERT_EQ(out.regions.size(), 2u);  // the first of the round robin and the default keyswitch
    EXPECT_EQ(out.regions[0].keyLow, 60);
    EXPECT_EQ(out.regions[1].keyLow, 64);
    EXPECT_EQ(out.regions[0].cutoffHz, 0.0) << "a high-pass is not baked in as a low-pass";
    // Gives 0 for an opcode that is not listed, so the check on sample below means that it does
    // not appear in the list.
    auto count = [](const std::vector<sfz::LeftOut>& list, const std::string& name) {
        for (const auto& entry : list)
            if (entry.opcode == name)
                return entry.regions;
        return 0;
    };
    EXPECT_EQ(count(out.notHeld, "ampeg_release"), 8);
    EXPECT_EQ(count(out.notHeld, "fil_type"), 8);
    // cutoff is reported together with fil_type, because without its filter the frequency has no
    // effect on the set.
    EXPECT_EQ(count(out.notHeld, "cutoff"), 8);
    EXPECT_EQ(count(out.notHeld, "seq_position"), 2);
    EXPECT_EQ(count(out.notHeld, "sw_last"), 2);
    EXPECT_EQ(count(out.unknown, "my_opcode"), 8);
    EXPECT_EQ(count(out.notHeld, "sample"), 0);
    // The notes are joined into one text so that each phrase can be searched for, and a failure
    // prints them all.
    const std::string notes = [&] {
        std::string all;
        for (const auto& note : out.notes)
            all += note + "\n";
        return all;
    }();
    for (const char* expected : {"1 region that sound at the release", "2 regions that alternate", "1 region of other keyswitch",
                                 "1 region that play a built-in sound", "1 region that sound only on a legato note"})
        EXPECT_NE(notes.find(expected), std::string::npos) << expected << " in\n" << notes;
    // Strict stops at the first unknown opcode.
    EXPECT_FALSE(convert(main, out, error, true));
    EXPECT_NE(error.find("'my_opcode' is not an SFZ opcode"), std::string::npos) << error;
}

// Each case must fail with a message containing the given text. Where file and line matter, the
// expected text begins with kit.sfz and the line number.
TEST_F(Sfz, HostileInstrumentsStopWithTheFileAndLine)
{
    writeSound(dir_ / "a.wav", {});
    // Three things with a sound file's name that hold no sound: a file without frames, a text file
    // and a folder. Each has a message of its own below.
    writeSound(dir_ / "empty.wav", {.frames = 0});
    write("text.wav", "this is not a sound\n");
    fs::create_directories(dir_ / "folder.wav");
    // Two kinds of circular include: loop1 and loop2 lead to each other, and self includes itself.
    // Reading must end with an error instead of recursing.
    write("loop1.sfz", "#include \"loop2.sfz\"\n");
    write("loop2.sfz", "<group> volume=-1\n#include \"loop1.sfz\"\n");
    write("self.sfz", "#include \"self.sfz\"\n");
    // The frame numbers follow from a.wav's 4410 frames, the last being 4409. A loop beyond the
    // end is an error, unlike end=99999 above, which is cut to the file. 1e999 overflows a double,
    // and nan would pass a plain strtod. hikey=-1 is a valid key, but it leaves the region no key
    // to sound on.
    const std::pair<std::string, const char*> cases[] = {
        {"<region> sample=a.wav lokey=abc", "kit.sfz:1: lokey=abc is no key"},
        {"<region> sample=a.wav tune=1e999", "tune=1e999 is no number"},
        {"<region> sample=a.wav volume=nan", "volume=nan is no number"},
        {"<region> sample=a.wav pitch_keycenter=300", "pitch_keycenter=300 is no key"},
        {"<region> sample=a.wav lovel=200", "lovel=200 is no number from 0 to 127"},
        {"<region> sample=a.wav offset=99999999999", "offset=99999999999 is no number"},
        {"<region> sample=a.wav offset=5000", "offset 5000 lies behind its last frame 4409"},
        {"<region> sample=a.wav loop_start=4000 loop_end=90000", "loop 4000..90000 lies outside the frames 0..4409"},
        {"<region> sample=a.wav loop_mode=sometimes", "loop_mode=sometimes is none of"},
        {"<region> sample=a.wav direction=sideways", "direction=sideways is neither forward nor reverse"},
        {"<region> sample=a.wav\n<region lokey=1", "kit.sfz:2: header '<region lokey=1' has no closing '>'"},
        {"lokey=1 <region> sample=a.wav", "opcode 'lokey' stands before any header"},
        {"<region> sample=a.wav\njust words", "kit.sfz:2: 'just words' is neither a header nor an opcode"},
        {"#define TOP 60", "#define needs a $NAME"},
        {"#include missing.sfz", "#include needs a file name in double quotes"},
        {"#include \"missing.sfz\"", "missing.sfz: no such file"},
        {"#include \"loop1.sfz\"", "leads back to a file it is included from"},
        {"#include \"self.sfz\"", "leads back"},
        {"#pragma once", "unknown directive '#pragma'"},
        {"<region> sample=gone.wav", "sample 'gone.wav' (" },
        {"<region> sample=empty.wav", "holds no sample frames"},
        {"<region> sample=text.wav", "cannot be read as a sound file"},
        {"<region> sample=folder.wav", "is not a regular file"},
        {"<region> lokey=60", "kit.sfz:1: the region names no sample"},
        {"<group> volume=-3", "the instrument has no <region>"},
        {"<region> sample=a.wav hikey=-1", "no region is left to play"},
    };
    for (const auto& [text, expected] : cases) {
        sfz::Conversion out;
        std::string error;
        EXPECT_FALSE(convert(write("kit.sfz", text + "\n"), out, error)) << text;
        EXPECT_NE(error.find(expected), std::string::npos) << text << "\n  gave: " << error;
        // A failed conversion must not hand back the regions it had finished before the error.
        EXPECT_TRUE(out.regions.empty()) << text;
    }
}

#if defined(QRV_SFZ_TOOL)

// The failing run comes first, into the same folder as the good one, so the listing at the end
// would also show anything it had left behind.
TEST_F(Sfz, TheToolWritesAWholeSetOrNothingAndChecksIt)
{
    writeSound(dir_ / "samples/c4.wav", {.frames = 22050, .hz = 261.6255653});
    // The second sample differs from the first in format, rate and channels, so a single set has
    // to bring both kinds together.
    writeSound(dir_ / "samples/a4.flac", {.channels = 2, .rate = 48000, .format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                          .frames = 24000, .hz = 440});
    // The regions meet at keys 64 and 65 and cover 0..127, hence no gaps and 2 zones. The group's
    // ampeg_release reaches both, hence the (2) in the report.
    write("good.sfz", "<group> ampeg_release=1\n<region> sample=samples\\c4.wav lokey=0 hikey=64 pitch_keycenter=c4\n"
                      "<region> sample=samples/a4.flac lokey=65 hikey=127 pitch_keycenter=a4\n");
    // The first region is good and the second lacks its sample: one missing file must stop the
    // whole set, not shorten it.
    write("bad.sfz", "<region> sample=samples\\c4.wav\n<region> sample=samples\\missing.wav\n");
    const std::string data = (dir_ / "data").string();
    // Arguments are passed as one command line, so paths and set names are put in single quotes;
    // 17-My Sitar has a space in it.
    auto run = [&](const std::string& arguments) { return test::runTool(QRV_SFZ_TOOL, arguments); };

    test::ToolRun bad = run("'" + (dir_ / "bad.sfz").string() + "' --set '17-My Sitar' --out '" + data + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("missing.wav"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(data) && !fs::is_empty(data)) << "a failed conversion leaves nothing in the data folder";

    test::ToolRun good = run("'" + (dir_ / "good.sfz").string() + "' --set '17-My Sitar' --out '" + data + "'");
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("keys 0..127, no gaps; 2 zones"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("ampeg_release (2)"), std::string::npos) << good.out;
    // The report's measured pitch: each zone in tune at its root.
    for (const char* root : {"   60      ", "   69      "}) {
        // The searched text is the root column with its padding, 11 characters wide, so the number
        // read at + 11 is the column after it. Changing the widths of the report's table means
        // changing both.
        const std::size_t at = good.out.find(root);
        ASSERT_NE(at, std::string::npos) << good.out;
        EXPECT_LE(std::abs(std::strtod(good.out.c_str() + at + 11, nullptr)), 0.15) << good.out;
    }
    const test::ToolRun check = run("--check '" + data + "'");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("17-My Sitar"), std::string::npos) << check.out;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(data))
        entries.push_back(entry.path().filename().string());
    // The set's folder must be the one entry: no temporary file may remain. With a single name,
    // the unspecified order of directory_iterator does not matter.
    EXPECT_EQ(entries, std::vector<std::string>{"17-My Sitar"});

    EXPECT_EQ(run("--help").status, 0);
    EXPECT_NE(run("--help").out.find("loop_start, loop_end"), std::string::npos);
    // The same good.sfz converted above, so status 2 answers the set name, whose number has one
    // digit. Status 1 stands for work that failed, as with the check of a folder that holds sounds
    // instead of sets.
    EXPECT_EQ(run("'" + (dir_ / "good.sfz").string() + "' --set 7-Sitar --out '" + data + "'").status, 2);
    EXPECT_EQ(run("--check '" + (dir_ / "samples").string() + "'").status, 1);
}

// Runs the whole route: sound files and SFZ text, the tool's set in a data folder, and the plugin
// playing it. Every recording is off its key in some way the SFZ corrects or is split in two, so
// an opcode that was ignored shows as a wrong pitch or zone count.
TEST_F(Sfz, ASetPlaysEveryKeyInTuneThroughThePlugin)
{
    // Sines recorded off their keys and put right by the SFZ: a3 7 cents flat at 48 kHz, tune=7;
    // a4 as a stereo pair of regions panned apart; a5 read as key 93 and transposed up an octave,
    // at 96 kHz in 24 bits. Each loops over a hundred periods (to the nearest frame), the loop in
    // the file.
    auto periodsLoop = [](double hz, int rate, std::size_t frames) {
        // Loops from about half a second in. For 440 Hz at 44100 the period is 100.227 frames:
        // period 220 starts at 22050 and period 320 at 32073 after rounding. Rounding both ends
        // changes the length by at most one frame in over 10000, less than 0.18 cents, well inside
        // the tolerance of 1 cent.
        Wav w;
        w.rate = rate, w.hz = hz, w.frames = frames;
        const double period = rate / hz;
        w.loopStart = static_cast<int>(std::lround(std::round(0.5 * hz) * period));
        w.loopEnd = static_cast<int>(std::lround((std::round(0.5 * hz) + 100) * period));
        return w;
    };
    // 7 cents below 220 Hz is about 219.11 Hz, which tune=7 brings back to a3.
    const double flat = 220.0 * std::pow(2.0, -7 / 1200.0);
    writeSound(dir_ / "low.wav", periodsLoop(flat, 48000, 96000));
    writeSound(dir_ / "mid L.wav", periodsLoop(440, 44100, 88200));
    writeSound(dir_ / "mid R.wav", periodsLoop(440, 44100, 88200));
    Wav high = periodsLoop(880, 96000, 192000);
    high.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    writeSound(dir_ / "high.wav", high);
    // The empty group before the last region clears the keys and root of the stereo pair. 880 Hz
    // is key 81, which is what pitch_keycenter=93 with transpose=12 gives: 93 - 12 = 81.
    write("kit.sfz", "<region> sample=low.wav lokey=0 hikey=59 pitch_keycenter=a3 tune=7\n"
                     "<group> lokey=60 hikey=75 pitch_keycenter=a4\n"
                     "<region> sample=mid L.wav pan=-100\n<region> sample=mid R.wav pan=100\n"
                     "<group>\n<region> sample=high.wav lokey=76 hikey=127 pitch_keycenter=93 transpose=12\n");
    const test::IsolatedSettings settings;
    const fs::path data = test::configureDataFolder(settings);
    fs::create_directories(data / "Scale");
    // The scale goes into the data folder next to the set, and both are in place before the plugin
    // is loaded.
    fs::copy_file(fs::path(QRV_SOURCE_DIR) / "resources/scales/12-Equal Temperament.txt", data / "Scale/12-Equal Temperament.txt");
    const test::ToolRun run = test::runTool(QRV_SFZ_TOOL, "'" + (dir_ / "kit.sfz").string() + "' --set 01-Sines --out '" + data.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Four regions make three zones: the two halves panned apart become one stereo zone.
    EXPECT_NE(run.out.find("3 zones"), std::string::npos) << run.out;

    // The factory bank's first program plays set 01 in equal temperament; the main string alone.
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    constexpr int kRate = 44100, kNoteFrames = kRate / 2;
    // Rate and block size are set before resume, the order in which a VST host prepares a plugin
    // for processing.
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(512);
    plugin->setOfflineRendering(true);
    plugin->resume();
    for (int index : {qrv::param::Drone, qrv::param::Sympathetic, qrv::param::FlangerOn, qrv::param::ReverberOn})
        plugin->setParameter(index, 0.0f);
    double worst = 0;
    // The range crosses both borders between zones, 59 to 60 and 75 to 76, and plays each
    // recording well above or below its root.
    for (int key = 24; key <= 108; ++key) {
        std::vector<float> left(kNoteFrames), right(kNoteFrames), quiet(4096), other(4096);
        float* outputs[] = {left.data(), right.data()};
        float* silence[] = {quiet.data(), other.data()};
        // The note-off falls on the last frame of the block, so the key is held through all that
        // is measured.
        const host::MidiMessage notes[] = {{0, {0x90, static_cast<std::uint8_t>(key), 100}, 3},
                                           {kNoteFrames - 1, {0x80, static_cast<std::uint8_t>(key), 0}, 3}};
        plugin->process(notes, kNoteFrames, outputs);
        // Renders 4096 frames into buffers nobody reads, about 93 ms, so that the released note
        // can fade before the next key is measured.
        plugin->process({}, 4096, silence);
        // Skips the first 50 ms, where the attack could shift the crossings, and the last 64
        // frames. At key 24, about 32.7 Hz, that still leaves nearly 15 periods to measure.
        const double hz = test::zeroCrossingFrequency(left, kRate / 20, kNoteFrames - 64, kRate);
        // The distance in cents, 1200 to the octave, positive when the key sounds sharp.
        const double off = 1200 * std::log2(hz / soundset::keyHz(key));
        worst = std::max(worst, std::abs(off));
        EXPECT_NEAR(off, 0.0, 1.0) << "key " << key;
    }
    std::printf("worst key %.3f cents from equal temperament\n", worst);
}

#endif

}  // namespace
