// The engine built directly from in-memory sample files: pitch at any rate, what it asks of its
// host, the transport the free drone follows, the order of a block's events, and two engines apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "EngineFixture.h"
#include "SignalMeasures.h"
#include "plugin/Parameters.h"

namespace {

namespace param = qrv::param;
using engine::midiMessage;

/// The main string alone: no drone, no sympathetic strings, no effects.
void mainStringOnly(test::EngineFixture& f)
{
    for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
        f.set(index, 0.0f);
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double p = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

std::size_t firstSound(const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

TEST(EngineFixture, AKeySoundsAtItsPitchAtEveryRate)
{
    struct Case {
        float rate;
        int key;
        double hz;
    };
    const Case cases[] = {{44100, 69, 441}, {44100, 81, 882}, {48000, 69, 441}, {22050, 57, 220.5}, {96000, 74, 441 * std::pow(2.0, 5 / 12.0)}};
    for (const Case& c : cases) {
        test::EngineFixture f(c.rate);
        mainStringOnly(f);
        const int frames = static_cast<int>(c.rate);
        const auto [left, right] = f.render(frames, {midiMessage(0, 0x90, c.key, 100)});
        const auto from = static_cast<std::size_t>(frames / 4), to = static_cast<std::size_t>(frames);
        EXPECT_NEAR(test::zeroCrossingFrequency(left, from, to, c.rate), c.hz, c.hz * 1e-3) << c.rate << " Hz, key " << c.key;
        EXPECT_EQ(left, right);
    }
}

TEST(EngineFixture, ProgramChangesAndControllersGoToTheHostAndAllNotesOffCutsAtOnce)
{
    test::EngineFixture f;
    mainStringOnly(f);
    const auto [left, right] = f.render(8000, {midiMessage(0, 0x90, 69, 100), midiMessage(10, 0xC0, 5, 0),
                                               midiMessage(20, 0xB0, 7, 90), midiMessage(4000, 0xB0, 123, 0)});
    EXPECT_EQ(f.programsSelected, std::vector<int>{5});
    EXPECT_EQ(f.controllers, (std::vector<std::pair<int, int>>{{7, 90}, {123, 0}}));
    EXPECT_GT(peak(left, 2000, 4000), 0.1);
    EXPECT_EQ(peak(left, 4000, 8000), 0.0) << "controller 123 silences the output from its frame";
    EXPECT_TRUE(f.engine.isSilent());
}

TEST(EngineFixture, TheFreeDroneSoundsWhileTheTransportMoves)
{
    // A note starts the free drone; it sounds on after the note only while the position moves.
    struct Case {
        engine::Transport transport;
        bool moves;  // the position is moved on after each block
        bool sounds;
    };
    const Case cases[] = {
        {{true, true, 0.0}, true, true},
        {{true, false, 1000.0}, false, false},  // stopped: the position stays
        {{true, false, 16777217.0}, false, false},  // stopped where a float cannot hold the position
        {{false, false, 0.0}, true, false},     // no time information counts as stopped
    };
    for (const Case& c : cases) {
        test::EngineFixture f;
        for (int index : {param::Sympathetic, param::FlangerOn, param::ReverberOn})
            f.set(index, 0.0f);
        f.set(param::DroneType, qrv::kOneThird);  // free
        f.set(param::Drone, 1.0f);
        f.transportNow = c.transport;
        double loudest = 0;
        for (int block = 0; block < 200; ++block) {
            std::vector<engine::MidiEvent> note;
            if (block == 0)
                note = {midiMessage(0, 0x90, 60, 100), midiMessage(100, 0x80, 60, 0)};
            const auto [left, right] = f.render(test::EngineFixture::kBlock, note);
            if (block >= 100)
                loudest = std::max(loudest, peak(left, 0, left.size()));
            if (c.moves)
                f.transportNow.samplePosition += test::EngineFixture::kBlock;
        }
        EXPECT_EQ(loudest > 0.01, c.sounds) << "valid " << c.transport.valid << ", moves " << c.moves;
    }
}

TEST(EngineFixture, TheFirstFreeDroneAttackIsAFreshNotesAtEveryRate)
{
    // The free drone's first note starts its envelope without priming the smoother: the kick it
    // gets must be the one a fresh note gets at the engine's rate, whatever rate it was built at.
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        const auto firstAttack = [rate](bool prime) {
            test::EngineFixture f(rate);
            for (int index : {param::Sympathetic, param::FlangerOn, param::ReverberOn, param::Volume})
                f.set(index, index == param::Volume ? 1.0f : 0.0f);
            f.set(param::DroneType, qrv::kOneThird);  // free
            f.set(param::Drone, 1.0f);
            if (prime)
                f.engine.droneEnvelope.primeSmoother();
            std::vector<float> envelope;
            f.engine.handleMidiEvent(midiMessage(0, 0x90, 60, 100));
            for (int i = 0; i < static_cast<int>(rate * 0.04f); ++i)
                envelope.push_back(f.engine.droneEnvelope.tick());
            return envelope;
        };
        EXPECT_EQ(firstAttack(false), firstAttack(true));
    }
}

TEST(EngineFixture, AnEngineMovedToARateRendersAsOneBuiltAtIt)
{
    // Built at 44.1 kHz, moved to the rate and given every parameter again (as the plug-in does at
    // a new host rate), the engine must compute what one built at that rate computes: every layer
    // sounding (the sympathetic strings following the main one), with vibrato, the pitch envelope,
    // glide, tone filter and both effects.
    const std::vector<engine::MidiEvent> phrase = {midiMessage(0, 0x90, 60, 100), midiMessage(3000, 0x90, 67, 80),
                                                   midiMessage(3100, 0xD0, 90, 0), midiMessage(9000, 0x80, 60, 0),
                                                   midiMessage(12000, 0x80, 67, 0)};
    const std::pair<int, float> settings[] = {{param::Glide, 0.3f},      {param::VibFx, 1.0f},
                                              {param::PitchEnvTime, 0.4f}, {param::ToneSwitch, 1.0f},
                                              {param::FlangerOn, 1.0f},  {param::ReverberOn, 1.0f},
                                              {param::DroneType, qrv::kOneThird}, {param::MonoType, 0.0f},
                                              {param::Sympathetic, 0.6f}};
    for (float rate : {8000.0f, 22050.0f, 48000.0f, 96000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        test::EngineFixture built(rate), moved(44100.0f);
        moved.engine.setSampleRate(rate);
        for (test::EngineFixture* f : {&built, &moved}) {
            for (const auto& [index, value] : settings)
                f->parameters.set(index, value);
            for (int index = 0; index < qrv::kNumParameters; ++index)
                f->engine.applyParameter(index);
        }
        const auto expected = built.render(20000, phrase);
        EXPECT_GT(peak(expected.first, 0, 20000), 0.05);
        EXPECT_EQ(moved.render(20000, phrase), expected);
    }
}

TEST(EngineFixture, AnEventOfAnotherKindKeepsItsPlaceInTheBlock)
{
    // Events are walked in the order given: one not due yet holds back those behind it, while a
    // late one (an unsorted list) is taken at once.
    const auto block = [](std::vector<engine::MidiEvent> events) {
        test::EngineFixture f;
        mainStringOnly(f);
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        f.engine.setPendingEvents(events.data(), static_cast<int>(events.size()));
        f.engine.renderBlock(outputs, 256, 1.0f);
        return left;
    };
    const std::vector<float> held = block({{100, 0, {0x90, 60, 100}}, midiMessage(10, 0x90, 69, 100)});
    EXPECT_EQ(held, block({midiMessage(100, 0x90, 69, 100)})) << "the note waits for the event before it";
    EXPECT_LT(firstSound(block({midiMessage(10, 0x90, 69, 100)})), 20u);
    const std::vector<float> late = block({midiMessage(100, 0x90, 69, 100), midiMessage(10, 0x80, 69, 0)});
    EXPECT_LT(peak(late, 0, 256), 1e-3) << "the late note-off is taken at once, right behind the note";
}

TEST(EngineFixture, TwoEnginesRenderTheSameAndApart)
{
    // Nothing is shared between instances: the same events give the same samples in both, at
    // either rate, whatever the other one plays.
    test::EngineFixture a, b, c(48000.0f);
    const std::vector<engine::MidiEvent> phrase = {midiMessage(5, 0x90, 60, 90), midiMessage(3000, 0x90, 64, 70),
                                                   midiMessage(9000, 0x80, 60, 0), midiMessage(12000, 0x80, 64, 0)};
    const auto first = a.render(20000, phrase);
    c.render(20000, {midiMessage(0, 0x90, 40, 127)});
    const auto second = b.render(20000, phrase);
    EXPECT_EQ(first, second);
    EXPECT_GT(peak(first.first, 0, 20000), 0.05);
}

/// A performance rendered in blocks of the given length, the events' frames counted from the start;
/// whether the engine stood silent at a block's end while its main string was still sounding.
struct BlockRender {
    std::vector<float> left, right;
    bool silentUnderANote = false;
};

BlockRender renderInBlocks(test::EngineFixture& f, int frames, int block, const std::vector<engine::MidiEvent>& events)
{
    BlockRender r;
    r.left.resize(static_cast<std::size_t>(frames));
    r.right.resize(static_cast<std::size_t>(frames));
    std::vector<engine::MidiEvent> due;
    std::size_t next = 0;
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        due.clear();
        for (; next < events.size() && events[next].frame < at + n; ++next) {
            due.push_back(events[next]);
            due.back().frame -= at;
        }
        f.engine.setPendingEvents(due.data(), static_cast<int>(due.size()));
        float* outputs[2] = {r.left.data() + at, r.right.data() + at};
        f.engine.renderBlock(outputs, n, f.outputGain);
        r.silentUnderANote = r.silentUnderANote || (f.engine.isSilent() && !f.engine.mainEnvelope.idle());
    }
    return r;
}

TEST(EngineFixture, BlocksOfAnyLengthRenderTheSameBits)
{
    // The render loop works a stretch between events at a time; in blocks of one frame it works
    // frame by frame. Every layer sounds, with glide, vibrato and a chord on the sympathetic
    // strings, so softly that the reverb falls quiet while the strings sound: they stop where
    // they are, a bend wakes the engine for a frame and a new note for a while. (An event at frame
    // d > 0 of a block plays before the block's sample d − 1, so the frame-by-frame reference takes
    // such an event a frame early.)
    struct Case {
        const char* name;
        float flanger, reverb;
    };
    const Case cases[] = {{"the reverb decides", 1, 1}, {"the flanger alone", 1, 0}, {"no effects", 0, 0}};
    std::vector<engine::MidiEvent> events;
    for (int k = 0; k < 5; ++k)
        events.push_back(midiMessage(10 + 997 * k, 0x90, 48 + 3 * k, 60 + 10 * k));
    events.push_back(midiMessage(3001, 0xD0, 80, 0));
    events.push_back(midiMessage(60001, 0xE0, 0, 90));
    events.push_back(midiMessage(70003, 0x90, 70, 100));
    for (int k = 0; k < 5; ++k)
        events.push_back(midiMessage(80000 + k, 0x80, 48 + 3 * k, 0));
    events.push_back(midiMessage(85000, 0x80, 70, 0));
    constexpr int kFrames = 100000;
    for (const Case& c : cases) {
        const auto play = [&](int block, const std::vector<engine::MidiEvent>& played) {
            test::EngineFixture f;
            const std::pair<int, float> settings[] = {
                {param::Glide, 0.3f},        {param::VibFx, 1.0f},        {param::PitchEnveOffset, 0.8f},
                {param::PitchEnvTime, 0.4f}, {param::Drone, 0.5f},        {param::Sympathetic, 0.6f},
                {param::ToneSwitch, 1.0f},   {param::Volume, 3e-5f},      {param::FlangerOn, c.flanger},
                {param::ReverberOn, c.reverb}};
            for (const auto& [index, value] : settings)
                f.set(index, value);
            return renderInBlocks(f, kFrames, block, played);
        };
        for (int block : {61, 512}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            std::vector<engine::MidiEvent> early = events;
            for (engine::MidiEvent& e : early)
                e.frame -= e.frame % block != 0 ? 1 : 0;
            const BlockRender frameByFrame = play(1, early);
            const BlockRender r = play(block, events);
            EXPECT_EQ(frameByFrame.silentUnderANote, c.reverb > 0.0f) << "silence while the main string sounds";
            EXPECT_GT(peak(frameByFrame.left, 70003, 75000), 1e-6) << "the new note wakes the engine";
            EXPECT_EQ(std::memcmp(r.left.data(), frameByFrame.left.data(), r.left.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(r.right.data(), frameByFrame.right.data(), r.right.size() * sizeof(float)), 0);
        }
    }
}

TEST(EngineFixture, StringsHeldPastTheirRecordingsAddNothingAndSoundWhenStruckAgain)
{
    // One-shot recordings of a tenth of a second: the main string, the drone and the sympathetic
    // strings of a held chord all run into the silent tail behind them, which they no longer read:
    // the output is exact zeros while the keys are held (the tail's 1e-20 left out). The engine
    // still holds them, and a key struck again sounds at once.
    sampletools::SampleFile set = test::oneZoneFile(test::sineSamples(441.0, 4410), 69);
    set.zones[0].loopStart = -1;
    set.zones[0].loopEnd = 0;
    test::EngineFixture f(44100.0f, set);
    f.set(param::FlangerOn, 0.0f);
    f.set(param::ReverberOn, 0.0f);
    f.set(param::Drone, 0.5f);
    f.set(param::Sympathetic, 0.6f);
    const auto [left, right] = f.render(3 * 44100, {midiMessage(0, 0x90, 60, 100), midiMessage(0, 0x90, 64, 100),
                                                    midiMessage(0, 0x90, 67, 100), midiMessage(2 * 44100, 0x90, 72, 100)});
    EXPECT_GT(peak(left, 0, 4410), 0.01);
    // (The struck key plays from the frame before its own, where the old head's fade begins.)
    EXPECT_EQ(peak(left, 44100, 2 * 44100 - 1), 0.0) << "the held strings' tails add nothing";
    EXPECT_GT(peak(left, 2 * 44100, 2 * 44100 + 2205), 0.01) << "struck again";
    EXPECT_EQ(left, right);
}

}  // namespace
