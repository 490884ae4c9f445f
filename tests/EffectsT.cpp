// The flanger and the reverb in the output: a stereo tail that dies, then silence that costs nothing
// (on the engine alone), and the reverb switched off and on through the plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "library/QUORsnd.h"

namespace {

namespace param = qrv::param;

/// The last rendered run's two channels and their level.
struct Output {
    std::vector<float> left, right;

    void take(std::pair<std::vector<float>, std::vector<float>> out)
    {
        left = std::move(out.first);
        right = std::move(out.second);
    }
    double rms() const
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i)
            sum += 0.5 * (left[i] * left[i] + right[i] * right[i]);
        return std::sqrt(sum / static_cast<double>(left.size()));
    }
};

/// The settings both fixtures play with: the Init program's (flanger and reverb on), the main
/// string alone with no release, the reverb half wet.
constexpr std::pair<int, float> kEffectsSettings[] = {
    {param::Release, 0.0f}, {param::Drone, 0.0f}, {param::Sympathetic, 0.0f}, {param::ReverberMix, 0.5f}};

/// The engine on its own at 44.1 kHz.
class EffectsTest : public ::testing::Test, protected Output {
protected:
    test::EngineFixture fixture{44100.0f};

    void SetUp() override
    {
        for (auto [index, value] : kEffectsSettings)
            fixture.set(index, value);
    }
    /// Renders frames as one host block, with one MIDI message at frame 0 when status is not 0.
    void render(int frames, int status = 0, int key = 69)
    {
        std::vector<engine::MidiEvent> events;
        if (status)
            events.push_back(engine::midiMessage(0, status, key, status == 0x90 ? 110 : 0));
        take(fixture.renderBlock(frames, events));
    }
};

/// The same through the plug-in object, for what its own parameter writes do.
class PluginEffectsTest : public ::testing::Test, protected Output {
protected:
    test::SineSynth rig{44100};  // Init: flanger and reverb on
    qrv::VstSynth* synth = rig.synth.get();

    void SetUp() override
    {
        for (auto [index, value] : kEffectsSettings)
            synth->setParameter(index, value);
        render(1);
    }
    void render(int frames, int status = 0, int key = 69)
    {
        std::vector<vst::VstMidiEvent> events;
        if (status)
            events.push_back(test::midiEvent(0, status, key, status == 0x90 ? 110 : 0));
        auto out = test::renderWith(*synth, frames, events);
        take({std::move(out.left), std::move(out.right)});
    }
};

TEST_F(EffectsTest, ANoteLeavesAFiniteStereoTailThatDies)
{
    render(22050, 0x90);
    render(4410, 0x80);  // the string's release runs out within this block
    bool stereo = false;
    std::vector<double> levels;
    for (int tenth = 0; tenth < 20; ++tenth) {
        render(4410);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            stereo = stereo || left[i] != right[i];
        }
        levels.push_back(rms());
    }
    EXPECT_TRUE(stereo) << "the reverb's right channel differs from its left";
    EXPECT_GT(levels.front(), 1e-4) << "a reverb tail follows the note";
    EXPECT_LT(levels.back(), levels.front() * 0.1) << "and dies away";
}

TEST_F(EffectsTest, SilenceReturnsAboutOneSecondAfterTheTailDies)
{
    render(4410, 0x90);
    render(4410, 0x80);
    // Find the block where the output became inaudible, then the one where rendering stopped.
    int inaudibleAt = -1, silentAt = -1;
    for (int block = 0; block < 400 && silentAt < 0; ++block) {
        render(441);
        float peak = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        if (peak > 1e-4f)
            inaudibleAt = -1;
        else if (inaudibleAt < 0)
            inaudibleAt = block;
        if (fixture.engine.isSilent())
            silentAt = block;
    }
    ASSERT_GE(inaudibleAt, 0);
    ASSERT_GE(silentAt, 0) << "the instrument never fell silent";
    EXPECT_NEAR((silentAt - inaudibleAt) * 441.0 / 44100.0, 1.0, 0.1);
    render(4410);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f);
}

TEST_F(PluginEffectsTest, SwitchingTheReverbOffAndOnStartsFromSilence)
{
    const auto tailAfterNote = [&](bool toggle) {
        render(22050, 0x90);
        render(8820, 0x80);
        if (toggle) {
            synth->setParameter(param::ReverberOn, 0.0f);
            synth->setParameter(param::ReverberOn, 1.0f);
        }
        render(4410);
        return rms();
    };
    const double kept = tailAfterNote(false);
    render(44100 * 3);
    const double cleared = tailAfterNote(true);
    EXPECT_GT(kept, 1e-4);
    EXPECT_LT(cleared, kept * 0.01);
}

/// A fresh engine's first 0.1 s of key 69 with the reverb off and these flanger settings, at the
/// fake host's rate.
std::vector<float> flangedNote(float flangerOn, float flangerMix)
{
    test::EngineFixture fixture(48000.0f);
    for (auto [index, value] : {std::pair{param::ReverberOn, 0.0f}, {param::Drone, 0.0f}, {param::Sympathetic, 0.0f},
                                {param::FlangerOn, flangerOn}, {param::FlangerMix, flangerMix}})
        fixture.set(index, value);
    return fixture.renderBlock(4410, {engine::midiMessage(0, 0x90, 69, 110)}).first;
}

TEST(FlangerMix, ZeroInvertsTheDrySignalAndOneAddsTheWet)
{
    const auto dry = flangedNote(0.0f, 0.0f);
    const auto mixZero = flangedNote(1.0f, 0.0f);
    const auto mixOne = flangedNote(1.0f, 1.0f);
    double energy = 0.0, wet = 0.0;
    for (std::size_t i = 0; i < dry.size(); ++i) {
        ASSERT_FLOAT_EQ(mixZero[i], -dry[i]) << i;
        energy += dry[i] * dry[i];
        wet += (mixOne[i] - dry[i]) * (mixOne[i] - dry[i]);
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_GT(wet, energy * 0.01) << "mix 1 adds the flanger's output to the dry signal";
}

}  // namespace
