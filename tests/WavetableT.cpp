// Sample player: zone choice, loops, the dip on jumps, glide, pitch offsets, clamps and safety.
#include "engine/Wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/NoteFrequencies.h"
#include "library/QUORsnd.h"
#include "platform/os/MessageBox.h"
#include "tools/samplefile/SampleFileWriter.h"

namespace {

using dsp::noteFreq;
using engine::Wavetable;
using library::QUORsnd;
using sampletools::Zone;

constexpr double kPi = 3.14159265358979323846;

// --- fixtures -------------------------------------------------------------------------------

Zone makeZone(std::vector<float> samples, int loopStart, int loopEnd, int root = 60, int keyLow = 0,
              int keyHigh = 127, int velocityLow = 0, int velocityHigh = 127)
{
    // Loop bounds are frame indices and loopEnd is inclusive: 100 and 199 make a loop of 100
    // frames. Values that are no real range go through unchanged, since tests use 0 and -1 for a
    // zone without a loop, and -1 and 0 for a one-shot with a tail.
    Zone zone;
    zone.samples = std::move(samples);
    zone.loopStart = loopStart;
    zone.loopEnd = loopEnd;
    zone.rootKey = root;
    zone.keyLow = keyLow;
    zone.keyHigh = keyHigh;
    zone.velocityLow = velocityLow;
    zone.velocityHigh = velocityHigh;
    return zone;
}

// A flat level reads the same at any position, so a change in the output can only come from the
// gain or from another zone.
std::vector<float> constant(int frames, float value) { return std::vector<float>(frames, value); }

// data[k] = offset + k: the output of a ramp zone tells the read position.
std::vector<float> ramp(int frames, float offset = 0.0f)
{
    std::vector<float> samples(frames);
    for (int k = 0; k < frames; ++k)
        samples[k] = offset + static_cast<float>(k);
    return samples;
}

// A sine with a period of exactly `period` frames (441 Hz at 44100 Hz for a period of 100).
std::vector<float> sine(int frames, int period)
{
    // A loop over whole periods joins without a jump in phase, so tests that measure pitch have to
    // pick loop lengths that are multiples of the period.
    std::vector<float> samples(frames);
    for (int k = 0; k < frames; ++k)
        samples[k] = static_cast<float>(std::sin(2.0 * kPi * k / period));
    return samples;
}

// Zones go through the file encoder and the loader, so a voice plays what the loader makes of them
// and not the raw input. The caller must keep the returned set alive for as long as a voice uses
// it, because voices are handed a bare pointer.
std::unique_ptr<QUORsnd> loadSet(std::vector<Zone> zones)
{
    sampletools::SampleFile file;
    file.headerText = "Wavetable test set";
    file.zones = std::move(zones);
    const auto bytes = sampletools::encodeSampleFile(file);
    auto set = std::make_unique<QUORsnd>();
    // This has to stay ahead of the load. Ramp data reaches values such as 2049, far beyond the
    // usual audio range of -1 to 1.
    set->setLargestSample(1e6f);  // the ramps count frames as samples
    set->loadFromMemory(bytes, "wavetable-test");
    // An ASSERT would not compile here: it returns without a value, and this function returns a
    // pointer. A failed load is therefore reported, and the test goes on.
    EXPECT_EQ(set->lastLoadCode(), library::sampleload::ok);
    return set;
}

// Calls render() once per output sample, so it also moves the voice forward. Tests that ignore the
// result use it just to let time pass.
std::vector<float> renderSamples(Wavetable& voice, int count)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    for (float& s : out)
        s = voice.render();
    return out;
}

// Frequency of a rendered periodic signal from its upward zero crossings, each located between
// its two samples by linear interpolation, counted over the whole window.
double measureFrequency(const std::vector<float>& s, double rate)
{
    // -1 marks that no crossing has been found yet. A real crossing time can't be negative,
    // because it is an index from 0 up plus a positive fraction.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            // The fraction is the part of the step below zero: from -0.25 to 0.75 it is -0.25 /
            // -1.0 = 0.25, a quarter of the way. The divisor is never 0, since the condition above
            // makes the first sample negative and the second not.
            const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // One crossing spans no period, and first and last would be equal, so the division below would
    // have a divisor of 0.
    if (crossings < 2)
        return 0.0;
    // n crossings enclose n - 1 periods. Crossings at 10, 110 and 210 at a rate of 44100 give 2 *
    // 44100 / 200 = 441 Hz.
    return (crossings - 1) * rate / (last - first);
}

// 1200 cents make an octave and 100 a semitone, so the sign tells sharp from flat. A measured
// value of 0 gives minus infinity, which fails a tolerance check as it should.
double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

// Frames a fade of 6 ms takes at a rate: the first sample at which the gain reaches its end.
struct RecordedMessages {
    struct Message {
        std::string text, title;
    };
    std::vector<Message> messages;

    RecordedMessages() { os::setMessageHook(&RecordedMessages::record, this); }
    ~RecordedMessages() { os::setMessageHook(nullptr, nullptr); }
    // The hook holds this object's address, and the destructor clears the hook whoever set it. A
    // copy going out of scope would switch off the recording of the original.
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    // Static because the hook is a plain function pointer; the object comes back through context,
    // which the constructor set to this. The texts are copied into strings, so the caller's
    // buffers may go away after the call.
    static bool record(os::MessageKind, const char* text, const char* title, void* context)
    {
        static_cast<RecordedMessages*>(context)->messages.push_back({text, title});
        return false;
    }
};

// GoogleTest builds a new fixture for each test, so the list of messages starts empty every time,
// and the hook is in place before the test body runs.
class WavetableTest : public ::testing::Test {
protected:
    RecordedMessages messages_;  // no test pops a real message box
};

// Zone A: keys 0-63 at level 1; zone B: keys 64-127 at level 0.5; both looped, root 60.
std::unique_ptr<QUORsnd> twoLevelSet(int rootB = 60)
{
    // The two levels show in the output which zone is sounding. Key 63 is the last of zone A and
    // key 64 the first of zone B. Another rootB moves B's note index: with a root of 72, key 72
    // has index 60 instead of 72.
    return loadSet({makeZone(constant(2000, 1.0f), 100, 1899, 60, 0, 63),
                    makeZone(constant(2000, 0.5f), 100, 1899, rootB, 64, 127)});
}

// --- note table -----------------------------------------------------------------------------

TEST(NoteFrequencies, TableFollowsEqualTemperamentFromNoteZero)
{
    EXPECT_NEAR(noteFreq[0], 8.175799, 1e-5);
    EXPECT_NEAR(noteFreq[12], 16.3516, 1e-4);
    EXPECT_NEAR(noteFreq[60], 261.6256, 1e-3);
    EXPECT_NEAR(noteFreq[69], 440.0, 1e-3);
    EXPECT_NEAR(noteFreq[127], 12543.85, 0.01);
    // Tests further down build tuning factors from kTuningUnit, such as 1 + 1 / kTuningUnit, so it
    // has to be exactly this table entry.
    EXPECT_EQ(dsp::kTuningUnit, noteFreq[12]);
    for (int k = 0; k < dsp::kNoteCount; ++k) {
        // The comparison is a ratio, so the same tolerance holds for 8 Hz and for 12544 Hz. 2e-7
        // is close to the precision of a float, whose epsilon is about 1.2e-7.
        const double ideal = dsp::kNoteZeroFrequency * std::pow(dsp::kSemitoneRatio, k);
        EXPECT_NEAR(noteFreq[k] / ideal, 1.0, 2e-7) << "note " << k;
    }
}

TEST(NoteFrequencies, IndexHelpersWrapAndClamp)
{
    struct Case {
        long long index;
        int wrapped, clamped;
    };
    // Wrapping is modulo 128 with a result that is never negative: 300 - 2 * 128 = 44, and -3 +
    // 128 = 125, where the % operator alone would give -3. Clamping sends the same two to 127 and
    // 0.
    const Case cases[] = {{0, 0, 0}, {127, 127, 127}, {128, 0, 127}, {130, 2, 127},
                          {-1, 127, 0}, {-3, 125, 0}, {-128, 0, 0}, {300, 44, 127}};
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::wrapNoteIndex(c.index), c.wrapped) << c.index;
        EXPECT_EQ(dsp::clampNoteIndex(c.index), c.clamped) << c.index;
    }
}

