// Every parameter acts on the engine as its row says, through the plug-in where it takes part (its
// stored forms, its threads, its own effects) and on the engine alone elsewhere; the drone and
// sympathetic strings follow the notes in each drone mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "dsp/NoteFrequencies.h"
#include "library/QUORsnd.h"

namespace {

namespace param = qrv::param;
using engine::AdsrStage;

// Drives a whole synth through parameter writes and MIDI events against a fake host, then reads
// the engine's envelopes, voices, filters and note lists directly. SetUp builds a data folder with
// two sine sound sets, creates the synth, selects program 111 and renders one frame. That frame
// makes the test's thread the rendering thread, so a write from it takes effect before the call
// returns, while a write from another thread waits for the next block. Notes go in through short
// rendered blocks. The last test compares rendered audio instead, taking each sound from a fresh
// instrument.
class ParameterApplicationTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    // Declared last, so it is destroyed before the settings and the message recorder it was built
    // under.
    std::unique_ptr<qrv::VstSynth> synth;

    void SetUp() override
    {
        const auto data = test::configureDataFolder(settings);
        test::writeSineSet(data / "01-Sine");
        // The folder numbers skip 02, so for this set the position in the menu (1) and the sound
        // set code (2) differ, which the sound set command test relies on.
        test::writeSineSet(data / "03-Low", 220.5f, 57);
        test::FakeHost::current().reset();
        // The tone filter coefficients and the vibrato increment expected below depend on this
        // rate.
        test::FakeHost::current().sampleRate = 44100;
        synth = std::make_unique<qrv::VstSynth>(&test::FakeHost::callback);
        synth->setProgram(111);
        render(1);  // this thread renders from now on, so changes apply at once
    }

    engine::Engine& voices() { return synth->voices(); }
    void set(int index, float value) { synth->setParameter(index, value); }
    void render(int frames, std::vector<vst::VstMidiEvent> events = {}) { test::renderWith(*synth, frames, events); }
    // The event sits at frame 0 of an 8-frame block, so it has been handled by the time this
    // returns. A note-off is sent as 0x80 with velocity 0.
    void key(int note, bool on) { render(8, {test::midiEvent(0, on ? 0x90 : 0x80, note, on ? 100 : 0)}); }
};

/// The same rows on the engine alone, where the plug-in only hands the value on.
class EngineParameterTest : public ::testing::Test {
protected:
    test::EngineFixture fixture{44100.0f};

    engine::Engine& voices() { return fixture.engine; }
    void set(int index, float value) { fixture.set(index, value); }
    void render(int frames, const std::vector<engine::MidiEvent>& events = {}) { fixture.renderBlock(frames, events); }
    void key(int note, bool on) { render(8, {engine::midiMessage(0, on ? 0x90 : 0x80, note, on ? 100 : 0)}); }
};

TEST_F(EngineParameterTest, ToneFiltersAt44100)
{
    const struct {
        float freq, band;
        float first, last;  // coefficients of tone filters 1 and 4
    } cases[] = {{0, 0, 0.9539f, 0.9539f}, {0, 1, 1.0f, 0.0289f}, {1, 1, 0.6895f, 0.02f}};
    for (const auto& c : cases) {
        set(param::ToneFreq, c.freq);
        set(param::ToneBand, c.band);
        EXPECT_NEAR(voices().toneFilters[0].coefficient(), c.first, 2e-4f) << c.freq << " " << c.band;
        EXPECT_NEAR(voices().toneFilters[3].coefficient(), c.last, 2e-4f) << c.freq << " " << c.band;
    }
}

TEST_F(EngineParameterTest, EnvelopeTimesDepthsTuningAndGlide)
{
    set(param::Release, 0.5f);
    const float release = 14.0f * (0.25f + 0.06f) * (0.25f + 0.06f);
    EXPECT_FLOAT_EQ(voices().mainEnvelope.releaseTime(), release);
    EXPECT_FLOAT_EQ(voices().droneEnvelope.releaseTime(), release);
    EXPECT_FLOAT_EQ(voices().sympatheticEnvelopes[12].releaseTime(), release);

    set(param::Velocity, 1.0f);
    EXPECT_FLOAT_EQ(voices().mainEnvelope.velocityDepth(), 0.999f);
    EXPECT_FLOAT_EQ(voices().sympatheticEnvelopes[0].velocityDepth(), 0.999f);
    set(param::PitchEnvVelocity, 0.0f);
    EXPECT_FLOAT_EQ(voices().pitchEnvelope.velocityDepth(), 0.001f);

    set(param::PitchEnvTime, 0.5f);
    EXPECT_FLOAT_EQ(voices().pitchEnvelope.decayTime(), 0.025f);
    EXPECT_NEAR(voices().vibrato.increment(), 4.0f / (44100.0f / 5.0f), 1e-9f);

    set(param::PitchTune, 0.75f);  // +6 semitones
    set(param::FineTune, 1.0f);
    EXPECT_EQ(voices().mainVoice.transpose(), 6);
    EXPECT_NEAR(voices().mainVoice.fineFactor(), 1.06116f, 1e-5f);
    EXPECT_EQ(voices().sympatheticVoices[12].transpose(), 6);
    EXPECT_EQ(voices().droneVoice.transpose(), 0) << "the drone has its own tuning";
    set(param::DroneTone, 1.0f);
    set(param::DroneFine, 0.0f);
    EXPECT_EQ(voices().droneVoice.transpose(), 6);
    EXPECT_NEAR(voices().droneVoice.fineFactor(), 1.0f - 1.0f / dsp::kTuningUnit, 1e-6f);

    set(param::Glide, 0.5f);
    EXPECT_TRUE(voices().mainVoice.glideOn());
    EXPECT_FLOAT_EQ(voices().mainVoice.glideTime(), 0.25f);
    set(param::Glide, 0.0f);
    EXPECT_FALSE(voices().mainVoice.glideOn());
}

