// The plug-in object's construction: the host's sample rate, and what a host without answers gets.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "TestSupport.h"

namespace {

TEST(PluginObject, TakesTheHostsSampleRateAtConstruction)
{
    test::IsolatedSettings settings;
    const struct {
        vst::intptr hostAnswer;
        // The rate expected from each answer: a positive one is taken as it is, while 0 and -1
        // both fall back to 44100.
        float rate;
    } cases[] = {{96000, 96000.0f}, {0, 44100.0f}, {-1, 44100.0f}};
    for (const auto& c : cases) {
        // The fake host is shared through current(), so each case clears what the one before left
        // in it.
        test::FakeHost::current().reset();
        test::FakeHost::current().sampleRate = c.hostAnswer;
        qrv::VstSynth synth(&test::FakeHost::callback);
        EXPECT_EQ(synth.getSampleRate(), c.rate) << c.hostAnswer;
        EXPECT_EQ(synth.currentStoredRate(), c.rate);
        EXPECT_EQ(synth.voices().sampleRate(), c.rate);
        EXPECT_FALSE(synth.isEngineBuilding());
    }
}

TEST(PluginObject, NewSampleRateIsRecordedAtOnceAndAdoptedLater)
{
    test::IsolatedSettings settings;
    auto synth = test::makeSynth();
    synth->setSampleRate(88200.0f);
    EXPECT_EQ(synth->getSampleRate(), 88200.0f);
    // The two getters may differ: the requested rate is already 88200, while the stored one keeps
    // the construction value, as no block has been processed.
    EXPECT_EQ(synth->currentStoredRate(), 48000.0);
}

TEST(PluginObject, WithoutHostCallbackNothingIsDeclared)
{
    test::IsolatedSettings settings;
    qrv::VstSynth synth(nullptr);
    const vst::AEffect* effect = synth.getAeffect();
    // An exact comparison: the synth, replacing and editor flags must all be absent. The single
    // input below likewise differs from the zero inputs declared to a real host.
    EXPECT_EQ(effect->flags, vst::effFlagsProgramChunks);
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(effect->numParams, 57);
    EXPECT_EQ(synth.getProgram(), 0);
}

}  // namespace