// --- zone choice ----------------------------------------------------------------------------

TEST_F(WavetableTest, ZoneChosenByKeyAndVelocityLastMatchWins)
{
    // Zone 3 lies wholly inside zone 2 in keys and velocities, so key 75 at velocity 100 matches
    // both. The zone later in the list has to win.
    auto set = loadSet({
        makeZone(constant(200, 0.1f), 10, 150, 48, 0, 59, 0, 127),     // 0: low keys
        makeZone(constant(200, 0.2f), 10, 150, 60, 60, 127, 0, 63),    // 1: high keys, soft
        makeZone(constant(200, 0.3f), 10, 150, 60, 60, 127, 64, 127),  // 2: high keys, loud
        makeZone(constant(200, 0.4f), 10, 150, 72, 72, 83, 64, 127),   // 3: inside 2, later
    });
    struct Case {
        int key, velocity, zone;
    };
    // The cases sit on both sides of each border: keys 59 and 60, 71 and 72, 83 and 84, and
    // velocities 63 and 64. Key 75 at velocity 50 falls to zone 1, because zone 3 starts at
    // velocity 64.
    const Case cases[] = {
        {40, 100, 0}, {59, 0, 0}, {60, 10, 1}, {60, 63, 1}, {60, 64, 2}, {127, 127, 2},
        {75, 100, 3}, {72, 64, 3}, {83, 127, 3}, {84, 64, 2}, {71, 64, 2}, {75, 50, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " velocity " << c.velocity);
        // Each case needs a voice of its own. On a voice that is already sounding, a trigger that
        // isn't immediate would stay pending until render(), and the checks below would see the
        // old zone.
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, c.key, c.velocity, false);  // a first trigger applies at once
        EXPECT_EQ(voice.zone(), c.zone);
        EXPECT_EQ(voice.note(), c.key);
        // The index counts from the zone's root, which is placed at 60. Key 40 with root 48 gives
        // 52, and key 75 with root 72 gives 63.
        EXPECT_EQ(voice.noteIndex(), c.key - set->chunk(c.zone).rootKey + 60);
        EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    }
}

TEST_F(WavetableTest, SingleZoneAnswersEveryKeyAndVelocity)
{
    // The zone covers keys 60 to 61 at velocities 50 to 51, and the loop triggers at velocity 127,
    // so no case lies within its ranges. They don't count when there is no other zone to choose.
    auto set = loadSet({makeZone(constant(200, 0.5f), 10, 150, 60, 60, 61, 50, 51)});
    for (int key : {0, 30, 60, 127}) {
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, key, 127, false);
        EXPECT_EQ(voice.zone(), 0);
        EXPECT_EQ(voice.note(), key);
        EXPECT_NEAR(voice.render(), 0.5f, 1e-6f);
    }
}

TEST_F(WavetableTest, KeyThatNoZoneAnswersRequestsNoChange)
{
    // Two zones are needed here, as a lone zone would answer any key. Key 30 lies below both of
    // them.
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450, 60, 60, 66),
                        makeZone(constant(500, 0.5f), 10, 450, 72, 67, 72)});
    struct Case {
        bool glideOn, restart, immediate;
        int expectedNote;  // 30 when the change is applied within the current zone
    };
    // Legato with glide on stays in the current zone without a search, so key 30 is accepted
    // there, immediate or not. The other rows search for a zone, find none and leave note 62
    // sounding. The last row shows that a restart searches even with glide on.
    const Case cases[] = {
        {false, false, true, 62}, {false, true, true, 62}, {false, false, false, 62},
        {false, true, false, 62}, {true, false, false, 30}, {true, false, true, 30},
        {true, true, true, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "glideOn " << c.glideOn << " restart " << c.restart
                                        << " immediate " << c.immediate);
        Wavetable voice(set.get());
        voice.attach();
        voice.setGlideTime(c.glideOn ? 0.05f : 0.0f, c.glideOn);
        voice.trigger(true, 62, 100, false);
        ASSERT_EQ(voice.zone(), 0);
        // The voice has to be sounding before the second trigger, because the first trigger after
        // attach() is applied without a dip and would hide one.
        renderSamples(voice, 10);
        voice.trigger(c.restart, 30, 100, c.immediate);
        // A full dip takes 265 samples down and 265 up at this rate, 530 in all, so 600 samples
        // would show all of it.
        const auto out = renderSamples(voice, 600);
        EXPECT_EQ(voice.zone(), 0);
        EXPECT_EQ(voice.note(), c.expectedNote);
        EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
        for (float s : out)
            ASSERT_NEAR(s, 1.0f, 1e-6f) << "no dip for a request that is not applied";
    }
}

// --- loops and ends -------------------------------------------------------------------------

TEST_F(WavetableTest, LoopWrapsPositionsAtLoopEndBackByLoopLength)
{
    struct Case {
        float rate;
        int note;
        int loopStart, loopEnd;
    };
    const Case cases[] = {
        {88200.0f, 60, 100, 199},  // increment 0.5: position 199.5 wraps to 99.5
        {44100.0f, 60, 100, 199}, {44100.0f, 61, 100, 199}, {44100.0f, 67, 100, 199},
        {48000.0f, 72, 100, 199}, {44100.0f, 79, 100, 199}, {44100.0f, 64, 0, 99},
        {44100.0f, 70, 250, 399},  // loop end at the zone's last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " note " << c.note << " loop "
                                        << c.loopStart << ".." << c.loopEnd);
        auto set = loadSet({makeZone(ramp(400), c.loopStart, c.loopEnd)});
        Wavetable voice(set.get());
        voice.setSampleRate(c.rate);
        voice.attach();
        voice.trigger(true, c.note, 100, true);
        // Both ends belong to the loop: 100 to 199 is 100 frames.
        const double length = c.loopEnd - c.loopStart + 1;
        int wraps = 0;
        for (int i = 0; i < 3000; ++i) {
            // The position is taken before render(), which wraps it first, then reads, then adds
            // the increment. The test works out the wrapped position by itself and checks the
            // output and the new position against it.
            const double before = voice.position();
            double read = before;
            // The wrap already happens at loopEnd, not one frame after it, so 199 is read as 99,
            // the frame before loopStart. For a loop from 0 to 99, a position of 99.2 would become
            // -0.8, which is held at 0.
            if (before >= c.loopEnd) {
                read = std::max(0.0, before - length);
                ++wraps;
            }
            const float out = voice.render();
            ASSERT_NEAR(out, read, 1e-3) << "render " << i << " from position " << before;
            ASSERT_LT(read, c.loopEnd);
            // The lower bound holds only once the loop has been reached. The slowest case, at half
            // a frame per render, needs about 400 renders to get to its loop end, so 1000 leaves
            // room.
            if (i > 1000) {
                // One frame below loopStart is allowed because a position of exactly loopEnd wraps
                // to loopStart - 1.
                ASSERT_GE(read, c.loopStart - 1.0);
            }
            ASSERT_NEAR(voice.position(), read + voice.increment(), 1e-6);
        }
        // Makes sure that the loop was really exercised. The slowest case covers 1500 frames in
        // 3000 renders and wraps about 14 times.
        EXPECT_GT(wraps, 5);
    }
}

