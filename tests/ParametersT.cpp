// The parameter set as the host sees it, and how setParameter stores values.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>

#include "FakeHost.h"
#include "TestSupport.h"

namespace {

using qrv::VstSynth;
namespace param = qrv::param;

// Drives a VstSynth in this process and checks the names, displays, defaults and stored values it
// gives back for its parameters. The fixture's members are built in order, so the isolated
// settings and the message recorder are in place before the synth is constructed and outlive it.
// Each test gets a new fixture, so the program and values one test leaves do not reach the next.
// Tests change state through setProgram and setParameter, then read it back through getParameter,
// the two text helpers, the raw bank or the list of updates an attached editor received.
class ParameterTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    std::unique_ptr<VstSynth> synth = test::makeSynth();

    // The buffer starts full of 'x', so the text compares equal only if getParameterName writes
    // its own terminator, also when the name is empty.
    std::string name(int index)
    {
        char text[64];
        std::memset(text, 'x', sizeof text);
        synth->getParameterName(index, text);
        return text;
    }
    std::string display(int index)
    {
        char text[64];
        synth->getParameterDisplay(index, text);
        return text;
    }
    // The plug-in owns its editor and deletes it.
    test::RecordingEditor* attachEditor() { return new test::RecordingEditor(synth.get()); }
};