TEST_F(ParameterApplicationTest, RootOutsideTheOctaveCountsAsC)
{
    const struct {
        float value;
        int root;
    } cases[] = {{2.0f, 2}, {11.9f, 11}, {12.0f, 0}, {-1.0f, 0}, {7.0f, 7}};
    for (const auto& c : cases) {
        set(param::MicroTuningRoot, c.value);
        // The parameter reads back exactly as written; only the root derived from it is cut to a
        // whole number and checked against the octave, so 11.9 gives 11 and 12.0 gives 0.
        EXPECT_EQ(synth->getParameter(param::MicroTuningRoot), c.value);
        EXPECT_EQ(synth->scales().tuningRoot(), c.root) << c.value;
    }
}

// Huge and non-finite codes on every whole-number parameter, then notes, a learned
// controller and a program change that read them: no conversion to a whole number may overflow
// (the sanitizer build stops at the first that does), and the output stays finite.
TEST_F(ParameterApplicationTest, HugeAndNonFiniteCodesAreReadSafely)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const int indices[] = {param::MonoType, param::DroneType, param::DroneSplitNote, param::PitchDeviation,
                           param::ToneDeviation, param::SoundSet, param::MicroTuningRoot, param::VolumeType,
                           param::PitchTune, param::DroneTone, param::PitchBend};
    for (int index : indices) {
        for (float value : {1e30f, -1e30f, kInf, -kInf, std::numeric_limits<float>::quiet_NaN()}) {
            SCOPED_TRACE(testing::Message() << "index " << index << " value " << value);
            set(param::ToneSwitch, 1.0f);
            set(index, value);
            // Bypass setParameter's own handling, as a damaged bank would.
            if (index < qrv::kNumParameters)
                synth->storedBank().programs[synth->getProgram()].values[index] = value;
            set(index == param::PitchTune ? param::FineTune : param::PitchTune, 0.5f);
            set(param::DroneTone, synth->getParameter(param::DroneTone));
            render(64, {test::midiEvent(0, 0x90, 40, 100), test::midiEvent(1, 0x90, 70, 90),
                        test::midiEvent(2, 0xE0, 0, 100), test::midiEvent(3, 0xB0, 1, 64),
                        test::midiEvent(4, 0x80, 40, 0), test::midiEvent(5, 0x80, 70, 0)});
            synth->applyProgram();
            for (float x : test::renderWith(*synth, 64).left)
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

// An infinity is no code but points to one end of the range; a NaN is no value at all.
TEST_F(ParameterApplicationTest, InfinitiesAreTakenAsTheEndsOfTheRange)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The stored column gives the ends of each range, such as 0 to 83 for the split note and 2 to
    // 5 for the pitch deviation.
    const struct {
        int index;
        float value, stored;
    } cases[] = {
        {param::Volume, kInf, 1.0f},        {param::Volume, -kInf, 0.0f},
        {param::DroneSplitNote, kInf, 83.0f}, {param::DroneSplitNote, -kInf, 0.0f},
        {param::PitchDeviation, kInf, 5.0f}, {param::PitchDeviation, -kInf, 2.0f},
        {param::SoundSet, kInf, 98.0f},     {param::MicroTuningRoot, kInf, 11.0f},
        {param::VolumeType, kInf, 2.0f},
    };
    for (const auto& c : cases) {
        set(c.index, 0.0f);
        set(c.index, c.value);
        EXPECT_EQ(synth->getParameter(c.index), c.stored) << c.index << " " << c.value;
    }
    // Still in force from the last row of the table, where positive infinity was stored as 2.
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);  // VolumeType 2
    set(param::MonoType, kInf);
    EXPECT_EQ(synth->getParameter(param::MonoType), 0.6666667f);  // code 2, stored as its third
    set(param::Volume, 0.25f);
    set(param::Volume, std::numeric_limits<float>::quiet_NaN());
    // The NaN leaves the earlier value standing instead of replacing it with a default or an end
    // of the range.
    EXPECT_EQ(synth->getParameter(param::Volume), 0.25f);
}