TEST_F(WavetableTest, PositionOneHundredNinetyNineAndAHalfWrapsToNinetyNineAndAHalf)
{
    auto set = loadSet({makeZone(ramp(400), 100, 199)});
    Wavetable voice(set.get());
    voice.setSampleRate(29400.0f);  // noteFreq[60] at 2/3 of the recording rate: an increment of 1.5
    voice.attach();
    voice.trigger(true, 60, 100, true);
    ASSERT_NEAR(voice.increment(), 1.5f, 1e-6f);
    // Steps of 1.5 from 0 reach 198 after 132 renders and 199.5 after 133, the first position past
    // the loop end. The limit on i keeps a voice that doesn't move from hanging the test.
    for (int i = 0; i < 1000 && voice.position() < 199.0; ++i)
        voice.render();
    EXPECT_NEAR(voice.position(), 199.5, 1e-3);
    EXPECT_NEAR(voice.render(), 99.5f, 1e-3f);
    // After the wrap to 99.5 the increment is added as usual: 99.5 + 1.5 = 101.
    EXPECT_NEAR(voice.position(), 101.0, 1e-3);
}

TEST_F(WavetableTest, HighPitchOverShortLoopStaysInsideTheLoop)
{
    // Increments of 8 to 47 frames over a 10-frame loop: each wrap folds the whole overshoot in.
    auto set = loadSet({makeZone(ramp(1000), 100, 109)});
    for (int note : {100, 110, 127}) {
        SCOPED_TRACE(testing::Message() << "note " << note);
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, note, 100, true);
        // Note 100 is the tightest case: 40 semitones above the root give 2^(40/12), about 10.08
        // frames per sample against a loop of 10. Taking off a single loop length per wrap would
        // not keep up with this.
        ASSERT_GT(voice.increment(), 10.0f);  // longer than the loop
        renderSamples(voice, 100);  // past the run-up to the loop
        for (float s : renderSamples(voice, 2000)) {
            // The ramp value is the frame read. 99 is a valid reading, as position 109 wraps to
            // it.
            ASSERT_GE(s, 99.0f);
            ASSERT_LT(s, 110.0f);
        }
    }
}

TEST_F(WavetableTest, UnloopedZoneEndsInSilenceAndOnlyARestartPlaysItAgain)
{
    // loopStart 0 with a negative loopEnd: no loop, no tail; 50 frames of 1 … 50.
    auto set = loadSet({makeZone(ramp(50, 1.0f), 0, -1)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    ASSERT_FALSE(voice.looping());
    ASSERT_EQ(voice.lastIndex(), 49u);

    const auto played = renderSamples(voice, 49);
    EXPECT_NEAR(played.front(), 1.0f, 1e-6f);
    EXPECT_GT(played.back(), 45.0f);
    for (float s : renderSamples(voice, 200))
        ASSERT_EQ(s, 0.0f);

    voice.trigger(false, 62, 100, true);  // legato to an ended voice: dropped
    EXPECT_EQ(voice.note(), 60);
    EXPECT_EQ(voice.render(), 0.0f);

    voice.trigger(true, 62, 100, true);  // a restart plays from frame 0
    EXPECT_EQ(voice.note(), 62);
    EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);
    EXPECT_GT(voice.render(), 1.0f);

    // A restart waiting for render() plays at once when render() finds the sample ended: there is
    // nothing to fade out.
    renderSamples(voice, 100);
    voice.trigger(true, 60, 100, false);
    EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    EXPECT_EQ(voice.outgoingGain(), 0.0f);
}

TEST_F(WavetableTest, OneShotZoneRunsIntoItsSilentTailAndReadsNothingThere)
{
    // The recording plays to its last frame; behind it the voice loops over the silent tail,
    // which it no longer reads: zeros, the position left where it is, in either form.
    auto set = loadSet({makeZone(constant(100, 0.5f), -1, 0)});
    for (bool byStretch : {false, true}) {
        SCOPED_TRACE(byStretch ? "a stretch at a time" : "sample by sample");
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, 60, 100, true);
        EXPECT_TRUE(voice.looping());
        std::vector<float> out(5000);
        const auto render = [&](int n) {
            if (byStretch)
                voice.render(out.data(), n);
            else
                for (int i = 0; i < n; ++i)
                    out[static_cast<std::size_t>(i)] = voice.render();
        };
        render(100);
        EXPECT_FALSE(voice.readsOnlySilence());
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 100, [](float s) { return s == 0.5f; }));
        render(5000);
        EXPECT_TRUE(voice.readsOnlySilence());
        // The tail's first frame is still read: it lies within the reach kept clear of the recording.
        EXPECT_EQ(out[0], library::kOneShotTailValue);
        EXPECT_TRUE(std::all_of(out.begin() + 1, out.begin() + 5000, [](float s) { return s == 0.0f; }));
        const double at = voice.position();
        render(100);
        EXPECT_EQ(voice.position(), at);
        voice.trigger(false, 62, 100, true);  // still looping: a legato change is applied
        EXPECT_EQ(voice.note(), 62);
        voice.trigger(true, 60, 100, true);  // a restart plays the recording again
        EXPECT_FALSE(voice.readsOnlySilence());
        render(1);
        EXPECT_EQ(out[0], 0.5f);
    }
}

TEST_F(WavetableTest, OnlyATailBehindEveryAudibleFrameCountsAsSilence)
{
    // The quiet frames a voice may skip start behind the last audible one, tail or recording;
    // a loop over audible frames, however quiet its start, is never skipped.
    std::vector<float> fading = constant(100, 0.5f);
    std::fill(fading.begin() + 60, fading.end(), 1e-13f);
    std::vector<float> quietStart = constant(100, 0.0f);
    quietStart[90] = 1e-6f;
    struct Case {
        const char* name;
        std::vector<float> samples;
        int loopStart, loopEnd;
        std::int32_t quietFrom;
        bool skipped;
    };
    const Case cases[] = {
        {"one-shot recording", constant(100, 0.5f), -1, 0, 100, true},
        {"one-shot recording with a quiet end", fading, -1, 0, 60, true},
        {"loop with a quiet start and an audible frame", quietStart, 0, 99, 91, false},
        {"silent loop", constant(100, 0.0f), 0, 99, 0, false},  // a wrap reaches the frame before its start
        {"silent loop behind the first frame", constant(100, 0.0f), 2, 99, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = loadSet({makeZone(c.samples, c.loopStart, c.loopEnd)});
        EXPECT_EQ(set->chunk(0).quietFrom, c.quietFrom);
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, 60, 100, true);
        renderSamples(voice, 3000);
        EXPECT_EQ(voice.readsOnlySilence(), c.skipped);
    }
}

