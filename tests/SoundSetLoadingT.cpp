// Sound sets through the plug-in: listed at construction, loaded by program changes, once each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "EditorUser.h"
#include "FakeHost.h"
#include "OneZoneSet.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "library/DataFolder.h"
#include "platform/os/Settings.h"
#include "host/VstHost.h"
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
        const fs::path root = settings.dir() / "root";
        ASSERT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        data = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        writeSet(data / "01-Sitar", 3);
        writeSet(data / "03-Oud", 5);
    }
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
    EXPECT_FALSE(synth->newestSampleFiles().loadFailed());
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SoundSetLoadingTest, TheSetsOfTheBankAreReadOnceAtStartAndKept)
{
    auto synth = test::makeSynth();
    synth->waitForSoundSets();
    // The factory programs play both sets: the background fill reads each once.
    EXPECT_EQ(synth->soundSetLoads(), 2u);
    EXPECT_EQ(synth->soundSetMemory().cache().setCount(), 2);
    selectSet(*synth, 2.9f);  // whole set numbers only: 2.9 is set 2, folder 03
    EXPECT_EQ(synth->currentSoundSet(), 2);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 5);

    selectSet(*synth, 1.0f);  // no folder 02: nothing changes
    EXPECT_EQ(synth->currentSoundSet(), 2);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 5);

    selectSet(*synth, 0.0f);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 3);
    EXPECT_EQ(synth->soundSetLoads(), 2u) << "a set in memory is not read again";
}

TEST_F(SoundSetLoadingTest, MissingFileWarnsOnceAndLeavesSilence)
{
    writeSet(data / "04-Broken", 2, /*withSympathetic=*/false);
    auto synth = test::makeSynth();
    testing::internal::CaptureStderr();
    selectSet(*synth, 3.0f);
    const std::string errors = testing::internal::GetCapturedStderr();
    // A set with a file missing is not kept: it is read again when asked for again.
    EXPECT_EQ(synth->currentSoundSet(), 3);
    EXPECT_EQ(synth->soundSetMemory().find(3), nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].text.find("Selected file is missing: "), std::string::npos);
    EXPECT_NE(messages.messages()[0].text.find("04-Broken/Symp.QUORsnd"), std::string::npos)
        << messages.messages()[0].text;
    EXPECT_EQ(messages.messages()[0].title, "Warning!");
    EXPECT_NE(errors.find("Code 1 - file "), std::string::npos) << errors;
    EXPECT_NE(errors.find("04-Broken/Symp.QUORsnd"), std::string::npos) << errors;
    // A block on an audio thread of its own takes the set up, and this thread stays the editor's.
    const auto renderABlock = [&] { std::thread([&] { test::renderWith(*synth, 1); }).join(); };
    renderABlock();
    EXPECT_TRUE(synth->voices().sampleLoadFailed());

    // Asked for again once the file is there, the set is read again and plays.
    writeSet(data / "04-Broken", 2);
    selectSet(*synth, 3.0f);
    EXPECT_EQ(synth->newestSampleFiles().sympathetic.chunkCount(), 3);
    EXPECT_NE(synth->soundSetMemory().find(3), nullptr);
    renderABlock();
    EXPECT_FALSE(synth->voices().sampleLoadFailed());
    EXPECT_EQ(messages.messages().size(), 1u);

    // The next set that loads cleanly plays again.
    selectSet(*synth, 0.0f);
    EXPECT_FALSE(synth->newestSampleFiles().loadFailed());
    renderABlock();
    EXPECT_FALSE(synth->voices().sampleLoadFailed());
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

TEST_F(SoundSetLoadingTest, OnTheAudioThreadASetInMemorySwitchesAtOnceAndAnotherLoadsMeanwhile)
{
    {
        // Room for one of these sets only: the fill keeps the first program's.
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber(library::kSoundSetMemorySetting, 1));
    }
    auto synth = test::makeSynth();
    synth->waitForSoundSets();
    ASSERT_EQ(synth->soundSetLoads(), 1u);
    synth->setProgram(111);
    synth->setParameter(param::SoundSet, 2.0f);
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[] = {left, right};
        synth->processReplacing(nullptr, outputs, 64);
        const auto switches = synth->soundSetSwitches();
        // A program change arriving from MIDI runs here, on the audio thread: set 2 is not in
        // memory, so it is asked for and the block goes on.
        synth->setProgram(111);
        EXPECT_EQ(synth->currentSoundSet(), 2);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (synth->soundSetSwitches() == switches && std::chrono::steady_clock::now() < deadline) {
            synth->processReplacing(nullptr, outputs, 64);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(synth->soundSetSwitches(), switches + 1) << "set 2 arrived";
        // Set 0 was played until then, so it stayed: back to it at once, without a block.
        synth->setParameter(param::SoundSet, 0.0f);
        synth->setProgram(111);
        EXPECT_EQ(synth->soundSetSwitches(), switches + 2);
    });
    audio.join();
    EXPECT_EQ(synth->soundSetLoads(), 2u);
    EXPECT_EQ(synth->newestSampleFiles().main.chunkCount(), 3);
}

