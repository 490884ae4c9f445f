// Sound sets through the plug-in: listed at construction, loaded by program changes, once each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "FakeHost.h"
#include "TestSupport.h"
#include "library/DataFolder.h"
#include "tools/samplefile/SampleFileWriter.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

/// A sample file whose zone count tells which set and file it came from.
void writeSet(const fs::path& folder, int zones, bool withSympathetic = true)
{
    fs::create_directories(folder);
    const struct {
        const char* name;
        int zones;
    } files[] = {{"MainS", zones}, {"Symp", zones + 1}, {"Drone", zones + 2}};
    for (const auto& file : files) {
        if (!withSympathetic && std::string(file.name) == "Symp")
            continue;
        sampletools::SampleFile sample;
        for (int z = 0; z < file.zones; ++z) {
            sampletools::Zone zone;
            zone.samples.assign(64, 0.25f);
            zone.keyLow = z;
            zone.keyHigh = z;
            sample.zones.push_back(zone);
        }
        std::string error;
        ASSERT_TRUE(sampletools::writeSampleFile((folder / (std::string(file.name) + ".QUORsnd")).string(), sample, error))
            << error;
    }
}

class SoundSetLoadingTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    fs::path data;

    void SetUp() override
    {
        library::resetSampleLoadFailedForTests();
        const fs::path root = settings.dir() / "root";
        ASSERT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        data = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        writeSet(data / "01-Sitar", 3);
        writeSet(data / "03-Oud", 5);
    }
    void TearDown() override { library::resetSampleLoadFailedForTests(); }

    static void selectSet(qrv::VstSynth& synth, float value)
    {
        synth.setParameter(param::SoundSet, value);
        synth.setProgram(synth.getProgram());
    }
};

TEST_F(SoundSetLoadingTest, ConstructionListsTheSetsAndProgramZeroLoadsItsSet)
{
    auto synth = test::makeSynth();
    ASSERT_EQ(synth->soundSets().count(), 2);
    EXPECT_STREQ(synth->soundSets()[0].name, "01-Sitar");
    EXPECT_EQ(synth->soundSets()[1].code, 2);
    EXPECT_EQ(synth->getParameter(param::SoundSet), 0.0f);
    EXPECT_EQ(synth->currentSoundSet(), 0);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 3);
    EXPECT_EQ(synth->newestSampleFiles().sympathetic.chunkCount(), 4);
    EXPECT_EQ(synth->newestSampleFiles().drone.chunkCount(), 5);
    EXPECT_FALSE(library::sampleLoadFailed);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SoundSetLoadingTest, ProgramChangesLoadEachSetOnce)
{
    auto synth = test::makeSynth();
    const auto switches = synth->soundSetLoads();
    selectSet(*synth, 2.9f);  // whole set numbers only: 2.9 is set 2, folder 03
    EXPECT_EQ(synth->currentSoundSet(), 2);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 5);
    EXPECT_EQ(synth->soundSetLoads(), switches + 1);

    synth->setProgram(synth->getProgram());
    EXPECT_EQ(synth->soundSetLoads(), switches + 1) << "the same set is not read again";

    selectSet(*synth, 1.0f);  // no folder 02: nothing changes
    EXPECT_EQ(synth->currentSoundSet(), 2);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 5);

    selectSet(*synth, 0.0f);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 3);
    EXPECT_EQ(synth->soundSetLoads(), switches + 2);
}

TEST_F(SoundSetLoadingTest, MissingFileWarnsOnceAndLeavesSilence)
{
    writeSet(data / "04-Broken", 2, /*withSympathetic=*/false);
    auto synth = test::makeSynth();
    testing::internal::CaptureStderr();
    selectSet(*synth, 3.0f);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 2);
    EXPECT_EQ(synth->newestSampleFiles().sympathetic.chunkCount(), 1);
    EXPECT_EQ(synth->newestSampleFiles().sympathetic.chunk(0).sampleCount, 90);
    EXPECT_EQ(synth->newestSampleFiles().drone.chunkCount(), 4);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Selected file is missing");
    EXPECT_EQ(messages.messages()[0].title, "Warning!");
    EXPECT_NE(errors.find("Code 1 - file "), std::string::npos) << errors;
    EXPECT_NE(errors.find("04-Broken/Symp.QUORsnd"), std::string::npos) << errors;
    EXPECT_TRUE(library::sampleLoadFailed);
}

TEST_F(SoundSetLoadingTest, WithoutSettingNothingIsListedOrLoaded)
{
    fs::remove(settings.settingsFile());
    auto synth = test::makeSynth();
    EXPECT_EQ(synth->soundSets().count(), 0);
    EXPECT_EQ(synth->currentSoundSet(), -1);
    EXPECT_EQ(synth->soundSetLoads(), 0u);
    selectSet(*synth, 0.0f);
    EXPECT_EQ(synth->soundSetLoads(), 0u);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SoundSetLoadingTest, ProgramChangeOnTheAudioThreadLoadsWithoutWaiting)
{
    auto synth = test::makeSynth();
    const auto switches = synth->soundSetLoads();
    synth->setProgram(111);
    synth->setParameter(param::SoundSet, 2.0f);
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[] = {left, right};
        synth->processReplacing(nullptr, outputs, 64);
        // A program change arriving from MIDI runs here, on the audio thread.
        synth->setProgram(111);
        EXPECT_EQ(synth->currentSoundSet(), 2);
        for (int block = 0; block < 5000 && synth->soundSetLoads() == switches; ++block) {
            synth->processReplacing(nullptr, outputs, 64);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    audio.join();
    EXPECT_EQ(synth->soundSetLoads(), switches + 1);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 5);
}

}  // namespace

namespace {

TEST_F(SoundSetLoadingTest, ZoneTooShortToPlayIsReportedOnceAtLoad)
{
    fs::create_directories(data / "05-Short");
    sampletools::SampleFile file;
    sampletools::Zone zone;
    zone.samples = {0.5f};
    zone.loopStart = 0;
    zone.loopEnd = 1;  // looped, one frame: nothing a player can interpolate
    file.zones.push_back(zone);
    std::string error;
    for (const char* name : {"MainS", "Symp", "Drone"})
        ASSERT_TRUE(sampletools::writeSampleFile((data / "05-Short" / (std::string(name) + ".QUORsnd")).string(), file, error));
    auto synth = test::makeSynth();
    selectSet(*synth, 4.0f);
    ASSERT_EQ(messages.messages().size(), 3u);
    EXPECT_EQ(messages.messages()[0].text, "File Size Error!");
    EXPECT_EQ(messages.messages()[0].title, "Error!");
}

}  // namespace