TEST_F(WavetableTest, SwitchToAShorterZoneMovesAPositionBeyondItsEnd)
{
    // The offsets of 0, 1000 and 2000 put both zone and frame into the output: 1009 is frame 9 of
    // zone 1.
    auto set = loadSet({makeZone(ramp(1000), 0, 999, 60, 0, 63),
                        makeZone(ramp(50, 1000.0f), 10, 39, 60, 64, 100),
                        makeZone(ramp(50, 2000.0f), 0, -1, 60, 101, 127)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    // About 300 frames in, which is well beyond the 50 frames of the other two zones. A position
    // carried over unchanged would read past their data.
    renderSamples(voice, 300);
    ASSERT_GT(voice.position(), 200.0);

    voice.trigger(false, 64, 100, true);  // looped zone: the position goes to its loop end
    EXPECT_EQ(voice.zone(), 1);
    EXPECT_EQ(voice.position(), 39.0);
    EXPECT_NEAR(voice.render(), 1009.0f, 1e-3f);  // 39 wraps by 30 frames to 9

    renderSamples(voice, 3);
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 300);
    // 49 is the last index of 50 frames, where a zone without a loop has ended. The switch
    // therefore leads to silence and not to a repeat of the last frame.
    voice.trigger(false, 110, 100, true);  // unlooped zone: to its last frame, so it has ended
    EXPECT_EQ(voice.zone(), 2);
    EXPECT_EQ(voice.position(), 49.0);
    EXPECT_EQ(voice.render(), 0.0f);
}

// --- the crossfade of jumps -----------------------------------------------------------------

TEST_F(WavetableTest, ChangeToAnotherLoopedZoneCrossfadesOverSixMillisecondsWithoutAHole)
{
    for (float rate : {44100.0f, 22050.0f, 88200.0f, 11025.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto set = twoLevelSet();
        Wavetable voice(set.get());
        voice.setSampleRate(rate);
        voice.attach();
        voice.trigger(true, 60, 100, false);
        for (float s : renderSamples(voice, 20))
            ASSERT_NEAR(s, 1.0f, 1e-6f);

        const int n = static_cast<int>(std::ceil(rate * 0.006)) + 1;
        voice.trigger(false, 70, 100, false);  // legato into zone B, voice sounding
        const auto across = renderSamples(voice, n);
        EXPECT_EQ(voice.zone(), 1);
        EXPECT_EQ(voice.note(), 70);
        // Zone A's head falls as zone B's rises: the level moves straight from 1 to 0.5.
        for (int i = 0; i < n; ++i) {
            const float rising = std::min(1.0f, (i + 1) / (rate * 0.006f));
            ASSERT_NEAR(across[i], (1.0f - rising) + 0.5f * rising, 1e-4f) << "sample " << i;
        }
        EXPECT_EQ(voice.outgoingGain(), 0.0f);
        EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
        for (float s : renderSamples(voice, 50))
            ASSERT_NEAR(s, 0.5f, 1e-6f);
    }
}

TEST_F(WavetableTest, RestartIntoAOneShotZoneBridgesItsQuietStartWithTheOldHeadForSixtyMilliseconds)
{
    // A plucked recording that takes 10 ms to speak: 441 frames of silence, then level 1 (the
    // reader gives it its silent tail loop).
    std::vector<float> pluck(4000, 1.0f);
    std::fill(pluck.begin(), pluck.begin() + 441, 0.0f);
    auto set = loadSet({makeZone(pluck, 0, -1)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 1000);
    voice.setOutgoingShare(0.5f);  // the envelope stood at half the new note's peak
    voice.trigger(true, 60, 100, false);
    const auto across = renderSamples(voice, 2700);
    // The old head (level 1 at half the share) falls by 1/2646 a frame, the rate that takes a full
    // gain down in 60 ms; the new one is silent for 10 ms, then at 1.
    const auto old = [](int i) { return std::max(0.0f, 0.5f - (i + 1) / 2646.0f); };
    for (int i : {0, 200, 440}) {
        EXPECT_NEAR(across[i], old(i), 1e-4f) << "sample " << i;
    }
    for (int i : {441, 1000, 2600})
        EXPECT_NEAR(across[i], 1.0f + old(i), 1e-4f) << "sample " << i;
    EXPECT_EQ(voice.outgoingGain(), 0.0f);
    EXPECT_NEAR(across.back(), 1.0f, 1e-6f);
}

TEST_F(WavetableTest, ChangeWithinTheZoneAtFullGainHappensAtTheNextSample)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, false);
    renderSamples(voice, 20);
    const float before = voice.frequency();

    // Key 62 still belongs to zone A. The position carries on and only the speed changes, so there
    // is no jump to hide and no dip is needed.
    voice.trigger(false, 62, 100, false);
    EXPECT_EQ(voice.note(), 60);  // still pending
    EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);
    EXPECT_EQ(voice.note(), 62);
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    // The ratio of the two table entries is enough here, as both keys share one root and no offset
    // is set.
    EXPECT_NEAR(voice.frequency() / before, noteFreq[62] / noteFreq[60], 1e-6);
    for (float s : renderSamples(voice, 600))
        ASSERT_NEAR(s, 1.0f, 1e-6f);
}

TEST_F(WavetableTest, RestartOfASoundingVoicePlaysFromFrameZeroUnderTheOldHead)
{
    auto set = loadSet({makeZone(ramp(2000, 1.0f), 0, 1999)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, false);
    renderSamples(voice, 500);  // frame 500 (value 501) is next

    voice.trigger(true, 60, 100, false);
    const auto across = renderSamples(voice, 265);
    const float step = 1.0f / 264.6f;
    // The old head reads on from frame 500, the new one from frame 0 (value 1).
    EXPECT_NEAR(across[0], 501.0f * (1.0f - step) + 1.0f * step, 1e-2f);
    EXPECT_NEAR(across[100], 601.0f * (1.0f - 101 * step) + 101.0f * 101 * step, 1e-1f);
    EXPECT_NEAR(across.back(), 265.0f, 0.01f);  // frame 264 at full gain, the old head gone
    EXPECT_EQ(voice.position(), 265.0);
    EXPECT_EQ(voice.outgoingGain(), 0.0f);
}

TEST_F(WavetableTest, ImmediateChangeSwitchesAtOnceWithoutDip)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, false);
    renderSamples(voice, 20);
    voice.trigger(false, 70, 100, true);
    EXPECT_EQ(voice.zone(), 1);
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    // The first sample is already at zone B's full level. With a dip it would still be close to 1.
    EXPECT_NEAR(voice.render(), 0.5f, 1e-6f);
}

TEST_F(WavetableTest, JumpsInQuickSuccessionNeverLeaveAHoleAndTheThirdWaitsForAFreeHead)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, false);
    renderSamples(voice, 20);
    voice.trigger(false, 70, 100, false);  // zone A (1) towards zone B (0.5)
    auto all = renderSamples(voice, 88);
    voice.trigger(true, 70, 100, false);  // 2 ms later a restart in zone B: at once
    const auto second = renderSamples(voice, 12);
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_NEAR(voice.position(), 12.0 * voice.increment(), 1e-9) << "the grace note's restart waits for nothing";

    // Both outgoing heads sound: a third jump, 100 frames after the first, waits until one has
    // faded: zone B's, which began its 6 ms fade at frame 88 from the gain it had reached by then,
    // 88 / 264.6, so that it ends 88 frames later.
    voice.trigger(true, 60, 100, false);
    int waited = 0;
    for (; voice.pendingZone() == 0 && waited < 3000; ++waited)
        all.push_back(voice.render());
    EXPECT_NEAR(waited, 88.0 + 88.0 - 100.0, 3.0);
    EXPECT_EQ(voice.zone(), 0);
    const auto rest = renderSamples(voice, 3000);
    all.insert(all.end(), rest.begin(), rest.end());
    // Level 1, then 0.5, then 1 again: never above the higher level, and no gap: where three heads
    // overlap (two falling, the loud one among them) it sinks 3.5 dB below the lower one at most.
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_GE(all[i], 0.5f * 0.631f) << "sample " << i;  // −4 dB
        ASSERT_LE(all[i], 1.0f + 1e-4f) << "sample " << i;
    }
    EXPECT_NEAR(all.back(), 1.0f, 1e-6f);
}

// --- attach ---------------------------------------------------------------------------------

TEST_F(WavetableTest, AttachRestartsZoneZeroAtTheCurrentNoteWithGainZero)
{
    // Zone 0 has root 48, so its index for a note differs from the note itself, and a stale index
    // from zone 1 would be noticed.
    auto set = loadSet({makeZone(constant(2000, 1.0f), 100, 1899, 48, 0, 63),
                        makeZone(constant(2000, 0.5f), 100, 1899, 60, 64, 127)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 70, 100, false);
    renderSamples(voice, 700);
    ASSERT_EQ(voice.zone(), 1);

    voice.attach();
    EXPECT_FALSE(voice.isDisabled());
    EXPECT_EQ(voice.zone(), 0);
    // The note survives although key 70 lies outside zone 0's keys 0 to 63. attach() doesn't
    // choose by key, it starts on zone 0 and works out the index for its root: 70 - 48 + 60 = 82.
    EXPECT_EQ(voice.note(), 70);
    EXPECT_EQ(voice.noteIndex(), 70 - 48 + 60);
    EXPECT_EQ(voice.position(), 0.0);
    EXPECT_EQ(voice.gain(), 0.0f);
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);

    // Without a trigger the voice fades in over 6 ms …
    const auto in = renderSamples(voice, 265);
    EXPECT_NEAR(in[0], 1.0f / 264.6f, 1e-4f);
    EXPECT_LT(in[263], 1.0f);
    // Exactly 1, because the gain is held at its end value: 264 steps give 264 / 264.6, just below
    // 1, and the 265th would overshoot.
    EXPECT_EQ(in[264], 1.0f);

    // … and the first trigger after an attach is applied at once at full gain.
    voice.attach();
    // Neither a restart nor immediate is asked for, and the key belongs to another zone. It is
    // still applied at once, since nothing has sounded after attach() that a dip would have to
    // cover.
    voice.trigger(false, 90, 100, false);
    EXPECT_EQ(voice.zone(), 1);
    EXPECT_EQ(voice.gain(), 1.0f);
    EXPECT_NEAR(voice.render(), 0.5f, 1e-6f);
}