TEST_F(ParameterTest, NamesKeepTheirBlanks)
{
    const struct {
        int index;
        const char* name;
    } cases[] = {
        {0, "PitchEnveOffset "}, {2, "PitchEnvVelocity"}, {4, "Fine Tune       "},  {26, "Tone  Deviation "},
        {30, "VolumeType      "}, {31, "Vib FX       "},    {32, "Combi Fx        "}, {33, "not used        "},
        {56, "not used        "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name(c.index), c.name) << "parameter " << c.index;
    // The blanks are counted out here: six characters and seven blanks make 13, where the other
    // names in the table fill 16.
    EXPECT_EQ(name(31), std::string("Vib FX") + std::string(7, ' '));
    // Valid indices end at 56, so 57 is the first one past the table and must give an empty,
    // terminated text.
    EXPECT_EQ(name(57), "");
}

TEST_F(ParameterTest, TableMatchesTheRecords)
{
    // Every flag and default as the records are created, before any bank is loaded.
    qrv::BankImage bank;
    // The pattern makes a byte that initialiseBank leaves unwritten visible: it would read 0xAB
    // where the checks below expect zeros or defaults.
    std::memset(&bank, 0xAB, sizeof bank);
    qrv::initialiseBank(bank);
    for (int i = 0; i < qrv::kNumParameters; ++i) {
        const auto& record = bank.parameters[i];
        EXPECT_EQ(record.inProgram, i == param::VolumeType ? 0 : 1) << i;
        EXPECT_EQ(record.learnedController, 0) << i;
        EXPECT_EQ(record.reserved0, 0);
        EXPECT_EQ(std::string(record.reserved, 8), std::string(8, '\0'));
        for (const auto& program : bank.programs)
            ASSERT_EQ(program.values[i], record.value) << "program value of parameter " << i;
    }
    const int wholeNumbers[] = {3, 16, 17, 24, 25, 26, 27, 30};
    const int inRegistry[] = {3, 16, 17, 25, 26, 27, 30};
    // The sums close the lists. Eight flags in all, with the eight listed records each holding 1,
    // leave none for the other records; the same holds for the seven in the registry. Index 24 is
    // the one whole number that is not saved there.
    int whole = 0, saved = 0;
    for (const auto& record : bank.parameters) {
        whole += record.wholeNumber;
        saved += record.savedInRegistry;
    }
    EXPECT_EQ(whole, 8);
    EXPECT_EQ(saved, 7);
    for (int i : wholeNumbers)
        EXPECT_EQ(bank.parameters[i].wholeNumber, 1) << i;
    for (int i : inRegistry)
        EXPECT_EQ(bank.parameters[i].savedInRegistry, 1) << i;
    // The explicit length of 16 brings the three trailing zeros into the comparison; built from
    // the literal alone, the string would end at the first zero.
    EXPECT_EQ(std::string(bank.parameters[31].name, 16), std::string("Vib FX       \0\0\0", 16));
    EXPECT_EQ(qrv::fieldText(bank.programs[127].name), "Init");
    EXPECT_EQ(qrv::fieldText(bank.programs[0].scaleName), "12-Equal Temperament");
}

TEST_F(ParameterTest, DefaultsAndDisplays)
{
    // The Init programs hold the defaults; applying one turns the stored MonoType 1 into a third.
    const struct {
        int index;
        float value;
        const char* display;
    } cases[] = {
        {param::PitchEnveOffset, 0.5f, "0.500"},    {param::MonoType, 0.33333334f, "0.333"},
        {param::Release, 0.1f, "0.100"},            {param::Drone, 0.2f, "0.200"},
        {param::ReverberSpace, 0.6f, "0.600"},      {param::PitchDeviation, 2.0f, "2.000"},
        {param::ToneDeviation, 3.0f, "3.000"},      {param::VolumeType, 1.0f, "1.000"},
        {param::CombiFx, 0.0f, "0.000"},            {50, 0.0f, "0.000"},
    };
    synth->setProgram(111);
    for (const auto& c : cases) {
        EXPECT_EQ(synth->getParameter(c.index), c.value) << c.index;
        EXPECT_EQ(display(c.index), c.display) << c.index;
    }
    // Indices on either side of the table read as 0.
    EXPECT_EQ(synth->getParameter(57), 0.0f);
    EXPECT_EQ(synth->getParameter(-1), 0.0f);
    // The old content shows that an empty label is really written and the buffer not just left
    // alone.
    char label[8] = "junk";
    synth->getParameterLabel(3, label);
    EXPECT_STREQ(label, "");
}

TEST_F(ParameterTest, DisplayIgnoresTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text the returned pointer refers to.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    synth->setProgram(127);
    // A formatter that followed the locale would give "0,600". The check does not end the test
    // when it fails, so the locale, which belongs to the whole process, is still restored below.
    EXPECT_EQ(display(param::ReverberSpace), "0.600");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(ParameterTest, StoringClampsNormalisedValuesOnly)
{
    auto* editor = attachEditor();
    synth->setProgram(127);
    // Drops whatever the program change sent, so that the count below is that of one setParameter
    // call.
    editor->updates.clear();
    synth->setParameter(param::Volume, 1.5f);
    EXPECT_EQ(synth->getParameter(param::Volume), 1.0f);
    ASSERT_EQ(editor->updates.size(), 1u);
    // The editor is told the stored value, 1.0, and not the 1.5 that was passed in.
    EXPECT_EQ(editor->updates[0], std::make_pair(13, 1.0f));
    synth->setParameter(param::Volume, -0.25f);
    EXPECT_EQ(synth->getParameter(param::Volume), 0.0f);
    // Whole-number parameters are not held to 0 ... 1: 40 and 12 come back unchanged.
    synth->setParameter(param::DroneSplitNote, 40.0f);
    EXPECT_EQ(synth->getParameter(param::DroneSplitNote), 40.0f);
    synth->setParameter(param::MicroTuningRoot, 12.0f);
    EXPECT_EQ(synth->getParameter(param::MicroTuningRoot), 12.0f);

    // Indices beyond the parameters are none of them: they store nothing and reach no editor.
    const qrv::BankImage before = synth->bank();
    editor->updates.clear();
    synth->setParameter(57, 0.75f);
    EXPECT_EQ(std::memcmp(&before, &synth->bank(), sizeof before), 0);
    EXPECT_TRUE(editor->updates.empty());

    // A value that is no number is turned away and stores nothing; an infinity stands for the end
    // of the range it points to.
    synth->setParameter(param::Volume, std::numeric_limits<float>::quiet_NaN());
    synth->setParameter(param::DroneSplitNote, std::numeric_limits<float>::infinity());
    // Volume still holds the 0.0 that -0.25 was clamped to, so the NaN changed nothing. 83 is the
    // top of the split note's range.
    EXPECT_EQ(synth->getParameter(param::Volume), 0.0f);
    EXPECT_EQ(synth->getParameter(param::DroneSplitNote), 83.0f);
}

TEST_F(ParameterTest, ModeCodesAreStoredAsTheThirdOfTheirMode)
{
    // Whatever form a mode comes in, the stored value is the third the engine decodes to that mode,
    // so it reads back as the same mode after every later call, save and restore.
    const struct {
        // Below 1 a value is a fraction of three modes: 0.5 × 3 = 1.5 gives mode 1, 0.7 × 3 = 2.1
        // gives mode 2. From 1 on it is a mode number, cut to whole and held at 2, so 1.5 gives
        // mode 1 and 1e30 mode 2. Negative values give mode 0.
        float value;
        float stored;
    } cases[] = {
        {0.0f, 0.0f},         {0.2f, 0.0f},         {0.33333334f, 0.33333334f}, {0.5f, 0.33333334f},
        {0.6666667f, 0.6666667f}, {0.7f, 0.6666667f}, {0.9999f, 0.6666667f},    {1.0f, 0.33333334f},
        {1.5f, 0.33333334f},  {2.0f, 0.6666667f},   {3.0f, 0.6666667f},         {1e30f, 0.6666667f},
        {-1.0f, 0.0f},
    };
    synth->setProgram(127);
    for (int index : {param::MonoType, param::DroneType}) {
        for (const auto& c : cases) {
            synth->setParameter(index, c.value);
            EXPECT_EQ(synth->getParameter(index), c.stored) << index << " " << c.value;
            // Storing other parameters must not convert the mode again, so it is read a second
            // time after two unrelated calls.
            synth->setParameter(param::Volume, 0.5f);
            synth->setParameter(50, 0.0f);
            EXPECT_EQ(synth->getParameter(index), c.stored) << index << " " << c.value;
        }
    }
}

TEST_F(ParameterTest, VolumeTypeIsGlobalAndSetsTheOutputGain)
{
    const struct {
        float value;
        float gain;
        float stored;
    } cases[] = {{0.0f, 1.6f, 0.0f},  {0.5f, 1.6f, 0.0f}, {2.0f, 0.52f, 2.0f}, {7.0f, 0.52f, 2.0f},
                 {-1.0f, 0.52f, 2.0f}, {1.0f, 1.0f, 1.0f}, {1.5f, 1.0f, 1.0f}, {0.0f, 1.6f, 0.0f}};
    // A value that is no code leaves the gain as it is, and the code of that gain is stored.
    for (const auto& c : cases) {
        // The order of the rows matters, because a value that is no code keeps the gain of the row
        // before: 0.5 follows 0 and stays at 1.6, while 7 and -1 follow 2 and stay at 0.52.
        synth->setParameter(param::VolumeType, c.value);
        EXPECT_EQ(synth->currentOutputGain(), c.gain) << c.value;
        EXPECT_EQ(synth->getParameter(param::VolumeType), c.stored) << c.value;
    }
    synth->setParameter(param::VolumeType, 2.0f);
    // Volume is stored in the program that is current, so 0.25 stays behind in program 3 and is
    // found there on return; the volume type carries across all three changes. The inequality
    // needs program 4 to hold some other volume.
    synth->setProgram(3);
    synth->setParameter(param::Volume, 0.25f);
    synth->setProgram(4);
    EXPECT_EQ(synth->getParameter(param::VolumeType), 2.0f);
    EXPECT_NE(synth->getParameter(param::Volume), 0.25f);
    synth->setProgram(3);
    EXPECT_EQ(synth->getParameter(param::Volume), 0.25f);
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);
}

TEST_F(ParameterTest, AutomatedChangesReachTheHost)
{
    synth->setParameterAutomated(param::Glide, 0.25f);
    EXPECT_EQ(synth->getParameter(param::Glide), 0.25f);
    // One call makes one report to the host, with the index of Glide, 29, and the value.
    ASSERT_EQ(test::FakeHost::current().automated.size(), 1u);
    EXPECT_EQ(test::FakeHost::current().automated[0], std::make_pair(29, 0.25f));
}

}  // namespace
