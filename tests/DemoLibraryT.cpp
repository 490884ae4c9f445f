// The converted demo library as the plug-in finds it: every set listed, each one loads whole.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "TestSupport.h"
#include "library/DataFolder.h"

namespace {

#if defined(QRV_DEMO_ROOT)

TEST(DemoLibrary, EverySetIsListedAndLoads)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    library::resetSampleLoadFailedForTests();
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
        // The played string answers every key.
        bool covered[128] = {};
        for (int z = 0; z < files.main.chunkCount(); ++z)
            for (int key = std::max(0, files.main.chunk(z).keyLow); key <= std::min(127, files.main.chunk(z).keyHigh); ++key)
                covered[key] = true;
        for (int key = 0; key < 128; ++key)
            ASSERT_TRUE(covered[key]) << sets[position].name << " key " << key;
    }
    EXPECT_FALSE(library::sampleLoadFailed);
    EXPECT_TRUE(messages.messages().empty());
}

#endif

}  // namespace