TEST_F(WavetableTest, AttachToAnotherFilePlaysThatFile)
{
    // Different levels and signs show which file is playing. Both sets stay alive to the end of
    // the test, as the voice goes from one to the other by pointer.
    auto first = loadSet({makeZone(constant(500, 0.25f), 10, 450)});
    auto second = loadSet({makeZone(constant(500, -0.75f), 10, 450)});
    Wavetable voice(first.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    EXPECT_NEAR(voice.render(), 0.25f, 1e-6f);

    voice.attach(second.get());
    EXPECT_EQ(voice.soundSet(), second.get());
    voice.trigger(true, 60, 100, true);
    EXPECT_NEAR(voice.render(), -0.75f, 1e-6f);
}

TEST_F(WavetableTest, ZoneOfFewerThanTwoFramesDisablesTheVoice)
{
    // Zone 0 of one frame: the voice stays silent and the owner is told once. The player itself
    // never shows a message box (it may be re-attached on the audio thread).
    auto broken = loadSet({makeZone({0.5f}, 0, -1)});
    // Checks that the loader keeps a zone of one frame as it is. If it dropped or padded the zone,
    // the test below would prove nothing about the player.
    ASSERT_EQ(broken->chunk(0).sampleCount, 1);
    Wavetable voice(broken.get());
    voice.attach();
    EXPECT_TRUE(voice.isDisabled());
    // Reading the flag also clears it, so the second call returns false and an owner that polls it
    // reports each error once.
    EXPECT_TRUE(voice.takeFileSizeError());
    EXPECT_FALSE(voice.takeFileSizeError());
    voice.trigger(true, 60, 100, true);
    EXPECT_EQ(voice.render(), 0.0f);

    // A one-frame zone reached during play: the same.
    auto mixed = loadSet({makeZone(constant(500, 0.5f), 10, 450, 60, 0, 63),
                          makeZone({0.5f}, 0, 1, 60, 64, 127)});
    voice.attach(mixed.get());
    EXPECT_FALSE(voice.isDisabled());
    voice.trigger(true, 60, 100, true);
    EXPECT_NEAR(voice.render(), 0.5f, 1e-6f);
    // Key 70 leads into the zone of one frame. The voice disables itself during the trigger and
    // raises the flag again, just as attach() does for a short zone 0.
    voice.trigger(true, 70, 100, true);
    EXPECT_TRUE(voice.isDisabled());
    EXPECT_EQ(voice.render(), 0.0f);
    EXPECT_TRUE(voice.takeFileSizeError());
    EXPECT_FALSE(voice.takeFileSizeError());

    voice.attach();  // the next attach brings the voice back
    EXPECT_FALSE(voice.isDisabled());
    // attach() goes back to zone 0, which has 500 frames, so no new error is raised.
    EXPECT_FALSE(voice.takeFileSizeError());
    voice.trigger(true, 60, 100, true);
    EXPECT_NEAR(voice.render(), 0.5f, 1e-6f);
    EXPECT_TRUE(messages_.messages.empty());
}

// --- disabled flag and failed loads ---------------------------------------------------------

TEST_F(WavetableTest, VoiceIsSilentAndDeafUntilAttached)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    EXPECT_TRUE(voice.isDisabled());
    // The trigger is dropped and not kept for later: the note stays at its initial 0 and nothing
    // is pending.
    voice.trigger(true, 70, 100, true);
    EXPECT_EQ(voice.note(), 0);
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    EXPECT_EQ(voice.render(), 0.0f);

    // Without a sound set, attach() can't enable the voice. Clearing the flag by hand must not
    // make trigger() or render() reach for data that isn't there.
    Wavetable unbound;
    unbound.attach();
    EXPECT_TRUE(unbound.isDisabled());
    unbound.setDisabled(false);
    unbound.trigger(true, 60, 100, true);
    EXPECT_EQ(unbound.render(), 0.0f);
}

TEST_F(WavetableTest, DisabledFlagSilencesAndIgnoresTriggersUntilCleared)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 10);
    const double position = voice.position();

    voice.setDisabled(true);
    for (float s : renderSamples(voice, 100))
        ASSERT_EQ(s, 0.0f);
    // A disabled voice doesn't advance, so it carries on later from the frame where it stopped.
    EXPECT_EQ(voice.position(), position);
    voice.trigger(true, 70, 100, true);
    EXPECT_EQ(voice.note(), 60);
    EXPECT_EQ(voice.zone(), 0);

    voice.setDisabled(false);
    // Clearing the flag brings the sound back at once at full gain, with the old note: the trigger
    // sent in between was ignored and isn't made up for.
    EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);
    voice.trigger(true, 70, 100, true);
    EXPECT_EQ(voice.zone(), 1);
}

TEST_F(WavetableTest, FailedSampleLoadSilencesEveryVoice)
{
    auto set = twoLevelSet();
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    ASSERT_NEAR(voice.render(), 1.0f, 1e-6f);

    voice.setLoadFailed(true);
    EXPECT_EQ(voice.render(), 0.0f);
    voice.trigger(true, 70, 100, true);
    EXPECT_EQ(voice.note(), 60);
    // Applying a pending change by hand must do nothing either while the load counts as failed.
    // The zone data could be gone or half read.
    voice.switchPending();
    EXPECT_EQ(voice.zone(), 0);

    // Clearing the flag is enough. Zone, position and gain were kept, so neither attach() nor a
    // new trigger is needed.
    voice.setLoadFailed(false);  // a clean load of the set
    EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);
}

// --- pitch ----------------------------------------------------------------------------------

TEST_F(WavetableTest, IncrementFollowsNoteRateAndRecordedSpeed)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450, 64)});
        Wavetable voice(set.get());
        voice.setSampleRate(rate);
        voice.attach();
        voice.trigger(true, 64, 100, true);  // the root: noteIndex 60
        EXPECT_EQ(voice.noteIndex(), 60);
        // The constant makes the root play at recorded speed: 261.6256 Hz * 4045.476 / 24 is about
        // 44100, so an increment of 1 results at a rate of 44100 and 0.91875 at 48000.
        EXPECT_FLOAT_EQ(voice.rateFactor(), 4045.476f / rate);
        EXPECT_FLOAT_EQ(voice.frequency(), noteFreq[60]);
        EXPECT_NEAR(voice.increment(), 44100.0 / rate, 1e-6);
        EXPECT_FLOAT_EQ(voice.fadeStep(), 1.0f / (rate * 0.006f));
    }
}

