// What a parameter write does in the engine: every value the render loop and the note handling read
// is taken afresh at each block, whether or not the engine was told of the write.
#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "plugin/Parameters.h"

namespace {

namespace param = qrv::param;
using engine::midiMessage;

/// Notes with bend and aftertouch, long enough for every layer and its tail to sound.
const std::vector<engine::MidiEvent> kPhrase = {
    midiMessage(0, 0x90, 60, 100),   midiMessage(700, 0xE0, 0, 100), midiMessage(900, 0xD0, 90, 0),
    midiMessage(3000, 0x90, 64, 80), midiMessage(5000, 0x80, 60, 0), midiMessage(6000, 0x90, 40, 110),
    midiMessage(9000, 0x80, 64, 0),  midiMessage(9500, 0x80, 40, 0),
};
constexpr int kFrames = 12000;

TEST(ParameterEffects, AValueChangedBetweenBlocksCountsFromTheNextWhetherOrNotTheEngineIsTold)
{
    // Another thread's write reaches the engine's objects only through applyParameter at the next
    // block; the values the loop and the notes read alone must follow from the block's start all
    // the same. Each case changes one such value over a set-up that lets it matter, and is heard.
    struct Setting {
        int index;
        float value;
    };
    struct Case {
        Setting change;
        std::vector<Setting> setUp;
    };
    const Case cases[] = {
        {{param::Volume, 0.3f}, {}},
        {{param::Drone, 0.9f}, {}},
        {{param::Sympathetic, 0.8f}, {}},
        {{param::MonoType, 0.0f}, {}},
        {{param::FlangerOn, 0.0f}, {}},
        {{param::FlangerMix, 0.7f}, {}},
        {{param::CombiFx, 1.0f}, {}},
        {{param::ReverberOn, 0.0f}, {}},
        {{param::ToneSwitch, 1.0f}, {{param::ToneFreq, 0.4f}, {param::ToneBand, 0.3f}}},
        {{param::ToneDeviation, 5.0f}, {{param::ToneSwitch, 1.0f}, {param::ToneFreq, 0.4f}}},
        {{param::PitchDeviation, 5.0f}, {}},
        {{param::PitchEnveOffset, 0.9f}, {{param::PitchEnvTime, 0.5f}}},
        {{param::VibFx, 1.0f}, {{param::PitchEnvTime, 0.5f}, {param::PitchEnveOffset, 0.7f}}},
        {{param::PitchBend, 0.5f}, {}},
        {{param::DroneSplitNote, 30.0f}, {{param::DroneType, 2 * qrv::kOneThird}}},
    };
    for (const Case& c : cases) {
        test::EngineFixture unchanged, told, untold;
        for (test::EngineFixture* f : {&unchanged, &told, &untold})
            for (const Setting& s : c.setUp)
                f->set(s.index, s.value);
        for (test::EngineFixture* f : {&unchanged, &told, &untold})
            f->render(test::EngineFixture::kBlock);  // the write falls between blocks
        told.set(c.change.index, c.change.value);
        untold.parameters.set(c.change.index, c.change.value);
        const auto reference = unchanged.render(kFrames, kPhrase);
        const auto heard = told.render(kFrames, kPhrase);
        EXPECT_NE(heard, reference) << "parameter " << c.change.index << " makes no difference";
        EXPECT_EQ(untold.render(kFrames, kPhrase), heard) << "parameter " << c.change.index;
    }
}

}  // namespace