TEST_F(ParameterApplicationTest, ReverbClearsOnlyWhenSwitchedOff)
{
    key(69, true);
    // Half a second of sound fills the comb buffers, so that there is something to clear.
    render(22050);
    // Adds up magnitudes, because positive and negative samples could otherwise cancel and make a
    // full buffer look empty.
    const auto tail = [&] {
        float sum = 0.0f;
        for (const auto& comb : voices().reverb.combsLeft)
            for (float cell : comb.buffer)
                sum += std::fabs(cell);
        return sum;
    };
    ASSERT_GT(tail(), 0.0f);
    set(param::ReverberOn, 0.5f);
    // Any value above zero still means on, so moving from the default to 0.5 must not cut the
    // tail.
    EXPECT_GT(tail(), 0.0f);
    set(param::ReverberOn, 0.0f);
    // No block is rendered in between: on the rendering thread the buffers are emptied within the
    // write itself.
    EXPECT_EQ(tail(), 0.0f);
}

// Both writes fall between two blocks, so the next block finds the switch on, just as it was
// before. The clearing must therefore be remembered from the first write, or the old tail would go
// on sounding.
TEST_F(ParameterApplicationTest, ReverbSwitchedOffAndOnFromAnotherThreadIsClearedAtTheNextBlock)
{
    key(69, true);
    render(22050);
    key(69, false);
    // Joining at once keeps the order fixed: both writes are finished before the next block
    // starts, yet they come from a thread that does not render.
    std::thread([&] {
        set(param::ReverberOn, 0.0f);
        set(param::ReverberOn, 1.0f);
    }).join();
    render(1);
    // The one frame rendered since feeds each comb at most one cell.
    int nonZero = 0;
    for (const auto& comb : voices().reverb.combsLeft)
        for (float cell : comb.buffer)
            nonZero += cell != 0.0f;
    // Counting cells tells a cleared buffer from a quiet one: an old tail would leave many cells
    // filled, however faint.
    EXPECT_LE(nonZero, static_cast<int>(voices().reverb.combsLeft.size()));
}

TEST_F(EngineParameterTest, DroneStopsOnlyAtZero)
{
    key(60, true);
    ASSERT_FALSE(voices().droneEnvelope.idle());
    set(param::Drone, 0.01f);
    EXPECT_FALSE(voices().droneEnvelope.idle());
    set(param::Drone, 0.0f);
    EXPECT_TRUE(voices().droneEnvelope.idle());
    EXPECT_EQ(voices().droneEnvelope.level(), 0.0f);
}

TEST_F(EngineParameterTest, ModeChangesResetTheVoices)
{
    key(60, true);
    set(param::DroneType, 1.0f / 3.0f);
    EXPECT_TRUE(voices().mainNotes.empty());
    EXPECT_EQ(voices().mainEnvelope.stage(), AdsrStage::Release);
    EXPECT_TRUE(voices().droneEnvelope.idle());
}

TEST_F(ParameterApplicationTest, ChangesFromAnotherThreadWaitForTheNextBlock)
{
    std::thread editor([&] { set(param::Release, 1.0f); });
    editor.join();
    EXPECT_NE(voices().mainEnvelope.releaseTime(), 14.0f * 1.06f * 1.06f);
    render(1);
    EXPECT_FLOAT_EQ(voices().mainEnvelope.releaseTime(), 14.0f * 1.06f * 1.06f);
}

TEST_F(ParameterApplicationTest, ForgettingControllersAsksFirst)
{
    auto& bank = synth->storedBank();
    bank.parameters[13].learnedController = 7;
    bank.parameters[20].learnedController = 1;
    messages.answer(false);
    synth->forgetLearnedControllers();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Forget Learned MidiCC?");
    EXPECT_EQ(messages.messages()[0].title, "Warning!");
    EXPECT_EQ(messages.messages()[0].kind, os::MessageKind::yesNo);
    EXPECT_EQ(bank.parameters[13].learnedController, 7);
    messages.answer(true);
    synth->forgetLearnedControllers();
    EXPECT_EQ(bank.parameters[13].learnedController, 0);
    EXPECT_EQ(bank.parameters[20].learnedController, 0);
}