TEST_F(WavetableTest, RenderedSineSoundsAtTheNotesPitchWithinOneCent)
{
    // A 441 Hz sine recorded at 44100 Hz with root key 69, looped over 20 whole periods.
    auto set = loadSet({makeZone(sine(4000, 100), 1000, 2999, 69)});
    struct Case {
        int key, transpose;
        float fine, tuning, rate;
    };
    const float fineTop = 1.0f + 1.0f / dsp::kTuningUnit;  // Fine Tune at 1.0
    const Case cases[] = {
        {69, 0, 1.0f, 1.0f, 44100.0f},  {45, 0, 1.0f, 1.0f, 44100.0f},
        {57, 0, 1.0f, 1.0f, 48000.0f},  {60, 0, 1.0f, 1.0f, 44100.0f},
        {76, 0, 1.0f, 1.0f, 22050.0f},  {81, 0, 1.0f, 1.0f, 44100.0f},
        {93, 0, 1.0f, 1.0f, 96000.0f},  {69, 12, 1.0f, 1.0f, 44100.0f},
        {69, -12, 1.0f, 1.0f, 44100.0f}, {64, 7, 1.0f, 1.0f, 48000.0f},
        {69, 0, fineTop, 1.0f, 44100.0f}, {62, 0, 1.0f, 1.0f + 0.5f / dsp::kTuningUnit, 44100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " transpose " << c.transpose << " fine "
                                        << c.fine << " tuning " << c.tuning << " rate " << c.rate);
        Wavetable voice(set.get());
        voice.setSampleRate(c.rate);
        voice.attach();
        voice.setTuning(c.transpose, c.fine);
        voice.setTuningFactor(c.tuning);
        voice.trigger(true, c.key, 100, false);
        // Two seconds of output hold hundreds of periods for most of the cases, so the small error
        // in placing the first and last crossing hardly counts.
        const auto out = renderSamples(voice, static_cast<int>(2 * c.rate));
        // Key 69 is the root and sounds the recorded 441 Hz. Key 57 gives 220.5 Hz, and key 64
        // with a transpose of 7 ends two semitones above the root, at about 495 Hz.
        const double expected = 441.0 * std::pow(2.0, (c.key - 69 + c.transpose) / 12.0) * c.fine * c.tuning;
        const double measured = measureFrequency(out, c.rate);
        EXPECT_NEAR(cents(measured, expected), 0.0, 1.0) << measured << " Hz against " << expected;
    }
}

TEST_F(WavetableTest, DeviationOfThreePointTwoPercentAddsEightPointThreeSevenHertz)
{
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    voice.setDeviation(0.032f);
    EXPECT_EQ(voice.frequency(), noteFreq[60]);  // setDeviation does not retune
    voice.retune();
    EXPECT_NEAR(voice.deviationOffset(), 8.37f, 0.005f);
    // The deviation is a share of the distance in hertz to the index an octave up: 0.032 * (523.25
    // - 261.63) = 8.37 Hz. It is linear in hertz and not in cents.
    EXPECT_NEAR(voice.deviationOffset(), 0.032 * (noteFreq[72] - noteFreq[60]), 1e-4);
    EXPECT_NEAR(voice.frequency(), noteFreq[60] + 8.372f, 0.005f);

    struct Case {
        float in, stored;
    };
    // Values are held within -12 to 12, and a NaN becomes 0, so it can't spread into the frequency
    // and from there into the position.
    for (const Case c : {Case{20.0f, 12.0f}, Case{-20.0f, -12.0f}, Case{12.0f, 12.0f},
                         Case{-0.5f, -0.5f}, Case{NAN, 0.0f}}) {
        voice.setDeviation(c.in);
        EXPECT_EQ(voice.deviation(), c.stored) << c.in;
    }
}

TEST_F(WavetableTest, PitchOffsetsMoveLinearlyInHertzTowardsTheNoteSpanAway)
{
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450)});
    struct Case {
        int note;  // root 60, so the centre index is the note
        float x;
        int span;
        float expected;
    };
    const Case cases[] = {
        {60, 1.0f, 5, noteFreq[65] - noteFreq[60]},
        {60, -1.0f, 5, noteFreq[55] - noteFreq[60]},
        {60, 0.5f, 2, 0.5f * (noteFreq[62] - noteFreq[60])},
        {60, -0.25f, 12, 0.25f * (noteFreq[48] - noteFreq[60])},
        {60, 0.0f, 7, 0.0f},
        {125, 1.0f, 5, noteFreq[127] - noteFreq[125]},  // the span stops at the table's ends
        {2, -1.0f, 5, noteFreq[0] - noteFreq[2]},
        {60, 1.0f, -200, noteFreq[0] - noteFreq[60]},  // a nonsensical span stays in the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " x " << c.x << " span " << c.span);
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, c.note, 100, true);
        voice.setEnvelopeOffset(c.x, c.span);
        EXPECT_NEAR(voice.envelopeOffset(), c.expected, 1e-3f);
        voice.setVibratoOffset(c.x, c.span);
        EXPECT_NEAR(voice.vibratoOffset(), c.expected, 1e-3f);
        voice.setEnvelopeOffset(0.0f, 0);
        voice.retune();
        const float withVibrato = noteFreq[c.note] + c.expected;
        EXPECT_NEAR(voice.frequency(), std::clamp(withVibrato, 1e-12f, noteFreq[127]), 1e-2f);
    }
}

TEST_F(WavetableTest, BendMovesThePitchByItsShareOfTheRangeInCents)
{
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450)});
    const struct {
        float amount, semitones, cents;  // the interval the bend must sound
    } cases[] = {
        {1.0f, 2.0f, 200.0f},   {-1.0f, 2.0f, -200.0f}, {0.5f, 2.0f, 100.0f},  {-0.25f, 2.0f, -50.0f},
        {0.5f, 12.0f, 600.0f},  {-1.0f, 13.0f, -1300.0f}, {1.0f, 2.5f, 250.0f}, {0.0f, 13.0f, 0.0f},
        {NAN, 2.0f, 0.0f},      {1.0f, NAN, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " over " << c.semitones);
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, 60, 100, true);
        const float unbent = voice.frequency();
        voice.setBend(c.amount, c.semitones);  // the bend retunes at once
        EXPECT_NEAR(1200.0 * std::log2(voice.frequency() / unbent), c.cents, 0.01);
        if (c.cents == 0.0f) {
            EXPECT_EQ(voice.frequency(), unbent) << "no bend is exactly no bend";
        }
    }
}

TEST_F(WavetableTest, FrequencyIsClampedToTheTableTopAndAboveZero)
{
    auto set = loadSet({makeZone(ramp(500), 10, 450)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 120, 100, true);
    voice.setTuning(0, 3.0f);  // 3 × noteFreq[120] is far above the table
    EXPECT_EQ(voice.frequency(), noteFreq[127]);
    // The increment is frequency * rateFactor / 24 and is taken from the clamped frequency, so the
    // clamp also limits how far one render can move.
    EXPECT_FLOAT_EQ(voice.increment(), noteFreq[127] * voice.rateFactor() * 0.0416666679f);
    voice.setTuning(0, 1.0f);
    voice.setBend(20.0f, 7);
    EXPECT_EQ(voice.frequency(), noteFreq[127]);

    // The bend stays in force across triggers and has to be cleared before the next part.
    voice.setBend(0.0f, 2);
    voice.trigger(true, 60, 100, true);
    voice.setDeviation(-12.0f);  // 12 × (noteFreq[48] − noteFreq[60]): six times the note below 0
    voice.retune();
    // The lower limit is positive, so the position never runs backwards. At 1e-12 Hz each render
    // moves it by about 4e-15 frames.
    EXPECT_EQ(voice.frequency(), 1e-12f);
    const double start = voice.position();
    renderSamples(voice, 1000);
    EXPECT_LT(voice.position() - start, 1e-9);  // practically stopped

    voice.setDeviation(NAN);  // a NaN input plays as no deviation, not as a NaN pitch
    // A NaN factor ends at the lower limit. Most comparisons with a NaN are false, so a clamp has
    // to be written with care to catch it.
    voice.setTuning(0, NAN);
    EXPECT_EQ(voice.frequency(), 1e-12f);
    EXPECT_FALSE(std::isnan(voice.render()));
}

TEST_F(WavetableTest, BaseIndexWrapsModulo128WhileOffsetsStayAtTheTableEnd)
{
    const float kWholeTone = std::exp2(2.0f / 12.0f);
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450)});
    struct Case {
        int note, transpose;
        float bend;
        int baseIndex;
        float offset;  // the bend's offset, computed around the clamped centre
    };
    const Case cases[] = {
        {70, 60, 0.0f, 2, 0.0f},                               // 130 → 2
        {70, 60, 1.0f, 2, noteFreq[127] * (kWholeTone - 1.0f)},  // offsets around 127
        {60, -63, 0.0f, 125, 0.0f},                               // −3 → 125
        {60, -63, -1.0f, 125, noteFreq[0] * (1.0f / kWholeTone - 1.0f)},  // offsets around 0
        {127, 1, 0.0f, 0, 0.0f},                                  // 128 → 0
        {60, 67, 1.0f, 127, noteFreq[127] * (kWholeTone - 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " transpose " << c.transpose);
        Wavetable voice(set.get());
        voice.attach();
        voice.trigger(true, c.note, 100, true);
        voice.setTuning(c.transpose, 1.0f);
        voice.setBend(c.bend, 2);
        EXPECT_FLOAT_EQ(voice.bendOffset(), c.offset);
        EXPECT_FLOAT_EQ(voice.frequency(), std::min(noteFreq[c.baseIndex] + c.offset, noteFreq[127]));
    }

    // Downward offset at a centre of 130: computed around 127, so it exceeds the wrapped base.
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 70, 100, true);
    voice.setTuning(60, 1.0f);
    voice.setBend(-1.0f, 2);
    EXPECT_FLOAT_EQ(voice.bendOffset(), noteFreq[127] * (1.0f / kWholeTone - 1.0f));
    EXPECT_EQ(voice.frequency(), 1e-12f);
}

