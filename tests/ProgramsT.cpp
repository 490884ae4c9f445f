// Programs: the default bank file, the factory bank, selection and names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "TestSupport.h"
#include "library/DataFolder.h"
#include "platform/os/Resources.h"

namespace {

using qrv::BankImage;
using qrv::VstSynth;
namespace param = qrv::param;
namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;

    /// Configures a data folder below the test's own folder and returns it.
    fs::path makeDataFolder()
    {
        const fs::path root = settings.dir() / "root";
        EXPECT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        const fs::path folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        fs::create_directories(folder);
        return folder;
    }

    static BankImage userBank()
    {
        BankImage bank;
        qrv::initialiseBank(bank);
        qrv::setFieldText(bank.programs[0].name, "User Sitar");
        bank.programs[0].values[param::Volume] = 0.3f;
        bank.parameters[param::VolumeType].value = 2.0f;
        bank.parameters[param::Volume].learnedController = 7;
        return bank;
    }

    static std::string bytesOf(const BankImage& bank) { return {reinterpret_cast<const char*>(&bank), sizeof bank}; }
};

std::string programName(VstSynth& synth, int index)
{
    char text[64] = "untouched";
    if (!synth.getProgramNameIndexed(-1, index, text))
        return "(false) " + std::string(text);
    return text;
}

TEST_F(ProgramTest, FactoryBankServesWithoutDataFolder)
{
    auto synth = test::makeSynth();
    const auto factory = os::findResource("Bank", 165);
    ASSERT_EQ(factory.size(), qrv::kFactoryBankSize);
    qrv::ProgramRecord last;
    std::memcpy(&last, factory.data() + 127 * sizeof last, sizeof last);
    EXPECT_EQ(last.values[param::MonoType], 0.33333334f);

    EXPECT_EQ(synth->getProgram(), 0);
    for (int i = 111; i < 128; ++i) {
        EXPECT_EQ(programName(*synth, i), "Init") << i;
        EXPECT_EQ(qrv::fieldText(synth->bank().programs[i].scaleName), "12-Equal Temperament");
    }
    EXPECT_NE(programName(*synth, 0), "Init");
    // Program 0 was applied, and the host asked to show it.
    EXPECT_GE(test::FakeHost::current().count(vst::audioMasterUpdateDisplay), 1);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(synth->dataFolder().missing);
}

TEST_F(ProgramTest, DefaultBankFileIsReadAsItIs)
{
    const fs::path folder = makeDataFolder();
    test::writeFile(folder / "Default.bnk", bytesOf(userBank()));
    auto synth = test::makeSynth();

    EXPECT_FALSE(synth->dataFolder().missing);
    EXPECT_EQ(programName(*synth, 0), "User Sitar");
    EXPECT_EQ(synth->getParameter(param::Volume), 0.3f);
    EXPECT_EQ(synth->getParameter(param::VolumeType), 2.0f);
    EXPECT_EQ(synth->bank().parameters[param::Volume].learnedController, 7);
    // The file's program 0 and its global VolumeType take effect at once.
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ProgramTest, DefaultBankFileOfAnotherSizeFallsBackToTheFactoryWithOneMessage)
{
    const std::string bank = bytesOf(userBank());
    const std::string damaged = "error!: The user default bank file Default.bnk is damaged and was not loaded; the "
                                "factory bank is used instead. The file is left as it is until the default bank is "
                                "saved again.";
    const struct {
        const char* what;
        std::string bytes;
        bool directory;
        std::string message;
    } cases[] = {
        {"one byte short", bank.substr(0, bank.size() - 1), false, damaged},
        {"one byte long", bank + "x", false, damaged},
        {"empty", "", false, damaged},
        {"a folder of that name", "", true, "error!: Can't load user default bank file"},
    };
    for (const auto& c : cases) {
        test::IsolatedSettings isolated;
        test::MessageRecorder recorder;
        const fs::path root = isolated.dir() / "root";
        ASSERT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        const fs::path folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        fs::create_directories(folder);
        if (c.directory)
            fs::create_directory(folder / "Default.bnk");
        else
            test::writeFile(folder / "Default.bnk", c.bytes);

        auto synth = test::makeSynth();
        EXPECT_NE(programName(*synth, 0), "User Sitar") << c.what;
        EXPECT_EQ(programName(*synth, 127), "Init") << c.what;
        ASSERT_EQ(recorder.messages().size(), 1u) << c.what;
        EXPECT_EQ(recorder.messages()[0].title + ": " + recorder.messages()[0].text, c.message) << c.what;
        if (!c.directory) {
            EXPECT_EQ(test::readFile(folder / "Default.bnk"), c.bytes) << c.what;
        }
    }
}