TEST_F(ParameterApplicationTest, SoundSetCommandLoadsTheMenuPosition)
{
    synth->chooseSoundSet(1);  // the second folder: 03-Low, code 2
    EXPECT_EQ(synth->currentSoundSet(), 2);
    EXPECT_EQ(synth->getParameter(param::SoundSet), 2.0f);
    for (int position : {7, -1, 100})  // nothing there, or no position of the list
        synth->chooseSoundSet(position);
    EXPECT_EQ(synth->currentSoundSet(), 2);
}

// --- the drone and the sympathetic strings ---

TEST_F(EngineParameterTest, SyncDroneRestartsAtKey36WithEveryNote)
{
    set(param::DroneType, 0.0f);
    set(param::DroneTone, 1.0f);  // +6 semitones
    key(60, true);
    EXPECT_EQ(voices().droneVoice.note(), 36);
    EXPECT_EQ(voices().droneVoice.transpose(), 6);
    EXPECT_FALSE(voices().droneEnvelope.idle());
    key(60, false);
    EXPECT_EQ(voices().droneEnvelope.stage(), AdsrStage::Release);
}

TEST_F(ParameterApplicationTest, FreeDroneRunsWhileTheTransportPlays)
{
    set(param::DroneType, 1.0f / 3.0f);
    auto& host = test::FakeHost::current();
    host.hasTime = true;
    host.time.samplePos = 0;
    key(60, true);
    key(60, false);
    for (int block = 1; block <= 5; ++block) {
        host.time.samplePos = 512.0 * block;
        render(512);
        EXPECT_NE(voices().droneEnvelope.stage(), AdsrStage::Release) << "playing, block " << block;
    }
    render(512);  // the position stands: the transport stopped
    EXPECT_EQ(voices().droneEnvelope.stage(), AdsrStage::Release);
    host.hasTime = false;
}

TEST_F(EngineParameterTest, ToSplitPlaysKeysBelowTheSplitAnOctaveDown)
{
    set(param::DroneType, 2.0f / 3.0f);
    set(param::DroneSplitNote, 24.0f);  // split at key 48
    key(40, true);
    EXPECT_EQ(voices().droneVoice.note(), 28);
    EXPECT_TRUE(voices().mainNotes.empty()) << "the main string does not take it";
    key(48, true);
    EXPECT_TRUE(voices().mainNotes.isHeld(48));
    key(40, false);
    EXPECT_EQ(voices().droneEnvelope.stage(), AdsrStage::Release);
}

TEST_F(EngineParameterTest, SympatheticStringsRingAtThePitchClass)
{
    key(61, true);
    EXPECT_EQ(voices().sympatheticVoices[0].note(), 37);
    EXPECT_FALSE(voices().sympatheticEnvelopes[0].idle());
    key(61, false);
    EXPECT_EQ(voices().sympatheticEnvelopes[0].stage(), AdsrStage::Release);

    // Thirteen held keys: the thirteenth takes the oldest string.
    voices().resetVoices();
    render(44100 * 6);
    for (int k = 0; k < 13; ++k)
        key(48 + k, true);
    EXPECT_EQ(voices().sympatheticNotes.keyAt(0), 60);
    EXPECT_EQ(voices().sympatheticVoices[0].note(), 36);
}

}  // namespace

namespace {

/// Renders half a second of key 69 held, from a fresh engine at the fake host's rate, with these
/// settings.
std::vector<float> heldNote(float monoType, float sympathetic)
{
    test::EngineFixture fixture(48000.0f);
    fixture.set(param::MonoType, monoType);
    fixture.set(param::Drone, 0.0f);
    fixture.set(param::Sympathetic, sympathetic);
    return fixture.renderBlock(22050, {engine::midiMessage(0, 0x90, 69, 100)}).first;
}

// Compares the second halves only, which leaves out the attack. The vector b must be at least as
// long as a, and a needs two samples or more, because half its size is the divisor.
double differenceRms(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = a.size() / 2; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size() / 2));
}

TEST(SympatheticLevel, InLegatoItFollowsTheMainStringsLoudness)
{
    // The sympathetic string's share of the output: with it, less without it.
    const double legato = differenceRms(heldNote(0.0f, 1.0f), heldNote(0.0f, 0.0f));
    const double alterne = differenceRms(heldNote(1.0f / 3.0f, 1.0f), heldNote(1.0f / 3.0f, 0.0f));
    // Guards the ratio below against a divisor near zero, which would mean the string was not
    // heard at all.
    ASSERT_GT(alterne, 0.01);
    // In LEGATO the level is scaled by the follower of the main string (about its mean absolute
    // value, here near 0.3) plus 0.04; otherwise it is the parameter alone.
    EXPECT_GT(legato / alterne, 0.04);
    // With the follower near 0.3 the expected ratio is about 0.3 + 0.04 = 0.34, well inside both
    // bounds.
    EXPECT_LT(legato / alterne, 0.6);
}

}  // namespace