// --- glide ----------------------------------------------------------------------------------

TEST_F(WavetableTest, OctaveGlideMovesNoteFrequencyOver4410ThPerRetune)
{
    auto set = loadSet({makeZone(constant(5000, 1.0f), 100, 4899)});
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.1f, true);
    voice.trigger(true, 60, 100, true);  // first note: no slide
    EXPECT_EQ(voice.frequency(), noteFreq[60]);
    renderSamples(voice, 10);
    EXPECT_EQ(voice.frequency(), noteFreq[60]);

    voice.trigger(false, 72, 100, false);  // legato with glide: the zone stays, at once
    EXPECT_EQ(voice.pendingZone(), Wavetable::kNothingPending);
    // 0.1 s at 44100 Hz is 4410 retunes, so the step is 261.63 / 4410, about 0.059 Hz. Steps are
    // equal in hertz, and so a glide isn't even in semitones.
    const float step = (noteFreq[72] - noteFreq[60]) / 4410.0f;
    EXPECT_NEAR(voice.glideStepSize(), 261.63f / 4410.0f, 1e-5f);
    EXPECT_FLOAT_EQ(voice.glideStepSize(), step);
    EXPECT_EQ(voice.glideTarget(), noteFreq[72]);
    EXPECT_NEAR(voice.frequency(), noteFreq[60] + 2 * step, 1e-3f);  // setGlideTarget + retune

    float previous = voice.frequency();
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(voice.render(), 1.0f, 1e-6f);  // no dip
        ASSERT_NEAR(voice.frequency() - previous, step, 1e-3f) << "retune " << i;
        previous = voice.frequency();
    }
    // Two retunes came with the trigger and 100 with the renders above. The limit of 10000 ends
    // the loop if the glide never arrives.
    int retunes = 102;
    while (voice.frequency() < noteFreq[72] && retunes < 10000) {
        voice.render();
        ++retunes;
    }
    // Adding thousands of small float steps rounds a little each time, hence the tolerance of 3.
    // The exact landing checked next comes from holding the last step at the target.
    EXPECT_NEAR(retunes, 4410, 3);  // glideTime seconds, counted in retunes
    EXPECT_EQ(voice.frequency(), noteFreq[72]);  // and lands on the note
    renderSamples(voice, 100);
    EXPECT_EQ(voice.frequency(), noteFreq[72]);
}

TEST_F(WavetableTest, GlideDownAndGlideShorterThanOneStepReachTheTarget)
{
    auto set = loadSet({makeZone(constant(5000, 1.0f), 100, 4899)});
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.01f, true);
    voice.trigger(true, 72, 100, true);
    voice.trigger(false, 60, 100, false);
    const float step = (noteFreq[72] - noteFreq[60]) / 441.0f;
    EXPECT_FLOAT_EQ(voice.glideStepSize(), step);
    renderSamples(voice, 10);
    // Twelve steps: two at the trigger and one for each of the ten renders.
    EXPECT_NEAR(voice.frequency(), noteFreq[72] - 12 * step, 1e-3f);
    renderSamples(voice, 500);
    EXPECT_EQ(voice.frequency(), noteFreq[60]);

    // 1e-6 s is 0.044 of a sample, so a single step would overshoot the target many times over and
    // has to be held there.
    voice.setGlideTime(1e-6f, true);  // less than one sample
    voice.trigger(false, 67, 100, false);
    voice.render();
    EXPECT_EQ(voice.frequency(), noteFreq[67]);
}

TEST_F(WavetableTest, GlideFirstStartsTheNextNoteWithoutSlide)
{
    auto set = loadSet({makeZone(constant(5000, 1.0f), 100, 4899)});
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.1f, true);
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 10);
    voice.setGlideFirst();  // as the note start does when no other key is held
    voice.trigger(true, 67, 100, true);
    // Glide is still on with a time of 0.1 s, yet the note starts on its pitch and both glide
    // values agree. Without the call above it would slide up from note 60.
    EXPECT_EQ(voice.frequency(), noteFreq[67]);
    EXPECT_EQ(voice.glideCurrent(), noteFreq[67]);
}

TEST_F(WavetableTest, GlideIntoAZoneOfAnotherRootKeepsTheSoundingPitch)
{
    // Key 60 in zone A and key 72 in zone B both have index 60. If the old glide value were kept
    // as it is, start and target would be equal and the pitch would jump by an octave.
    auto set = twoLevelSet(72);  // zone B sampled at root 72
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.1f, true);
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 10);
    ASSERT_EQ(voice.glideCurrent(), noteFreq[60]);

    voice.trigger(true, 72, 100, true);  // a restart changes zone even with glide on
    EXPECT_EQ(voice.zone(), 1);
    EXPECT_EQ(voice.noteIndex(), 60);
    EXPECT_EQ(voice.glideTarget(), noteFreq[60]);
    // Key 60 in zone B's scale is index 48: the glide starts there.
    const float step = (noteFreq[60] - noteFreq[48]) / 4410.0f;
    EXPECT_FLOAT_EQ(voice.glideStepSize(), step);
    EXPECT_NEAR(voice.glideCurrent(), noteFreq[48] + 2 * step, 1e-3f);
}

TEST_F(WavetableTest, TuningChangeDuringGlideMovesTheTarget)
{
    auto set = loadSet({makeZone(constant(5000, 1.0f), 100, 4899)});
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.1f, true);
    voice.trigger(true, 60, 100, true);
    renderSamples(voice, 10);
    voice.setTuning(12, 1.0f);
    // The target follows the transposed index, 60 + 12 = 72, while the frequency sets off from
    // note 60 instead of jumping.
    EXPECT_EQ(voice.glideTarget(), noteFreq[72]);
    EXPECT_EQ(voice.transpose(), 12);
    const float step = (noteFreq[72] - noteFreq[60]) / 4410.0f;
    EXPECT_NEAR(voice.frequency(), noteFreq[60] + 3 * step, 1e-3f);  // one step per retune
}