TEST_F(SoundSetLoadingTest, InstancesOnTheSameFilesShareOneCopyAndACloseReleasesIt)
{
    auto one = test::makeSynth();
    one->waitForSoundSets();
    auto two = test::makeSynth();
    two->waitForSoundSets();
    EXPECT_EQ(two->soundSetLoads(), 0u) << "the second instance reads nothing";
    EXPECT_EQ(&two->newestSampleFiles(), &one->newestSampleFiles()) << "one copy";
    EXPECT_EQ(one->soundSetMemory().cache().setCount(), 2);
    EXPECT_EQ(&one->soundSetMemory().cache(), &two->soundSetMemory().cache());

    // A third instance on another folder's files, with room for no set beside those in use: the
    // sets nobody uses any more leave as the others close.
    {
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber(library::kSoundSetMemorySetting, 1));
    }
    writeSet(data / "05-Big", 1000);  // about 1.4 MB: over the budget alone
    auto three = test::makeSynth();
    selectSet(*three, 4.0f);
    three->waitForSoundSets();
    ASSERT_NE(three->soundSetMemory().find(4), nullptr);
    one.reset();
    two.reset();
    three->soundSetMemory().cache().waitUntilIdle();
    EXPECT_EQ(three->soundSetMemory().cache().setCount(), 1) << "only the set the last instance plays";
}

}  // namespace

namespace {

TEST_F(SoundSetLoadingTest, ZoneTooShortToPlayIsReportedOnceAtLoad)
{
    sampletools::SampleFile file = test::oneZoneFile({0.5f});
    file.zones[0].loopEnd = 1;  // looped, one frame: nothing a player can interpolate
    std::string error;
    ASSERT_TRUE(test::writeOneFileSet(data / "05-Short", file, error)) << error;
    auto synth = test::makeSynth();
    selectSet(*synth, 4.0f);
    ASSERT_EQ(messages.messages().size(), 3u);
    EXPECT_EQ(messages.messages()[0].text, "File Size Error!");
    EXPECT_EQ(messages.messages()[0].title, "Error!");
}

}  // namespace

namespace {

/// The loudest sample of a note played for a fifth of a second.
float peakOfANote(host::Plugin& plugin)
{
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    float peak = 0.0f;
    for (int block = 0; block < 18; ++block) {
        const host::MidiMessage noteOn{0, {0x90, 69, 100}, 3};
        plugin.process(block == 0 ? std::span(&noteOn, 1) : std::span<const host::MidiMessage>(), 512, outputs);
        for (int i = 0; i < 512; ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    const host::MidiMessage noteOff{0, {0x80, 69, 0}, 3};
    plugin.process({&noteOff, 1}, 512, outputs);
    return peak;
}

/// An instance through the entry point, rendering offline (every block waits for its set) and
/// resumed; null, with the reason reported, when it does not load.
std::unique_ptr<host::Plugin> startOffline()
{
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
        plugin->setOfflineRendering(true);
        plugin->resume();
    }
    return plugin;
}

TEST(SoundSetLoadingThroughTheEntryPoint, ASetWhoseFileWasMissingPlaysOnceItIsBack)
{
    enum class Way { awayAndBack, menu, chunk };
    for (const Way way : {Way::awayAndBack, Way::menu, Way::chunk}) {
        SCOPED_TRACE(static_cast<int>(way));
        test::IsolatedSettings settings;
        const fs::path data = test::configureDataFolder(settings);
        test::writeSineSet(data / "01-Sine");
        test::writeSineSet(data / "02-Other", 660.0f);
        const fs::path mainFile = data / "02-Other" / "MainS.QUORsnd";
        const fs::path away = settings.dir() / "MainS.QUORsnd";
        fs::rename(mainFile, away);

        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin) << error;
        // The host's calls all come from this thread, which renders too: offline, every block waits
        // for the set it is to play.
        plugin->setOfflineRendering(true);
        plugin->resume();
        ASSERT_GT(peakOfANote(*plugin), 0.1f) << "the first set plays";

        // A program on the set whose file is missing: silence (and a word to the user).
        testing::internal::CaptureStderr();
        plugin->setParameter(param::SoundSet, 1.0f);
        plugin->setProgram(static_cast<vst::int32>(plugin->getProgram()));
        EXPECT_EQ(peakOfANote(*plugin), 0.0f);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("02-Other/MainS.QUORsnd"), std::string::npos) << errors;
        const std::vector<std::uint8_t> state = plugin->getChunk(false);

        fs::rename(away, mainFile);
        switch (way) {
        case Way::awayAndBack:
            plugin->setParameter(param::SoundSet, 0.0f);
            plugin->setProgram(static_cast<vst::int32>(plugin->getProgram()));
            plugin->setParameter(param::SoundSet, 1.0f);
            plugin->setProgram(static_cast<vst::int32>(plugin->getProgram()));
            break;
        case Way::menu:
            test::EditorUser(*plugin).chooseInMenu(panel::tag::SoundSetMenu, 1);  // its second entry, 02-Other
            break;
        case Way::chunk:
            ASSERT_EQ(plugin->setChunk(state, false), 1);
            break;
        }
        EXPECT_GT(peakOfANote(*plugin), 0.1f) << "the set plays once its file is back";
    }
}