TEST_F(ProgramTest, DamagedDefaultBankFilesGiveTheFactoryBankAndOneMessage)
{
    const BankImage good = userBank();
    const auto damaged = [&](auto change) {
        BankImage bank = good;
        change(bank);
        return bytesOf(bank);
    };
    std::string noise(sizeof(BankImage), '\0');
    std::minstd_rand random(2024);
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", noise},
        {"values that are no number", damaged([&](BankImage& b) {
             for (auto& program : b.programs)
                 for (float& value : program.values)
                     value = nan;
         })},
        {"an infinite global value", damaged([](BankImage& b) {
             b.parameters[param::VolumeType].value = std::numeric_limits<float>::infinity();
         })},
        {"controller 300", damaged([](BankImage& b) { b.parameters[param::Glide].learnedController = 300; })},
        {"controller -5", damaged([](BankImage& b) { b.parameters[param::Release].learnedController = -5; })},
        {"a normalised parameter flagged as a code",
         damaged([](BankImage& b) { b.parameters[param::Volume].wholeNumber = 1; })},
        {"a global parameter flagged as a program's",
         damaged([](BankImage& b) { b.parameters[param::VolumeType].inProgram = 1; })},
        {"another parameter name", damaged([](BankImage& b) { b.parameters[param::Drone].name[0] = 'X'; })},
        {"a program name without its end", damaged([](BankImage& b) { std::memset(b.programs[5].name, 'n', 24); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::IsolatedSettings isolated;
        test::MessageRecorder recorder;
        const fs::path root = isolated.dir() / "root";
        ASSERT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        const fs::path folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        fs::create_directories(folder);
        test::writeFile(folder / "Default.bnk", c.bytes);

        auto synth = test::makeSynth();
        // The factory bank, applied, and one word about the file, which stays as it was.
        const auto factory = os::findResource("Bank", 165);
        for (int program = 0; program < qrv::kNumPrograms; ++program)
            EXPECT_EQ(std::memcmp(synth->bank().programs[program].name,
                                  factory.data() + program * sizeof(qrv::ProgramRecord), qrv::kProgramNameSize),
                      0);
        EXPECT_EQ(synth->currentOutputGain(), 1.0f);
        ASSERT_EQ(recorder.messages().size(), 1u);
        EXPECT_EQ(recorder.messages()[0].title, "error!");
        EXPECT_NE(recorder.messages()[0].text.find("Default.bnk is damaged"), std::string::npos);
        EXPECT_EQ(test::readFile(folder / "Default.bnk"), c.bytes);
        // Its own state is one a fresh instance takes back.
        void* data = nullptr;
        const auto size = synth->getChunk(&data, false);
        std::vector<std::byte> chunk(static_cast<std::byte*>(data), static_cast<std::byte*>(data) + size);
        auto fresh = test::makeSynth();
        EXPECT_EQ(fresh->setChunk(chunk.data(), size, false), 1);
    }
}

TEST_F(ProgramTest, DataFilesThatAreNoRegularFilesNeverBlock)
{
    // A FIFO nobody writes to in place of the default bank, a sample file or a scale file: an
    // ordinary open would wait for a writer for ever.
    const auto factory = os::findResource("Bank", 165);
    qrv::ProgramRecord first;
    std::memcpy(&first, factory.data(), sizeof first);
    const std::string scale = std::string(qrv::fieldText(first.scaleName)) + ".txt";
    const int set = static_cast<int>(first.values[param::SoundSet]);
    char setFolder[16];
    std::snprintf(setFolder, sizeof setFolder, "%02d-Set", set + 1);
    const struct {
        const char* what;
        std::string file;  // below the data folder
        const char* message;  // the one that tells of it
    } cases[] = {
        {"default bank", "Default.bnk", "Can't load user default bank file"},
        {"sample file", std::string(setFolder) + "/MainS.QUORsnd", nullptr},  // loads in the background
        {"scale file", "Scale/" + scale, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::IsolatedSettings isolated;
        test::MessageRecorder recorder;
        const fs::path root = isolated.dir() / "root";
        ASSERT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        const fs::path folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        fs::create_directories(folder / setFolder);
        fs::create_directories(folder / "Scale");
        const fs::path fifo = folder / c.file;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        auto building = std::async(std::launch::async, [] { return test::makeSynth(); });
        const bool built = building.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!built) {
            // Let the blocked open go on: a writer that comes and goes at once gives it an end of file.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            ::close(writer);
        }
        auto synth = building.get();
        EXPECT_TRUE(built) << "construction waited on the FIFO";
        std::vector<std::string> texts;
        for (const auto& message : recorder.messages())
            texts.push_back(message.text);
        if (c.message) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end());
        }
        EXPECT_EQ(synth->scales().tuningOffsets(), (std::array<float, 12>{}));
    }
}

