// The converted demo library as the plug-in finds it: every set listed, each one loads whole.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "TestSupport.h"
#include "engine/ParameterEffects.h"
#include "library/DataFolder.h"

namespace {

#if defined(QRV_DEMO_ROOT)

TEST(DemoLibrary, EverySetIsListedAndLoads)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    ASSERT_TRUE(library::writeRegistryText(QRV_DEMO_ROOT, "Brelvox_Data"));
    auto synth = test::makeSynth();
    const auto& sets = synth->soundSets();
    ASSERT_GE(sets.count(), 12);
    EXPECT_STREQ(sets[0].name, "01-Sitar");
    EXPECT_EQ(synth->currentSoundSet(), 0) << "program 0 loads the first set";

    for (int position = 0; position < sets.count(); ++position) {
        synth->setParameter(qrv::param::SoundSet, static_cast<float>(sets[position].code));
        synth->setProgram(synth->getProgram());
        const auto& files = synth->newestSampleFiles();
        for (const library::QUORsnd* file : {&files.main, &files.sympathetic, &files.drone}) {
            EXPECT_EQ(file->lastLoadCode(), library::sampleload::ok) << sets[position].name;
            EXPECT_GE(file->chunkCount(), 1) << sets[position].name;
        }
        EXPECT_FALSE(files.loadFailed()) << sets[position].name;
        // The played string answers every key.
        bool covered[128] = {};
        for (int z = 0; z < files.main.chunkCount(); ++z)
            for (int key = std::max(0, files.main.chunk(z).keyLow); key <= std::min(127, files.main.chunk(z).keyHigh); ++key)
                covered[key] = true;
        for (int key = 0; key < 128; ++key)
            ASSERT_TRUE(covered[key]) << sets[position].name << " key " << key;
    }
    EXPECT_TRUE(messages.messages().empty());
}

#endif

}  // namespace

#if defined(QRV_DEMO_ROOT)

#include "tools/audition/Audition.h"

namespace {

TEST(FactoryBank, EveryProgramPlaysItsSetAndScale)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    ASSERT_TRUE(library::writeRegistryText(QRV_DEMO_ROOT, "Brelvox_Data"));
    auto synth = test::makeSynth();
    int named = 0;
    for (int program = 0; program < qrv::kNumPrograms; ++program) {
        const auto& record = synth->bank().programs[program];
        const std::string name(qrv::fieldText(record.name));
        const int code = static_cast<int>(record.values[qrv::param::SoundSet]);
        EXPECT_GE(synth->soundSets().positionOfCode(code), 0) << name << ": no set " << code;
        const std::string scale(qrv::fieldText(record.scaleName));
        bool listed = false;
        const tuning::ScaleLibrary& scales = synth->scaleLibrary();
        for (int i = 0; i < scales.scaleCount(); ++i)
            listed = listed || scales.scaleName(i) == scale;
        EXPECT_TRUE(listed) << name << ": no scale " << scale;
        EXPECT_EQ(record.values[qrv::param::PitchDeviation], 2.0f) << name;
        // Two semitones each way, as MIDI files are written for.
        EXPECT_EQ(engine::bendSemitonesOf(record.values[qrv::param::PitchBend]), 2) << name;
        if (name == "Init") {
            EXPECT_EQ(scale, qrv::kEqualTemperament);
        } else {
            ++named;
            const float tone = record.values[qrv::param::ToneDeviation];
            EXPECT_TRUE(tone == 3.0f || tone == 4.0f || tone == 5.0f) << name;
        }
    }
    EXPECT_EQ(named, 111);

    // Each program's phrase through the entry point: finite, sounding, never clipping, and its tail ends.
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    for (int program = 0; program < qrv::kNumPrograms; ++program) {
        const auto result = audition::play(*plugin, program);
        const std::string name = plugin->programNameIndexed(program).value_or("?");
        EXPECT_TRUE(result.finite) << name;
        EXPECT_LT(result.peakDb, -0.5) << name;
        EXPECT_GT(result.rmsDb, -40.0) << name;
        EXPECT_TRUE(result.tailEnds) << name;
    }
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace

#endif