TEST(SoundSetLoadingThroughTheEntryPoint, EachInstanceKeepsTheDataFolderItStartedWith)
{
    test::IsolatedSettings settings;
    const fs::path first = test::configureDataFolder(settings);
    test::writeSineSet(first / "01-Sine");
    test::writeSineSet(first / "02-Other", 660.0f);
    {
        // Room for one set: the second is read when it is chosen.
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber(library::kSoundSetMemorySetting, 1));
    }
    auto one = startOffline();
    ASSERT_TRUE(one);
    ASSERT_GT(peakOfANote(*one), 0.1f);

    // The user points the setting at another folder, as the data path dialogue does, and a second
    // instance starts on it.
    const fs::path otherRoot = settings.dir() / "elsewhere";
    ASSERT_TRUE(library::writeRegistryText(otherRoot.c_str(), library::kDataFolderSetting));
    const fs::path second = otherRoot / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
    test::writeSineSet(second / "01-Sine", 330.0f);
    auto two = startOffline();
    ASSERT_TRUE(two);
    EXPECT_GT(peakOfANote(*two), 0.1f);

    // The first goes on with the folder it started with: the set it chooses now and the default
    // bank it saves are in it.
    testing::internal::CaptureStderr();
    one->setParameter(param::SoundSet, 1.0f);
    one->setProgram(static_cast<vst::int32>(one->getProgram()));
    EXPECT_GT(peakOfANote(*one), 0.1f);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "");
    test::EditorUser(*one).chooseOption(qrv::option::SaveDefaultBank);
    EXPECT_TRUE(fs::exists(first / "Default.bnk"));
    EXPECT_FALSE(fs::exists(second / "Default.bnk"));
    test::EditorUser(*two).chooseOption(qrv::option::SaveDefaultBank);
    EXPECT_TRUE(fs::exists(second / "Default.bnk"));
}

}  // namespace

TEST(SoundSetLoadingThroughTheEntryPoint, ASetWrittenAnewIsReadAnewByTheNextInstanceAndTheFirstPlaysOn)
{
    test::IsolatedSettings settings;
    const fs::path data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f);
    // The pitch of a note, in rising zero crossings of its first 4096 frames (441 Hz: about 41).
    const auto note = [](host::Plugin& plugin) {
        std::vector<float> left(4096), right(4096);
        float* outputs[] = {left.data(), right.data()};
        const host::MidiMessage noteOn{0, {0x90, 69, 100}, 3};
        plugin.process({&noteOn, 1}, 4096, outputs);
        const host::MidiMessage noteOff{0, {0x80, 69, 0}, 3};
        std::vector<float> ignored(4096), also(4096);
        float* tail[] = {ignored.data(), also.data()};
        for (int block = 0; block < 20; ++block)
            plugin.process(block == 0 ? std::span(&noteOff, 1) : std::span<const host::MidiMessage>(), 4096, tail);
        int crossings = 0;
        for (std::size_t i = 1; i < left.size(); ++i)
            crossings += left[i - 1] < 0.0f && left[i] >= 0.0f;
        return crossings;
    };
    auto one = startOffline();
    ASSERT_TRUE(one);
    const int before = note(*one);
    EXPECT_NEAR(before, 41, 2);

    // The user converts the set again with another recording, as its files change on disk, and
    // opens a second instance: that one plays the new files, the first the set it had.
    const fs::path renamed = data / "01-Sine.new";
    test::writeSineSet(renamed, 660.0f);
    for (const char* file : {"MainS.QUORsnd", "Symp.QUORsnd", "Drone.QUORsnd"})
        fs::rename(renamed / file, data / "01-Sine" / file);
    auto two = startOffline();
    ASSERT_TRUE(two);
    EXPECT_NEAR(note(*two), 61, 2) << "the new files sound";
    EXPECT_NEAR(note(*one), 41, 2) << "the first instance plays on what it loaded";
    auto three = startOffline();
    ASSERT_TRUE(three);
    EXPECT_NEAR(note(*three), 61, 2);
}

