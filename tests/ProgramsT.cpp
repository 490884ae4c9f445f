// Programs: the default bank file, the factory bank, selection and names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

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
    EXPECT_TRUE(library::dataFolderMissing());
}

TEST_F(ProgramTest, DefaultBankFileIsReadAsItIs)
{
    const fs::path folder = makeDataFolder();
    test::writeFile(folder / "Default.bnk", bytesOf(userBank()));
    auto synth = test::makeSynth();

    EXPECT_FALSE(library::dataFolderMissing());
    EXPECT_EQ(programName(*synth, 0), "User Sitar");
    EXPECT_EQ(synth->getParameter(param::Volume), 0.3f);
    EXPECT_EQ(synth->getParameter(param::VolumeType), 2.0f);
    EXPECT_EQ(synth->bank().parameters[param::Volume].learnedController, 7);
    // The file's values are not applied until a program is selected.
    EXPECT_EQ(synth->currentOutputGain(), 1.0f);
    synth->setProgram(0);
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ProgramTest, DefaultBankFileOfAnotherSizeFallsBackToTheFactory)
{
    const std::string bank = bytesOf(userBank());
    const struct {
        const char* what;
        std::string bytes;
        bool directory;
        const char* message;
    } cases[] = {
        {"one byte short", bank.substr(0, bank.size() - 1), false, nullptr},
        {"one byte long", bank + "x", false, nullptr},
        {"empty", "", false, nullptr},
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
        if (c.message) {
            ASSERT_EQ(recorder.messages().size(), 1u) << c.what;
            EXPECT_EQ(recorder.messages()[0].title + ": " + recorder.messages()[0].text, c.message);
        } else {
            EXPECT_TRUE(recorder.messages().empty()) << c.what;
        }
    }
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
    std::memcpy(const_cast<BankImage*>(&synth->bank()), &bank, sizeof bank);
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