TEST_F(WavetableTest, GlideTimeZeroClearsTheGlideAndGlideOnUnderASoundingNoteKeepsItsPitch)
{
    auto set = loadSet({makeZone(constant(5000, 1.0f), 100, 4899)});
    Wavetable voice(set.get());
    voice.attach();
    voice.setGlideTime(0.1f, true);
    voice.trigger(true, 60, 100, true);
    voice.trigger(false, 72, 100, false);
    renderSamples(voice, 10);

    voice.setGlideTime(0.0f, false);
    // 0 means that no glide value is held. The note then follows the table directly, and 64 is
    // reached in one render.
    EXPECT_EQ(voice.glideCurrent(), 0.0f);
    EXPECT_EQ(voice.glideTarget(), 0.0f);
    EXPECT_FALSE(voice.glideOn());
    voice.trigger(false, 64, 100, false);
    voice.render();
    EXPECT_EQ(voice.frequency(), noteFreq[64]);

    // Switching glide on while the note sounds leaves it at its pitch, and the next legato
    // note glides from there.
    voice.setGlideTime(0.1f, true);
    renderSamples(voice, 10);
    EXPECT_EQ(voice.frequency(), noteFreq[64]);
    voice.trigger(false, 76, 100, false);
    // The step size proves where the glide began. From a cleared value of 0 it would be
    // noteFreq[76] / 4410, and the pitch would swoop up from the bottom.
    EXPECT_FLOAT_EQ(voice.glideStepSize(), (noteFreq[76] - noteFreq[64]) / 4410.0f);
    EXPECT_GT(voice.frequency(), noteFreq[64]);
    EXPECT_LT(voice.frequency(), noteFreq[65]);

    voice.setGlideTime(-1.0f, true);  // a negative time is no glide
    EXPECT_EQ(voice.glideTime(), 0.0f);
}

TEST_F(WavetableTest, WithoutGlideRenderDoesNotRetune)
{
    auto set = loadSet({makeZone(constant(500, 1.0f), 10, 450)});
    Wavetable voice(set.get());
    voice.attach();
    voice.trigger(true, 60, 100, true);
    voice.setDeviation(0.5f);  // stored, applied only at the next retune
    // Only a glide makes render() retune. Changes that are merely stored, like the deviation, wait
    // for an explicit retune() or for a setter that retunes.
    renderSamples(voice, 50);
    EXPECT_EQ(voice.frequency(), noteFreq[60]);
    voice.retune();
    EXPECT_GT(voice.frequency(), noteFreq[60]);
}

// --- a stretch at a time --------------------------------------------------------------------

TEST_F(WavetableTest, StretchRendersBitForBitAsSampleBySample)
{
    auto twoLevels = twoLevelSet(48);
    auto shortLoop = loadSet({makeZone(ramp(1000), 100, 109)});
    auto oneShot = loadSet({makeZone(ramp(50, 1.0f), 0, -1)});
    // Loop ends at and past the last frame, the fewest frames, a tail alone: the clamping read.
    auto edges = loadSet({makeZone(sine(64, 16), 10, 64, 60, 0, 19), makeZone(sine(2, 2), 0, -1, 60, 20, 39),
                          makeZone({}, -1, 0, 60, 40, 59), makeZone(sine(40, 9), 39, 40, 400, 60, 127)});
    struct Step {
        int key;
        bool restart, immediate;
        float glide;  // seconds, or negative to leave it
        float bend;
        int frames;
    };
    struct Case {
        const char* name;
        const QUORsnd* set;
        float rate;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"dip into another zone, then a restart", twoLevels.get(), 44100.0f,
         {{60, true, true, -1, 0, 500}, {70, false, false, -1, 0, 700}, {70, true, false, -1, 0.5f, 900}}},
        {"glide up and down across zones", twoLevels.get(), 48000.0f,
         {{60, true, true, 0.01f, 0, 300}, {72, false, false, -1, 0, 700}, {50, false, false, -1, -1, 900},
          {50, false, false, 0.0f, 0, 200}}},
        {"increments longer than the loop", shortLoop.get(), 44100.0f,
         {{100, true, true, -1, 0, 400}, {127, false, false, -1, 1, 400}}},
        {"an unlooped zone ends, a restart plays it again", oneShot.get(), 22050.0f,
         {{60, true, true, -1, 0, 200}, {64, true, false, -1, 0, 300}, {67, false, false, -1, 0, 100}}},
        {"zones at the edges of their data", edges.get(), 8000.0f,
         {{10, true, true, -1, 0, 300}, {30, false, false, -1, 0, 300}, {50, true, false, 0.002f, 1, 300},
          {100, false, true, -1, -1, 300}, {5, false, false, -1, 0, 300}}},
    };
    for (const Case& c : cases) {
        for (const auto& [chunk, mode] : {std::pair{1, Wavetable::Interpolation::Linear}, {7, Wavetable::Interpolation::Linear},
                                          {64, Wavetable::Interpolation::Linear}, {333, Wavetable::Interpolation::Linear},
                                          {7, Wavetable::Interpolation::High}, {333, Wavetable::Interpolation::High}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", stretches of " << chunk
                                            << (mode == Wavetable::Interpolation::High ? ", high" : ", linear"));
            Wavetable bySample(c.set), byStretch(c.set);
            for (Wavetable* voice : {&bySample, &byStretch}) {
                voice->setSampleRate(c.rate);
                voice->setInterpolation(mode);
                voice->attach();
            }
            for (const Step& step : c.steps) {
                for (Wavetable* voice : {&bySample, &byStretch}) {
                    if (step.glide >= 0.0f)
                        voice->setGlideTime(step.glide, step.glide > 0.0f);
                    voice->trigger(step.restart, step.key, 100, step.immediate);
                    voice->setBend(step.bend, 2);
                }
                const std::vector<float> expected = renderSamples(bySample, step.frames);
                std::vector<float> got(static_cast<std::size_t>(step.frames));
                for (int at = 0; at < step.frames; at += chunk)
                    byStretch.render(got.data() + at, std::min(chunk, step.frames - at));
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
                ASSERT_EQ(byStretch.position(), bySample.position());
                ASSERT_EQ(byStretch.frequency(), bySample.frequency());
                ASSERT_EQ(byStretch.gain(), bySample.gain());
                ASSERT_EQ(byStretch.output(), bySample.output());
                ASSERT_EQ(byStretch.isDisabled(), bySample.isDisabled());
            }
        }
    }
}

// --- safety ---------------------------------------------------------------------------------

TEST_F(WavetableTest, ExtremePitchesRatesAndZoneShapesNeverReadOutsideTheZone)
{
    // Zones as the reader can leave them, each on its own key, with data in [−1, 1]:
    auto set = loadSet({
        makeZone(sine(3000, 37), 0, 2999, 60, 0, 9),      // long loop to the last frame
        makeZone(sine(64, 16), 10, 64, 60, 10, 19),       // loop end equal to the frame count
        makeZone(sine(20, 7), 5, 5, 60, 20, 29),          // one-frame loop
        makeZone(sine(8, 4), 0, 3, 60, 30, 39),           // loop from frame 0
        makeZone(sine(2, 2), 0, -1, 60, 40, 49),          // two frames, no loop
        makeZone({}, -1, 0, 60, 50, 59),                  // empty one-shot: only its tail
        makeZone(sine(300, 50), -1, 0, -300, 60, 69),     // one-shot, absurd root key
        makeZone(sine(40, 9), 39, 40, 400, 70, 127),      // loop at the very end, absurd root
    });
    const int keys[] = {0, 15, 25, 35, 45, 55, 65, 100};
    for (float rate : {8000.0f, 44100.0f, 192000.0f, 0.0f}) {
        for (int transpose : {-300, 0, 67, 300}) {
            for (float fine : {0.001f, 1.0f, 1000.0f}) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " transpose " << transpose
                                                << " fine " << fine);
                Wavetable voice(set.get());
                // Both reads: the windowed sinc reaches three frames before and four after.
                voice.setInterpolation(fine == 1.0f ? Wavetable::Interpolation::High : Wavetable::Interpolation::Linear);
                voice.setSampleRate(rate);
                voice.attach();
                voice.setTuning(transpose, fine);
                for (int round = 0; round < 2; ++round) {
                    for (int key : keys) {
                        // Legato and restarting changes between zones of every length, so that
                        // positions carry over from long zones into short ones.
                        voice.trigger(round == 0, key, 100, key % 2 == 0);
                        voice.setBend(round == 0 ? 1.0f : -1.0f, 13);
                        for (float s : renderSamples(voice, 700)) {
                            ASSERT_TRUE(std::isfinite(s));
                            // Samples within ±1, read by at most three heads whose gains add up to below 3.
                            ASSERT_LE(std::fabs(s), 3.0f);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