TEST_F(ProgramTest, ASavedDefaultBankTakesTheUsersFileMode)
{
    const fs::path folder = makeDataFolder();
    const fs::path file = folder / "Default.bnk";
    auto synth = test::makeSynth();
    const mode_t oldMask = ::umask(027);
    synth->saveDefaultBank();
    ::umask(oldMask);
    const auto mode = [&] { return fs::status(file).permissions() & fs::perms::mask; };
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Replacing a file keeps the mode the user gave it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    synth->saveDefaultBank();
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ProgramTest, ProgramNamesAreCutAndBounded)
{
    auto synth = test::makeSynth();
    synth->setProgram(5);
    char name[] = "A program name of thirty chars";
    synth->setProgramName(name);
    char back[64];
    std::memset(back, 'x', sizeof back);
    synth->getProgramName(back);
    EXPECT_STREQ(back, "A program name of thirt");
    EXPECT_EQ(programName(*synth, 5), "A program name of thirt");
    EXPECT_EQ(programName(*synth, 128), "(false) untouched");
    EXPECT_EQ(programName(*synth, -1), "(false) untouched");

    // A bank whose name field has no terminator still gives the host at most 24 bytes.
    BankImage bank = synth->bank();
    std::memset(bank.programs[9].name, 'n', sizeof bank.programs[9].name);
    std::memcpy(&synth->storedBank(), &bank, sizeof bank);
    EXPECT_EQ(programName(*synth, 9), std::string(23, 'n'));
}

TEST_F(ProgramTest, SelectionAppliesValuesAndAsksTheHostToShowThem)
{
    auto synth = test::makeSynth();
    auto* editor = new test::RecordingEditor(synth.get());
    auto& host = test::FakeHost::current();

    host.clearCalls();
    host.updateDisplayAnswer = 0;
    synth->setProgram(2);
    EXPECT_EQ(synth->getProgram(), 2);
    EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 1);
    // Every parameter went through setParameter in index order.
    ASSERT_EQ(editor->updates.size(), static_cast<std::size_t>(qrv::kNumParameters));
    for (int i = 0; i < qrv::kNumParameters; ++i)
        EXPECT_EQ(editor->updates[i].first, i);

    host.clearCalls();
    host.updateDisplayAnswer = 1;
    synth->setProgram(3);
    EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 2);

    host.clearCalls();
    synth->setProgram(128);
    synth->setProgram(-1);
    EXPECT_EQ(synth->getProgram(), 3);
    EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), 0);
}

VstSynth* reentered = nullptr;

TEST_F(ProgramTest, ProgramChangeDuringAProgramChangeIsIgnored)
{
    auto synth = test::makeSynth();
    auto* editor = new test::RecordingEditor(synth.get());
    reentered = synth.get();
    editor->onUpdate = [](int index, float) {
        if (index == 10)
            reentered->setProgram(7);
    };
    synth->setProgram(4);
    EXPECT_EQ(synth->getProgram(), 4);
    editor->onUpdate = nullptr;
    synth->setProgram(7);
    EXPECT_EQ(synth->getProgram(), 7);
}

}  // namespace
