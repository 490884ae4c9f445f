// Tests of the Standard MIDI File reader on small files put together here, byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "SmfBuilder.h"
#include "TestSupport.h"
#include "host/MidiFile.h"

namespace {

// --- building files ---

using test::smf::bigEndian;
using test::smf::bytes;
using test::smf::chunk;
using test::smf::file;
using test::smf::header;
using test::smf::message;
using test::smf::quantity;
using test::smf::tempo;
using test::smf::track;

midifile::File parse(const std::string& data)
{
    return midifile::parse(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

struct Expected {
    double seconds;
    std::uint64_t tick;
    int track;
    std::vector<int> bytes;
};

void expectEvents(const midifile::File& got, const std::vector<Expected>& want)
{
    ASSERT_EQ(got.events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const midifile::Event& e = got.events[i];
        EXPECT_NEAR(e.seconds, want[i].seconds, 1e-9);
        EXPECT_EQ(e.tick, want[i].tick);
        EXPECT_EQ(e.track, want[i].track);
        ASSERT_EQ(e.size, static_cast<int>(want[i].bytes.size()));
        for (int b = 0; b < e.size; ++b)
            EXPECT_EQ(e.bytes[b], want[i].bytes[static_cast<std::size_t>(b)]) << "byte " << b;
    }
}

// --- well-formed files ---

TEST(MidiFileTest, FormatZeroGivesChannelMessagesInSecondsAtTheDefaultTempo)
{
    const std::string data = file(0, 480, {track(message(0, {0xc1, 5}) +            // program change: 1 data byte
                                                 message(0, {0x91, 60, 100}) +      //
                                                 message(240, {0xd1, 40}) +         // channel pressure: 1 data byte
                                                 message(240, {0xe1, 0x00, 0x40}) + // pitch bend
                                                 message(0, {0x81, 60, 64}))});
    const midifile::File got = parse(data);
    EXPECT_EQ(got.format, 0);
    EXPECT_EQ(got.trackCount, 1);
    EXPECT_EQ(got.ticksPerQuarter, 480);
    EXPECT_TRUE(got.warnings.empty());
    expectEvents(got, {{0.0, 0, 0, {0xc1, 5}},
                       {0.0, 0, 0, {0x91, 60, 100}},
                       {0.25, 240, 0, {0xd1, 40}},
                       {0.5, 480, 0, {0xe1, 0x00, 0x40}},
                       {0.5, 480, 0, {0x81, 60, 64}}});
    ASSERT_EQ(got.tempoMap.size(), 1u);
    EXPECT_DOUBLE_EQ(got.tempoMap[0].bpm(), 120.0);
    EXPECT_DOUBLE_EQ(got.durationSeconds, 0.5);
    EXPECT_EQ(got.events[1].kind(), 0x90);
    EXPECT_EQ(got.events[1].channel(), 1);
}

TEST(MidiFileTest, FormatOneTempoChangesOfAnyTrackTimeEveryTrack)
{
    // The conductor: 120 bpm, then 60 bpm from tick 960 (1 s). The third track brings 240 bpm at tick 1920 (3 s).
    const std::string conductor = track(tempo(0, 500000) + tempo(960, 1000000) + bytes({0x00, 0xff, 0x03, 0x01, 'c'}));
    const std::string first = track(message(480, {0x90, 60, 90}) +   // tick 480: 0.5 s
                                    message(480, {0x90, 62, 91}) +   // tick 960: 1 s, before the third track's event
                                    message(0, {0x90, 64, 92}) +     // the same tick: stays behind the one above
                                    message(1440, {0x80, 60, 0}));   // tick 2400: 3 s + 480 ticks at 240 bpm
    const std::string second = track(message(960, {0x92, 67, 93}) + tempo(960, 250000) + message(0, {0x82, 67, 0}));
    const midifile::File got = parse(file(1, 480, {conductor, first, second}));

    EXPECT_EQ(got.format, 1);
    EXPECT_EQ(got.trackCount, 3);
    expectEvents(got, {{0.5, 480, 1, {0x90, 60, 90}},
                       {1.0, 960, 1, {0x90, 62, 91}},
                       {1.0, 960, 1, {0x90, 64, 92}},
                       {1.0, 960, 2, {0x92, 67, 93}},
                       {3.0, 1920, 2, {0x82, 67, 0}},
                       {3.25, 2400, 1, {0x80, 60, 0}}});
    ASSERT_EQ(got.tempoMap.size(), 3u);
    EXPECT_EQ(got.tempoMap[1].tick, 960u);
    EXPECT_DOUBLE_EQ(got.tempoMap[1].seconds, 1.0);
    EXPECT_DOUBLE_EQ(got.tempoMap[2].seconds, 3.0);
    EXPECT_DOUBLE_EQ(got.tempoMap[2].bpm(), 240.0);
    EXPECT_DOUBLE_EQ(got.bpmAt(0.0), 120.0);
    EXPECT_DOUBLE_EQ(got.bpmAt(1.5), 60.0);
    EXPECT_DOUBLE_EQ(got.bpmAt(5.0), 240.0);
    EXPECT_DOUBLE_EQ(got.durationSeconds, 3.25);
}

TEST(MidiFileTest, TheLastTempoOfATickCountsAndATempoAtTickZeroReplacesTheDefault)
{
    const midifile::File got =
        parse(file(1, 100, {track(tempo(0, 250000) + tempo(100, 2000000) + tempo(0, 1000000)),
                            track(message(200, {0x90, 60, 1}))}));
    ASSERT_EQ(got.tempoMap.size(), 2u);
    EXPECT_DOUBLE_EQ(got.tempoMap[0].bpm(), 240.0);
    EXPECT_DOUBLE_EQ(got.tempoMap[1].bpm(), 60.0);
    ASSERT_EQ(got.events.size(), 1u);
    EXPECT_DOUBLE_EQ(got.events[0].seconds, 0.25 + 1.0);
}

TEST(MidiFileTest, RunningStatusRepeatsTheLastStatusAndVelocityZeroStaysANoteOn)
{
    const std::string events = message(0, {0x93, 60, 100}) + message(10, {62, 101}) + // running note-on
                               message(10, {60, 0}) +                                // note-on, velocity 0
                               message(0, {0xc3, 7}) + message(5, {8}) +             // running program change
                               message(5, {0xb3, 7, 99}) + message(0, {10, 64});     // running controller
    const midifile::File got = parse(file(0, 10, {track(events)}));
    EXPECT_TRUE(got.warnings.empty());
    expectEvents(got, {{0.0, 0, 0, {0x93, 60, 100}},
                       {0.5, 10, 0, {0x93, 62, 101}},
                       {1.0, 20, 0, {0x93, 60, 0}},
                       {1.0, 20, 0, {0xc3, 7}},
                       {1.25, 25, 0, {0xc3, 8}},
                       {1.5, 30, 0, {0xb3, 7, 99}},
                       {1.5, 30, 0, {0xb3, 10, 64}}});
}

TEST(MidiFileTest, SysExMessagesAreKeptWholeAtTheirTimesTheirPacketsJoined)
{
    // Track 2 sends one message in two packets (F0 … without F7, then F7 … F7), after an escape that
    // belongs to no message; track 1 one whole message, later.
    const std::string first = bytes({0x00, 0xf7, 0x02, 0xf8, 0xfa}) + bytes({0x0a, 0xf0, 0x03, 0x7f, 0x7f, 0x08}) +
                              bytes({0x0a, 0xf7, 0x03, 0x02, 0x00, 0xf7});
    const std::string second = bytes({0x28, 0xf0, 0x04, 0x7e, 0x7f, 0x09, 0xf7});
    const midifile::File got = parse(file(1, 20, {track(second), track(first)}));
    ASSERT_EQ(got.sysex.size(), 2u);
    EXPECT_EQ(got.sysex[0].bytes, (std::vector<std::uint8_t>{0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0xf7}));
    EXPECT_EQ(got.sysex[0].tick, 10u);
    EXPECT_DOUBLE_EQ(got.sysex[0].seconds, 0.25);
    EXPECT_EQ(got.sysex[0].track, 1);
    EXPECT_EQ(got.sysex[1].bytes, (std::vector<std::uint8_t>{0xf0, 0x7e, 0x7f, 0x09, 0xf7}));
    EXPECT_EQ(got.sysex[1].tick, 40u);
    EXPECT_TRUE(got.events.empty()) << "SysEx messages are not channel messages";
}

TEST(MidiFileTest, SysExAndMetaEventsBetweenNotesAreSkippedButTheirDeltaTimesCount)
{
    std::string longMeta = bytes({0x00, 0xff, 0x7f}) + quantity(200) + std::string(200, '\x42');
    const std::string events = message(0, {0x90, 60, 100}) +
                               bytes({0x05, 0xf0, 0x04, 0x7e, 0x7f, 0x09, 0xf7}) +   // SysEx, 5 ticks on
                               bytes({0x05, 0xf7, 0x02, 0xf8, 0xfa}) +               // escape, 5 ticks on
                               bytes({0x00, 0xff, 0x01, 0x04, 't', 'e', 'x', 't'}) +  // text
                               bytes({0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}) + // time signature
                               bytes({0x00, 0xff, 0x59, 0x02, 0x00, 0x00}) +           // key signature
                               longMeta +                                             // two-byte length
                               message(10, {0x80, 60, 0});
    const midifile::File got = parse(file(0, 20, {track(events)}));
    EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
    expectEvents(got, {{0.0, 0, 0, {0x90, 60, 100}}, {0.5, 20, 0, {0x80, 60, 0}}});
}

TEST(MidiFileTest, QuantitiesOfUpToFourBytesAreRead)
{
    const midifile::File got = parse(file(0, 1000, {track(bytes({0xff, 0xff, 0xff, 0x7f, 0x90, 60, 1}) +
                                                          bytes({0x81, 0x00, 0x80, 60, 0}))}));
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_EQ(got.events[0].tick, 0x0fffffffu);
    EXPECT_EQ(got.events[1].tick, 0x0fffffffu + 128u);
}

TEST(MidiFileTest, SmpteDivisionsCountTicksInFramesAndIgnoreTempo)
{
    struct Case {
        int fpsByte;  // as stored: minus the frames per second
        int ticksPerFrame;
        double framesPerSecond;
    };
    for (const Case& c : {Case{-25, 40, 25.0}, Case{-24, 10, 24.0}, Case{-30, 2, 30.0}, Case{-29, 100, 30000.0 / 1001}}) {
        SCOPED_TRACE(c.fpsByte);
        const int division = ((c.fpsByte & 0xff) << 8) | c.ticksPerFrame;
        const midifile::File got = parse(file(0, division, {track(tempo(0, 1000000) + message(1500, {0x90, 60, 1}))}));
        EXPECT_EQ(got.ticksPerQuarter, 0);
        EXPECT_EQ(got.ticksPerFrame, c.ticksPerFrame);
        EXPECT_DOUBLE_EQ(got.smpteFramesPerSecond, c.framesPerSecond);
        ASSERT_EQ(got.events.size(), 1u);
        EXPECT_DOUBLE_EQ(got.events[0].seconds, 1500.0 / (c.framesPerSecond * c.ticksPerFrame));
    }
}

TEST(MidiFileTest, FlawsAReaderCanLiveWithGiveWarningsWithTheirOffsets)
{
    const std::string note = message(0, {0x90, 60, 1});
    struct Case {
        const char* name;
        std::string data;
        const char* warning;
        std::size_t events;
    };
    const std::string noEnd = chunk("MTrk", note);
    const Case cases[] = {
        {"unknown chunk", header(0, 1, 96) + chunk("XFIH", "abc") + track(note), "byte 14: chunk \"XFIH\" skipped", 1},
        {"no end of track", header(0, 1, 96) + noEnd, "byte 26: track 1 has no end-of-track event", 1},
        {"bytes after the end of track", header(0, 1, 96) + chunk("MTrk", note + bytes({0, 0xff, 0x2f, 0, 0x90, 1})),
         "byte 30: track 1: 2 bytes after its end-of-track event ignored", 1},
        {"bytes after the last track", header(0, 1, 96) + track(note) + "xyz", "byte 30: 3 bytes after the last track",
         1},
        {"running status after a meta event", header(0, 1, 96) + track(note + bytes({0, 0xff, 0x01, 0}) + bytes({0, 62, 1})),
         "byte 31: track 1: running status used again after a meta or SysEx event", 2},
        {"running status after a SysEx event",
         header(0, 1, 96) + track(note + bytes({0, 0xf0, 0x01, 0xf7}) + bytes({0, 62, 1})),
         "byte 31: track 1: running status used again after a meta or SysEx event", 2},
        {"realtime byte", header(0, 1, 96) + track(note + bytes({0, 0xf8}) + bytes({0, 62, 1})),
         "byte 27: track 1: system message 0xF8 skipped", 2},
        {"song position", header(0, 1, 96) + track(note + bytes({0, 0xf2, 0x10, 0x20}) + message(0, {0x90, 62, 1})),
         "byte 27: track 1: system message 0xF2 skipped", 2},
        {"end of track with data", header(0, 1, 96) + chunk("MTrk", note + bytes({0, 0xff, 0x2f, 1, 0})),
         "byte 27: track 1: end-of-track event with 1 data bytes", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const midifile::File got = parse(c.data);
        ASSERT_EQ(got.warnings.size(), 1u);
        EXPECT_EQ(got.warnings[0].rfind(c.warning, 0), 0u) << got.warnings[0];
        EXPECT_EQ(got.events.size(), c.events);
    }
}

TEST(MidiFileTest, ASystemCommonMessageEndsRunningStatus)
{
    // After the song select, a data byte has no status to run on.
    const std::string data = file(0, 96, {track(message(0, {0x90, 60, 1}) + bytes({0, 0xf3, 0x01}) + bytes({0, 62, 1}))});
    EXPECT_THROW(parse(data), midifile::ParseError);
}

// --- damaged files ---

TEST(MidiFileTest, DamagedFilesAreRefusedWithTheOffsetOfTheFault)
{
    const std::string note = message(0, {0x90, 60, 1});
    const std::string good = header(0, 1, 96) + track(note);
    struct Case {
        const char* name;
        std::string data;
        std::size_t offset;
        const char* reason;  // part of it
    };
    const Case cases[] = {
        {"empty", "", 0, "does not start with \"MThd\""},
        {"another format", "RIFF" + good, 0, "does not start with \"MThd\""},
        {"header cut short", good.substr(0, 11), 4, "runs past the end of the file"},
        {"header too small", "MThd" + bigEndian(4, 4) + bytes({0, 0, 0, 1}), 4, "fewer than the 6"},
        {"format 2", header(2, 1, 96) + track(note), 8, "format 2 files (independent sequences) are not supported"},
        {"format 7", header(7, 1, 96) + track(note), 8, "unknown file format 7"},
        {"no tracks", header(1, 0, 96), 10, "no tracks"},
        {"format 0 with two tracks", header(0, 2, 96) + track(note) + track(note), 10, "format 0 file holds one track"},
        {"zero division", header(0, 1, 0) + track(note), 12, "0 ticks per quarter"},
        {"SMPTE of 23 frames", header(0, 1, (0xe9 << 8) | 4) + track(note), 12, "23 frames per second"},
        {"SMPTE of 0 ticks a frame", header(0, 1, 0xe700) + track(note), 12, "0 ticks per frame"},
        {"chunk longer than the file", good.substr(0, good.size() - 1), 18, "runs past the end of the file"},
        {"a track missing", header(1, 2, 96) + track(note), good.size(), "ends after 1 of the 2 tracks"},
        {"cut inside a chunk header", header(1, 2, 96) + track(note) + "MTr", good.size(), "inside a chunk header"},
        {"delta time of 5 bytes", header(0, 1, 96) + track(bytes({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1})), 22,
         "a delta time is a variable-length quantity longer than 4 bytes"},
        {"meta length of 5 bytes", header(0, 1, 96) + track(bytes({0, 0xff, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01})), 25,
         "longer than 4 bytes"},
        {"cut inside a delta time", header(0, 1, 96) + chunk("MTrk", note + bytes({0x81})), 27,
         "track 1 ends inside a delta time"},
        {"cut inside a note", header(0, 1, 96) + chunk("MTrk", bytes({0, 0x90, 60})), 25,
         "track 1 ends inside a channel message 0x90"},
        {"meta event past the track", header(0, 1, 96) + chunk("MTrk", bytes({0, 0xff, 0x03, 0x10, 'a'})), 26,
         "meta event 0x03 of 16 bytes runs past its end (1 bytes left)"},
        {"SysEx past the track", header(0, 1, 96) + chunk("MTrk", bytes({0, 0xf0, 0x05, 1, 2})), 25,
         "SysEx event of 5 bytes runs past its end"},
        {"data byte first", header(0, 1, 96) + track(bytes({0, 60, 1})), 23, "no running status"},
        {"status byte for data", header(0, 1, 96) + track(bytes({0, 0x90, 60, 0x80})), 25,
         "data byte expected in channel message 0x90, found 0x80"},
        {"short tempo", header(0, 1, 96) + track(bytes({0, 0xff, 0x51, 0x02, 0x07, 0xa1})), 23, "tempo event of 2 bytes"},
        {"zero tempo", header(0, 1, 96) + track(tempo(0, 0)), 23, "tempo event of 0 microseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.data);
            ADD_FAILURE() << "read without complaint";
        } catch (const midifile::ParseError& error) {
            EXPECT_EQ(error.offset(), c.offset) << error.what();
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()), "byte " + std::to_string(c.offset) + ": " + error.reason());
        }
    }
}

TEST(MidiFileTest, EveryCutOfAFileIsRefusedAndNoChangedByteCrashes)
{
    // A file using most of what the reader knows; under the sanitizers any read past the bytes shows.
    const std::string data =
        file(1, 96,
             {track(tempo(0, 600000) + bytes({0x00, 0xff, 0x03, 0x02, 'h', 'i'}) + tempo(0x81, 400000)),
              track(message(0, {0x90, 60, 100}) + message(0x3fff, {62, 0}) + bytes({0x00, 0xf0, 0x02, 0x01, 0xf7}) +
                    message(1, {0xc0, 3}) + message(2, {0xe0, 1, 2}) + bytes({0x00, 0xf7, 0x01, 0xf8}))});
    ASSERT_NO_THROW(parse(data));
    for (std::size_t size = 0; size < data.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_THROW(parse(data.substr(0, size)), midifile::ParseError);
    }
    for (std::size_t at = 0; at < data.size(); ++at)
        for (int value : {0x00, 0x01, 0x7f, 0x80, 0xf0, 0xff}) {
            std::string changed = data;
            changed[at] = static_cast<char>(value);
            try {
                parse(changed);
            } catch (const midifile::ParseError&) {
            }
        }
}

// --- files on disk ---

TEST(MidiFileTest, ReadsAFileFromDiskAndNamesAFileItCannotOpen)
{
    test::TempDir dir;
    const std::string data = file(0, 96, {track(message(96, {0x90, 60, 1}))});
    test::writeFile(dir / "one.mid", data);
    const midifile::File got = midifile::read((dir / "one.mid").string());
    ASSERT_EQ(got.events.size(), 1u);
    EXPECT_DOUBLE_EQ(got.events[0].seconds, 0.5);

    const std::string absent = (dir / "absent.mid").string();
    try {
        midifile::read(absent);
        ADD_FAILURE() << "read a file that is not there";
    } catch (const midifile::ParseError& error) {
        ADD_FAILURE() << "not a parse error: " << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot open " + absent + ": No such file or directory");
    }
    EXPECT_THROW(midifile::read(dir.path().string()), std::runtime_error);  // a folder
}

// --- the demo tunes, as abc2midi makes them ---

#ifdef QRV_SOURCE_DIR

bool inCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

TEST(MidiFileTest, TheDemoTunesConvertedByAbc2midiReadCleanly)
{
    if (std::system("command -v abc2midi >/dev/null 2>&1 && command -v csvmidi >/dev/null 2>&1") != 0) {
        if (inCI())
            FAIL() << "abc2midi or csvmidi (Debian's abcmidi and midicsv) is missing";
        GTEST_SKIP() << "abc2midi or csvmidi (Debian's abcmidi and midicsv) is not installed";
    }
    test::TempDir dir;
    const std::string command = std::string("bash '") + QRV_SOURCE_DIR + "/scripts/make-demo-midi.sh' '" +
                                dir.path().string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    struct Tune {
        const char* file;
        int format;                  // abc2midi writes one voice as format 0, several as format 1
        std::vector<double> tempos;  // bpm, in order
        double minSeconds;
        double maxSeconds;
    };
    for (const Tune& tune : {Tune{"lamplight-alap.mid", 0, {56.0, 72.0}, 40.0, 90.0},
                             Tune{"quayside-jig.mid", 1, {168.0}, 10.0, 40.0},
                             Tune{"nightfall-meend.mid", 0, {66.0}, 40.0, 90.0},
                             Tune{"rast-taqsim.mid", 0, {76.0}, 30.0, 90.0}}) {
        SCOPED_TRACE(tune.file);
        const midifile::File got = midifile::read((dir / tune.file).string());
        EXPECT_EQ(got.format, tune.format);
        EXPECT_GE(got.trackCount, tune.format == 1 ? 2 : 1);
        ASSERT_EQ(got.tempoMap.size(), tune.tempos.size());
        for (std::size_t i = 0; i < tune.tempos.size(); ++i)
            EXPECT_NEAR(got.tempoMap[i].bpm(), tune.tempos[i], 0.01);
        ASSERT_FALSE(got.events.empty());
        EXPECT_GT(got.events.back().seconds, tune.minSeconds);
        EXPECT_LT(got.events.back().seconds, tune.maxSeconds);

        // Every note that starts also stops, after it starts.
        int sounding[16][128] = {};
        for (const midifile::Event& e : got.events) {
            const bool on = e.kind() == 0x90 && e.bytes[2] > 0;
            const bool off = e.kind() == 0x80 || (e.kind() == 0x90 && e.bytes[2] == 0);
            if (on)
                ++sounding[e.channel()][e.bytes[1]];
            if (off) {
                EXPECT_GT(sounding[e.channel()][e.bytes[1]], 0) << "note " << int{e.bytes[1]} << " stops unstarted";
                --sounding[e.channel()][e.bytes[1]];
            }
        }
        for (auto& channel : sounding)
            for (int count : channel)
                EXPECT_EQ(count, 0);
    }
}

#endif  // QRV_SOURCE_DIR

}  // namespace
