// Tests of the microtuning: number and token reading, the scale list, loading, the live table and the scale library.
#include "tuning/MicroTuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "TestSupport.h"
#include "dsp/NoteFrequencies.h"
#include "library/DataFolder.h"
#include "platform/os/DirectoryScanner.h"
#include "plugin/ProgramScaleName.h"
#include "tuning/ScalaFile.h"

namespace {

namespace fs = std::filesystem;
using tuning::MicroTuning;
using tuning::parseNumberPrefix;
using tuning::parseScaleText;
using tuning::ScaleReader;
using Offsets = std::array<float, tuning::kDegrees>;

const char* const kNoneFound = "No MicroTuning scale tables found (code 3)";
const char* const kNameTooLong =
    "Scale filename name too long. Max of 40 characters! (including the extention .txt)";
const char* const kTooMany = "Max number of MicroTuning tables are 128!";

// The table a scale file with these values in cents gives.
Offsets fromCents(std::initializer_list<double> values)
{
    Offsets offsets{};
    std::size_t degree = 0;
    for (const double value : values)
        offsets[degree++] = tuning::centsToSemitones(value);
    return offsets;
}

float semitones(double cents) { return tuning::centsToSemitones(cents); }

float expectedFactor(float offset) { return 1.0f + offset / dsp::kTuningUnit; }

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(ScaleNumber, ReadsADecimalNumberAtTheStart)
{
    EXPECT_EQ(parseNumberPrefix("12.5"), 12.5);
    EXPECT_EQ(parseNumberPrefix("13.685"), 13.685);
    EXPECT_EQ(parseNumberPrefix("-3"), -3.0);
    EXPECT_EQ(parseNumberPrefix("+4.5"), 4.5);
    EXPECT_EQ(parseNumberPrefix("5."), 5.0);
    EXPECT_EQ(parseNumberPrefix(".5"), 0.5);
    EXPECT_EQ(parseNumberPrefix("-.25"), -0.25);
    EXPECT_EQ(parseNumberPrefix("007"), 7.0);
    EXPECT_EQ(parseNumberPrefix("1e2"), 100.0);
    EXPECT_EQ(parseNumberPrefix("1E+2"), 100.0);
    EXPECT_EQ(parseNumberPrefix("2.5e-1"), 0.25);
    EXPECT_EQ(parseNumberPrefix(".5e1"), 5.0);
}

TEST(ScaleNumber, SkipsLeadingWhiteSpace)
{
    EXPECT_EQ(parseNumberPrefix("   -29.326"), -29.326);
    EXPECT_EQ(parseNumberPrefix(" \t\v\f\r\n7"), 7.0);
}

TEST(ScaleNumber, IgnoresWhatFollowsTheNumber)
{
    EXPECT_EQ(parseNumberPrefix("0 100"), 0.0);
    EXPECT_EQ(parseNumberPrefix("12.5 cents"), 12.5);
    EXPECT_EQ(parseNumberPrefix("-13.686   E  5/4"), -13.686);
    EXPECT_EQ(parseNumberPrefix("1.5.5"), 1.5);
    EXPECT_EQ(parseNumberPrefix("1,5"), 1.0) << "the decimal point is always the full stop";
    EXPECT_EQ(parseNumberPrefix("3x"), 3.0);
    EXPECT_EQ(parseNumberPrefix("1e"), 1.0) << "an exponent without digits is not read";
    EXPECT_EQ(parseNumberPrefix("1e+"), 1.0);
    EXPECT_EQ(parseNumberPrefix("2E-x"), 2.0);
    EXPECT_EQ(parseNumberPrefix("4e 2"), 4.0);
}

TEST(ScaleNumber, GivesZeroWithoutANumberAtTheStart)
{
    for (const char* text : {"", " ", "abc", "!Just", "-", "+", ".", "-.", "+-1", "--1", "- 1", ". 5", "e5", "cents 12"})
        EXPECT_EQ(parseNumberPrefix(text), 0.0) << '"' << text << '"';
}

TEST(ScaleNumber, ReadsNoHexadecimalInfinityOrNan)
{
    EXPECT_EQ(parseNumberPrefix("0x10"), 0.0);
    EXPECT_EQ(parseNumberPrefix("0x1p3"), 0.0);
    EXPECT_EQ(parseNumberPrefix("inf"), 0.0);
    EXPECT_EQ(parseNumberPrefix("-infinity"), 0.0);
    EXPECT_EQ(parseNumberPrefix("nan"), 0.0);
    EXPECT_EQ(parseNumberPrefix("NAN(1)"), 0.0);
}

TEST(ScaleNumber, OutOfRangeGivesInfinityOrZeroAsTheCLibraryDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(parseNumberPrefix("1e400"), inf);
    EXPECT_EQ(parseNumberPrefix("-1e400"), -inf);
    EXPECT_EQ(parseNumberPrefix(std::string(400, '9')), inf);
    EXPECT_EQ(parseNumberPrefix("1e-400"), 0.0);
    EXPECT_EQ(parseNumberPrefix("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(parseNumberPrefix(std::string(400, '1') + "e-800"), 0.0);
    EXPECT_EQ(parseNumberPrefix("0.001e400"), inf);
    EXPECT_EQ(parseNumberPrefix("1e99999999999999999999"), inf);
    EXPECT_EQ(parseNumberPrefix("1e-99999999999999999999"), 0.0);
    EXPECT_DOUBLE_EQ(parseNumberPrefix(std::string(300, '1') + "e-290"), std::strtod((std::string(300, '1') + "e-290").c_str(), nullptr));
}

TEST(ScaleNumber, AgreesWithTheCLibraryInTheCLocale)
{
    const char* const texts[] = {"0",        "12.5",   "-0.001", "1.0000000000000000000001", "123456789012345678901234567890",
                                 "3.14159e0", "  7.25 ", "+1e-5", "0.1",                      "99.999999999999999999",
                                 "5e-324",   "2.2250738585072014e-308", "1.7976931348623157e308"};
    for (const char* text : texts)
        EXPECT_EQ(parseNumberPrefix(text), std::strtod(text, nullptr)) << text;
}

// The process's locale for one scope, restored at its end.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name)
    {
        if (const char* old = std::setlocale(LC_ALL, nullptr))
            old_ = old;
        active_ = std::setlocale(LC_ALL, name) != nullptr;
        if (active_) {
            try {
                oldGlobal_ = std::locale::global(std::locale(name));
                global_ = true;
            } catch (...) {
            }
        }
    }
    ~ScopedLocale()
    {
        if (global_)
            std::locale::global(oldGlobal_);
        std::setlocale(LC_ALL, old_.c_str());
    }
    bool active() const { return active_; }

private:
    std::string old_ = "C";
    std::locale oldGlobal_;
    bool active_ = false;
    bool global_ = false;
};

TEST(ScaleNumber, ReadsTheFullStopUnderALocaleWithADecimalComma)
{
    ScopedLocale german("de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
    ASSERT_EQ(std::strtod("12,5", nullptr), 12.5) << "the locale should read a decimal comma";
    EXPECT_EQ(parseNumberPrefix("12.5"), 12.5);
    EXPECT_EQ(parseNumberPrefix("-13.686"), -13.686);
    EXPECT_EQ(parseNumberPrefix("1.5e1"), 15.0);
    EXPECT_EQ(parseNumberPrefix("12,5"), 12.0);
    const Offsets offsets = parseScaleText("0\n13.685\n12,5\n");
    EXPECT_EQ(offsets, fromCents({0, 13.685, 12}));
}

TEST(ScaleNumber, CentsBecomeSemitonesThroughTheFloatHundredth)
{
    EXPECT_EQ(tuning::centsToSemitones(12.5), 0.125f);
    EXPECT_EQ(tuning::centsToSemitones(0.0), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(100.0), static_cast<float>(100.0 * static_cast<double>(0.01f)));
    EXPECT_EQ(tuning::centsToSemitones(13.685), static_cast<float>(13.685 * static_cast<double>(0.01f)));
    EXPECT_EQ(tuning::centsToSemitones(-50.0), static_cast<float>(-50.0 * static_cast<double>(0.01f)));
}

TEST(ScaleNumber, ValuesThatAreNoFiniteFloatBecomeZero)
{
    EXPECT_EQ(tuning::centsToSemitones(std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(-std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(1e300), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(-1e300), 0.0f);
    EXPECT_EQ(tuning::centsToSemitones(1e38), static_cast<float>(1e38 * static_cast<double>(0.01f)));
    EXPECT_EQ(parseScaleText("1e400\n-1e400\n5\n"), fromCents({0, 0, 5}));
}

// ---------------------------------------------------------------------------------------------
// Tokens

TEST(ScaleTokens, LinesAreDegreesFromTheRootUp)
{
    EXPECT_EQ(parseScaleText("0\n13.685\n12.5\n-50\n"),
              fromCents({0, 13.685, 12.5, -50}));
}

TEST(ScaleTokens, EveryControlCharacterSeparates)
{
    std::vector<int> separators;
    for (int byte = 0; byte < 0x20; ++byte)
        separators.push_back(byte);
    separators.push_back(0x7F);
    for (const int byte : separators) {
        const std::string text = std::string("5") + static_cast<char>(byte) + "7";
        ScaleReader reader;
        for (const char c : text)
            reader.add(static_cast<unsigned char>(c));
        reader.finish();
        EXPECT_EQ(reader.count(), 2) << "byte " << byte;
        EXPECT_EQ(reader.offsets(), fromCents({5, 7})) << "byte " << byte;
    }
}

TEST(ScaleTokens, EveryOtherByteBelongsToTheToken)
{
    for (int byte = 0x20; byte < 0x100; ++byte) {
        if (byte == 0x7F)
            continue;
        const std::string text = std::string("5") + static_cast<char>(byte) + "7";
        ScaleReader reader;
        for (const char c : text)
            reader.add(static_cast<unsigned char>(c));
        reader.finish();
        EXPECT_EQ(reader.count(), 1) << "byte " << byte;
    }
}

TEST(ScaleTokens, TheSpaceBelongsToTheTokenAndATabSeparates)
{
    EXPECT_EQ(parseScaleText("0 100\n7\n"), fromCents({0, 7})) << "one token with the value 0";
    EXPECT_EQ(parseScaleText("0\t100\n7\n"), fromCents({0, 100, 7})) << "two tokens";
    EXPECT_EQ(parseScaleText("  12.5  \n"), fromCents({12.5}));
}

TEST(ScaleTokens, EmptyTokensAreSkipped)
{
    const Offsets expected = fromCents({1, 2, 3, 4});
    EXPECT_EQ(parseScaleText("1\n2\n3\n4\n"), expected);
    EXPECT_EQ(parseScaleText("\n\n1\n\n\n2\r\n3\r\n\r\n4"), expected) << "blank lines and carriage returns";
    EXPECT_EQ(parseScaleText("1\t\t2\x01\x02" "3\x7f\x7f\x7f" "4"), expected);
    EXPECT_EQ(parseScaleText(std::string("1\0" "2\0\0" "3\0" "4", 8)), expected);
    EXPECT_EQ(parseScaleText("1\r2\r3\r4\r"), expected);
}

TEST(ScaleTokens, ABlankOnlyLineOrATextLineIsADegreeOfZero)
{
    EXPECT_EQ(parseScaleText("1\n \n3\n"), fromCents({1, 0, 3}));
    EXPECT_EQ(parseScaleText("! Just intonation\n1\n2\n"), fromCents({0, 1, 2}));
}

TEST(ScaleTokens, OnlyTheFirstTwelveTokensAreUsed)
{
    std::string text;
    for (int k = 1; k <= 20; ++k)
        text += std::to_string(k) + "\n";
    Offsets expected{};
    for (int k = 0; k < 12; ++k)
        expected[k] = tuning::centsToSemitones(k + 1);
    EXPECT_EQ(parseScaleText(text), expected);

    ScaleReader reader;
    int accepted = 0;
    for (const char c : text) {
        if (!reader.add(static_cast<unsigned char>(c)))
            break;
        ++accepted;
    }
    EXPECT_TRUE(reader.complete());
    EXPECT_EQ(text.substr(static_cast<std::size_t>(accepted), 4), "\n13\n") << "reading stops at the twelfth value's end";
    EXPECT_FALSE(reader.add('9'));
    reader.finish();
    EXPECT_EQ(reader.offsets(), expected);
}

TEST(ScaleTokens, MissingDegreesStayZero)
{
    ScaleReader reader;
    for (const char c : std::string("1\n2\n3\n4\n5\n6\n7\n"))
        reader.add(static_cast<unsigned char>(c));
    reader.finish();
    EXPECT_EQ(reader.count(), 7);
    EXPECT_FALSE(reader.complete());
    EXPECT_EQ(reader.offsets(), fromCents({1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(parseScaleText(""), Offsets{});
    EXPECT_EQ(parseScaleText("\n\r\n\t"), Offsets{});
}

TEST(ScaleTokens, TheLastTokenNeedsNoLineBreak)
{
    EXPECT_EQ(parseScaleText("1\n2"), fromCents({1, 2}));
    ScaleReader reader;
    reader.add('9');
    EXPECT_EQ(reader.count(), 0);
    reader.finish();
    EXPECT_EQ(reader.count(), 1);
    reader.finish();
    EXPECT_EQ(reader.count(), 1) << "a second end adds nothing";
}

TEST(ScaleTokens, ATokenOfTheBufferLessOneIsKeptWhole)
{
    const std::size_t keep = tuning::kTokenBufferSize - 1;  // 1023
    const std::string token = std::string(keep - 2, ' ') + "50";
    ASSERT_EQ(token.size(), keep);
    EXPECT_EQ(parseScaleText(token + "\n3\n"), fromCents({50, 3}));
}

TEST(ScaleTokens, ALongerTokenIsCutAndItsRestDropped)
{
    const std::size_t keep = tuning::kTokenBufferSize - 1;
    // One byte too many: the final "0" of "50" is cut off.
    EXPECT_EQ(parseScaleText(std::string(keep - 1, ' ') + "50\n3\n"), fromCents({5, 3}));
    // The number lies wholly behind the cut: the token reads as 0, and its rest starts no new token.
    EXPECT_EQ(parseScaleText(std::string(1100, ' ') + "50\n3\n"), fromCents({0, 3}));
    EXPECT_EQ(parseScaleText("7" + std::string(5000, 'x') + "\n3\n"), fromCents({7, 3}));
}

TEST(ScaleTokens, HugeTokensNeverOverflow)
{
    const std::string digits(200000, '9');
    EXPECT_EQ(parseScaleText(digits + "\n" + digits + "\n2"), fromCents({0, 0, 2}))
        << "1023 nines are far beyond a float of semitones";
    EXPECT_EQ(parseScaleText("0." + std::string(200000, '0') + "1\n4"), fromCents({0, 4}));
}

// ---------------------------------------------------------------------------------------------
// The tuning table

TEST(TuningTable, NativeScaleKeepsItsLinearFormulaOnEveryKey)
{
    Offsets offsets{};
    offsets[1] = tuning::centsToSemitones(13.685);
    const tuning::ScaleKeys keys = tuning::nativeKeys(offsets);
    const tuning::TuningTable c = keys.table(0);
    EXPECT_EQ(c.factor(61), 1.0f + offsets[1] / dsp::noteFreq[12]);
    EXPECT_NEAR(c.factor(61), 1.00837f, 0.00001f);
    EXPECT_EQ(c.factor(60), 1.0f);
    EXPECT_EQ(c.factor(1), c.factor(61)) << "the lowest keys have their degrees too";
    const tuning::TuningTable d = keys.table(2);
    EXPECT_EQ(d.factor(63), c.factor(61));
    EXPECT_EQ(d.factor(62), 1.0f);
    EXPECT_EQ(d.factor(3), c.factor(61));
    EXPECT_EQ(keys.table(99).factor(61), c.factor(61)) << "a root outside 0 … 11 counts as C";
    EXPECT_EQ(c.factor(-5), c.factor(0)) << "keys beyond the ends count as the ends";
    EXPECT_EQ(c.factor(1000), c.factor(127));
    EXPECT_NEAR(dsp::kTuningUnit, 16.3516f, 0.0001f);
}

// ---------------------------------------------------------------------------------------------
// The scale list and loading, on a data folder of the test's own

class MicroTuningTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    std::unique_ptr<qrv::BankImage> bank = std::make_unique<qrv::BankImage>();
    std::atomic<std::int32_t> program{0};
    qrv::ProgramScaleName scaleField{*bank, program};

    /// Configures a data folder below the test's folder, with an empty "Scale" folder when asked.
    fs::path makeDataFolder(bool withScaleFolder = true)
    {
        const fs::path root = settings.dir() / "root";
        EXPECT_TRUE(library::writeRegistryText(root.c_str(), "Brelvox_Data"));
        const library::DataFolder found = library::findDataFolder();
        EXPECT_FALSE(found.missing);
        const fs::path folder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
        EXPECT_EQ(found.path, folder.string() + "/");
        fs::create_directories(folder);
        if (withScaleFolder)
            fs::create_directories(folder / "Scale");
        return folder / "Scale";
    }

    void writeScale(const fs::path& scales, const std::string& name, const std::string& text)
    {
        test::writeFile(scales / (name + ".txt"), text);
    }

    void setProgramScale(int index, std::string_view name)
    {
        char* field = bank->programs[index].scaleName;
        std::memset(field, 0, qrv::kScaleNameSize);
        std::memcpy(field, name.data(), std::min(name.size(), qrv::kScaleNameSize));
    }

    std::string programScale(int index) const
    {
        const char* field = bank->programs[index].scaleName;
        return std::string(field, strnlen(field, qrv::kScaleNameSize));
    }

    // A library of the configured data folder, as the plug-in builds it, and a tuning on it; the
    // libraries stay until the test ends.
    std::vector<std::unique_ptr<tuning::ScaleLibrary>> libraries;
    std::unique_ptr<MicroTuning> makeTuning()
    {
        const library::DataFolder folder = library::findDataFolder();
        libraries.push_back(std::make_unique<tuning::ScaleLibrary>(folder.missing ? std::string() : folder.path));
        return std::make_unique<MicroTuning>(*libraries.back(), scaleField);
    }

    /// The library the test's tuning chooses from.
    const tuning::ScaleLibrary& listing() const { return *libraries.back(); }
    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        for (int index = 0; index < listing().scaleCount(); ++index)
            names.emplace_back(listing().scaleName(index));
        return names;
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : messages.messages())
            texts.push_back(message.text);
        return texts;
    }
};

TEST_F(MicroTuningTest, WithoutADataFolderNothingIsListedOrLoaded)
{
    ASSERT_TRUE(library::writeRegistryText("abc", "Brelvox_Data"));
    ASSERT_TRUE(library::findDataFolder().missing);
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 0);
    EXPECT_EQ(listing().scaleFolder(), "");
    EXPECT_EQ(tuning->scaleIndexOfProgram(), 0);
    tuning->loadScale("12-Equal Temperament");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
    EXPECT_EQ(tuning->tuningRoot(), 0);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, WithoutAScaleFolderTheListIsEmptyAndSilent)
{
    makeDataFolder(false);
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 0);
    EXPECT_EQ(listing().scaleFolder(), library::findDataFolder().path + "Scale/");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, AnEmptyScaleFolderIsToldToTheUser)
{
    makeDataFolder();
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 0);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, kNoneFound);
    EXPECT_EQ(messages.messages()[0].title, "Error!");
    EXPECT_EQ(messages.messages()[0].kind, os::MessageKind::ok);
}

TEST_F(MicroTuningTest, ListsTheTxtFilesByNameWithoutTheirExtension)
{
    const fs::path scales = makeDataFolder();
    for (const char* name : {"12-Equal Temperament.txt", "05-Just.txt", "x.txt", "Just.TXT", "a.txt.txt", "b.txt~",
                             ".hidden.txt", ".txt", "readme.md", "txt", "c.text"})
        test::writeFile(scales / name, "0\n");
    fs::create_directory(scales / "09-Folder.txt");
    fs::create_directory(scales / "Sub");

    auto tuning = makeTuning();
    // Whatever order the listing gives (not this one, on most file systems).
    const std::vector<std::string> expected = {"05-Just", "09-Folder", "12-Equal Temperament", "x"};
    EXPECT_EQ(listed(), expected) << "folders are not told apart; the order is the names'";
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(listing().scaleName(-1), "");
    EXPECT_EQ(listing().scaleName(4), "");
    EXPECT_EQ(listing().scaleName(127), "");
}

TEST_F(MicroTuningTest, FileNamesOfFortyCharactersAreListedLongerOnesToldAndSkipped)
{
    const fs::path scales = makeDataFolder();
    const std::string forty = std::string(36, 'a') + ".txt";
    const std::string fortyOne = std::string(37, 'b') + ".txt";
    const std::string longer = std::string(60, 'c') + ".txt";
    for (const std::string& name : {forty, fortyOne, longer})
        test::writeFile(scales / name, "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listed(), std::vector<std::string>{std::string(36, 'a')});
    // One message however many names are too long, naming the first few.
    const auto texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(kNameTooLong, 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("2 scale files were left out: "), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(fortyOne), std::string::npos) << texts[0];
    for (const auto& message : messages.messages())
        EXPECT_EQ(message.title, "Error!");
}

TEST_F(MicroTuningTest, OnlyOverlongNamesGiveBothMessages)
{
    const fs::path scales = makeDataFolder();
    test::writeFile(scales / (std::string(41, 'z') + ".txt"), "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 0);
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{kNameTooLong, kNoneFound}));
}

TEST_F(MicroTuningTest, NamesAreCountedInBytes)
{
    const fs::path scales = makeDataFolder();
    // 18 two-byte letters: 36 bytes, the longest name that fits.
    std::string fits;
    for (int k = 0; k < 18; ++k)
        fits += "\xc3\xa9";
    test::writeFile(scales / (fits + ".txt"), "0\n");
    test::writeFile(scales / (fits + "x.txt"), "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listed(), std::vector<std::string>{fits});
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kNameTooLong});
}

TEST_F(MicroTuningTest, AtMost128ScalesAreListed)
{
    const fs::path scales = makeDataFolder();
    for (int k = 0; k < 129; ++k)
        test::writeFile(scales / ("s" + std::to_string(k) + ".txt"), "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 128);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kTooMany});
    EXPECT_EQ(messages.messages()[0].title, "Error!");
    // The list holds the first 128 acceptable names by name: all but the last, "s99".
    std::vector<std::string> expected;
    for (int k = 0; k < 129; ++k)
        expected.push_back("s" + std::to_string(k));
    std::sort(expected.begin(), expected.end());
    expected.pop_back();
    EXPECT_EQ(listed(), expected);
}

TEST_F(MicroTuningTest, ScalesBeyond128AreToldOnce)
{
    const fs::path scales = makeDataFolder();
    for (int k = 0; k < 140; ++k)
        test::writeFile(scales / ("s" + std::to_string(k) + ".txt"), "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 128);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kTooMany}) << "one message however many more";
}

TEST_F(MicroTuningTest, ExactlyOneHundredTwentyEightScalesGiveNoMessage)
{
    const fs::path scales = makeDataFolder();
    for (int k = 0; k < 128; ++k)
        test::writeFile(scales / ("s" + std::to_string(k) + ".txt"), "0\n");
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), 128);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, StartsInEqualTemperamentOnRootC)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "0\n11.731\n");
    auto tuning = makeTuning();
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
    EXPECT_EQ(tuning->tuningRoot(), 0);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(tuning->tuningFactor(key), 1.0f);
}

TEST_F(MicroTuningTest, LoadScaleReadsTheNamedFile)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "0\r\n11.731\r\n\r\n3.910\r\n");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    EXPECT_EQ(tuning->tuningOffsets(),
              fromCents({0, 11.731, 3.910}));
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, AnAbsentScaleGivesEqualTemperamentSilently)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n6\n7\n");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    ASSERT_NE(tuning->tuningOffsets(), Offsets{});
    tuning->loadScale("Nowhere");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
    tuning->loadScale("Just");
    tuning->loadScale("");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, AScaleWithFewerValuesResetsTheRest)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Full", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
    writeScale(scales, "Seven", "7\n7\n7\n7\n7\n7\n7\n");
    auto tuning = makeTuning();
    tuning->loadScale("Full");
    tuning->loadScale("Seven");
    EXPECT_EQ(tuning->tuningOffsets(), fromCents({7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0}));
}

TEST_F(MicroTuningTest, TheNameEndsAtItsFirstZeroOrAfterFortyBytes)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    const std::string forty(40, 'n');
    writeScale(scales, forty, "6\n");
    auto tuning = makeTuning();
    tuning->loadScale(std::string_view("Just\0junk", 9));
    EXPECT_EQ(tuning->tuningOffsets()[0], semitones(5));
    tuning->loadScale(forty + "more");
    EXPECT_EQ(tuning->tuningOffsets()[0], semitones(6)) << "a full field has no terminator of its own";
}

TEST_F(MicroTuningTest, FilesAreLoadedByNameEvenWhenNotListed)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Listed", "1\n");
    auto tuning = makeTuning();
    writeScale(scales, "Later", "4\n");
    tuning->loadScale("Later");
    EXPECT_EQ(tuning->tuningOffsets()[0], semitones(4));
    EXPECT_EQ(listing().scaleCount(), 1) << "the list is built once";
}

TEST_F(MicroTuningTest, ListedScalesAreReadAtConstructionAndApplyWithoutTheirFiles)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    writeScale(scales, "Other", "9\n");
    auto tuning = makeTuning();
    // Edited and removed afterwards: the instance keeps what it read.
    writeScale(scales, "Just", "7\n");
    fs::remove(scales / "Other.txt");
    writeScale(scales, "Later", "4\n");
    const struct {
        const char* name;
        bool listedOnly;  // applyListedScale rather than loadScale
        float cents;
    } cases[] = {
        {"Just", false, 5}, {"Other", false, 9}, {"Just", true, 5}, {"Other", true, 9},
        {"Later", true, 0},  // not listed: equal temperament, no file read
        {"Later", false, 4}, // not listed: its file is read
        {"Nowhere", true, 0},
    };
    for (const auto& c : cases) {
        tuning->loadScale("Just");
        if (c.listedOnly)
            tuning->applyListedScale(c.name);
        else
            tuning->loadScale(c.name);
        EXPECT_EQ(tuning->tuningOffsets()[0], semitones(c.cents)) << c.name << (c.listedOnly ? " listed only" : "");
    }
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, ANameCannotReachOutsideTheScaleFolder)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    test::writeFile(scales.parent_path() / "Outside.txt", "9\n");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    tuning->loadScale("../Outside");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
    tuning->loadScale("../Scale/Just");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
}

TEST_F(MicroTuningTest, NamesAreCaseSensitive)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    auto tuning = makeTuning();
    tuning->loadScale("just");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
}

TEST_F(MicroTuningTest, ATuningKeepsTheFolderItWasBuiltWithWhateverTheSettingSaysLater)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    writeScale(scales, "Other", "9\n");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    ASSERT_TRUE(library::writeRegistryText(nullptr, "Brelvox_Data"));
    auto without = makeTuning();  // another instance, started without a folder
    without->loadScale("Other");
    EXPECT_EQ(without->tuningOffsets(), Offsets{});
    EXPECT_EQ(tuning->tuningOffsets()[0], semitones(5));
    tuning->loadScale("Other");
    EXPECT_EQ(tuning->tuningOffsets()[0], semitones(9));
}

TEST_F(MicroTuningTest, ADirectoryNamedLikeAScaleLoadsAsEqualTemperament)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    fs::create_directory(scales / "Folder.txt");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    tuning->loadScale("Folder");
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
}

TEST_F(MicroTuningTest, AFileWithOnlySeparatorsOrEmptyIsEqualTemperament)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Empty", "");
    writeScale(scales, "Breaks", "\r\n\r\n\t\n");
    writeScale(scales, "Just", "5\n");
    auto tuning = makeTuning();
    for (const char* name : {"Empty", "Breaks"}) {
        tuning->loadScale("Just");
        tuning->loadScale(name);
        EXPECT_EQ(tuning->tuningOffsets(), Offsets{}) << name;
    }
}

TEST_F(MicroTuningTest, AFileLongerThanTheReadBufferIsReadAcrossIt)
{
    const fs::path scales = makeDataFolder();
    // Twelve values spread over far more than one read of the file, one of them across a boundary.
    std::string text;
    for (int k = 0; k < 12; ++k)
        text += std::string(3000, '\n') + std::to_string(k + 1) + "." + std::to_string(k + 1);
    text += "\n" + std::string(100000, 'z');
    writeScale(scales, "Spread", text);
    auto tuning = makeTuning();
    tuning->loadScale("Spread");
    Offsets expected{};
    for (int k = 0; k < 12; ++k)
        expected[k] = tuning::centsToSemitones(std::strtod((std::to_string(k + 1) + "." + std::to_string(k + 1)).c_str(), nullptr));
    EXPECT_EQ(tuning->tuningOffsets(), expected);
}

TEST_F(MicroTuningTest, AFileIsReadNoFurtherThanTwelveValuesCanNeed)
{
    // Zero bytes separate like line breaks; a sparse file costs no disk whatever its size.
    const fs::path scales = makeDataFolder();
    const auto sparse = [&](const char* name, std::uint64_t valueAt) {
        const fs::path path = scales / (std::string(name) + ".txt");
        test::writeFile(path, "");
        fs::resize_file(path, valueAt);
        std::ofstream(path, std::ios::binary | std::ios::app) << "150";
    };
    sparse("Within", tuning::kMaxScaleFileBytes - 3);
    sparse("Beyond", tuning::kMaxScaleFileBytes);
    sparse("Huge", std::uint64_t{2} << 30);
    auto tuning = makeTuning();
    EXPECT_EQ(listing().listedScale(listing().positionOf("Within"))[0], tuning::centsToSemitones(150));
    for (const char* name : {"Beyond", "Huge"}) {
        EXPECT_EQ(listing().listedScale(listing().positionOf(name)), Offsets{}) << name;
        tuning->loadScale("Within");
        tuning->loadScale(name);
        EXPECT_EQ(tuning->tuningOffsets(), Offsets{}) << name;
    }
}

TEST_F(MicroTuningTest, ATokenLongerThanTheBufferInAFileIsCut)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Long", std::string(50000, ' ') + "50\n" + std::string(1021, ' ') + "25\n3");
    auto tuning = makeTuning();
    tuning->loadScale("Long");
    EXPECT_EQ(tuning->tuningOffsets(), fromCents({0, 25, 3}));
}

TEST_F(MicroTuningTest, SelectScaleWritesTheProgramsScaleNameAndLoadsIt)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "0\n11.731\n");
    writeScale(scales, "Pyth", "0\n13.685\n");
    auto tuning = makeTuning();
    ASSERT_EQ(listing().scaleCount(), 2);
    program = 5;
    std::memset(bank->programs[5].scaleName, 'X', qrv::kScaleNameSize);
    const int pyth = listing().scaleName(0) == "Pyth" ? 0 : 1;
    tuning->selectScale(pyth);
    EXPECT_EQ(programScale(5), "Pyth");
    for (std::size_t k = 4; k < qrv::kScaleNameSize; ++k)
        EXPECT_EQ(bank->programs[5].scaleName[k], 0) << "the rest of the field is zero-filled";
    EXPECT_EQ(programScale(0), "") << "only the current program changes";
    EXPECT_EQ(tuning->tuningOffsets()[1], tuning::centsToSemitones(13.685));
    EXPECT_EQ(tuning->scaleIndexOfProgram(), pyth);

    tuning->selectScale(1 - pyth);
    EXPECT_EQ(programScale(5), "Just");
    EXPECT_EQ(tuning->tuningOffsets()[1], tuning::centsToSemitones(11.731));
    EXPECT_EQ(tuning->scaleIndexOfProgram(), 1 - pyth);
}

TEST_F(MicroTuningTest, SelectScaleOutsideTheListDoesNothing)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n");
    auto tuning = makeTuning();
    tuning->selectScale(0);
    setProgramScale(0, "Kept");
    for (const int index : {-1, 1, 127, 128, 1000}) {
        tuning->selectScale(index);
        EXPECT_EQ(programScale(0), "Kept") << index;
        EXPECT_EQ(tuning->tuningOffsets()[0], semitones(5)) << index;
    }
}

TEST_F(MicroTuningTest, ScaleIndexOfProgramFindsTheExactName)
{
    const fs::path scales = makeDataFolder();
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        writeScale(scales, name, "0\n");
    auto tuning = makeTuning();
    const std::vector<std::string> names = listed();
    ASSERT_EQ(names.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        setProgramScale(7, names[static_cast<std::size_t>(index)]);
        program = 7;
        EXPECT_EQ(tuning->scaleIndexOfProgram(), index) << names[static_cast<std::size_t>(index)];
        program = 0;
        EXPECT_EQ(tuning->scaleIndexOfProgram(), 0) << "another program, another name";
    }
    program = 7;
    for (const char* other : {"beta", "Bet", "Beta ", "BETA", "", "Nothing"}) {
        setProgramScale(7, other);
        EXPECT_EQ(tuning->scaleIndexOfProgram(), 0) << '"' << other << '"';
    }
}

TEST_F(MicroTuningTest, ScaleIndexOfProgramIsZeroForAnEmptyList)
{
    makeDataFolder();
    auto tuning = makeTuning();
    setProgramScale(0, "12-Equal Temperament");
    EXPECT_EQ(tuning->scaleIndexOfProgram(), 0);
}

TEST_F(MicroTuningTest, ScaleIndexOfProgramMatchesAFullFortyByteField)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Short", "0\n");
    writeScale(scales, std::string(36, 'q'), "0\n");
    auto tuning = makeTuning();
    const int at = listing().scaleName(0) == "Short" ? 1 : 0;
    std::memset(bank->programs[0].scaleName, 'q', qrv::kScaleNameSize);
    EXPECT_EQ(tuning->scaleIndexOfProgram(), 0) << "40 bytes of q are not the 36-byte name";
    setProgramScale(0, std::string(36, 'q'));
    EXPECT_EQ(tuning->scaleIndexOfProgram(), at);
}

TEST_F(MicroTuningTest, TheRootComesFromTheParameterValue)
{
    // The live table needs no folder: a library of no folder lists nothing and reads nothing.
    const tuning::ScaleLibrary none{std::string_view()};
    auto tuning = std::make_unique<MicroTuning>(none, scaleField);
    const std::pair<float, int> cases[] = {{0.0f, 0},  {2.0f, 2},      {2.99f, 2},     {11.0f, 11}, {11.9f, 11},
                                           {12.0f, 0}, {12.5f, 0},     {-0.5f, 0},     {-1.0f, 0},  {-3.0f, 0},
                                           {1e10f, 0}, {-1e10f, 0},    {0.999f, 0},    {7.5f, 7}};
    for (const auto& [value, root] : cases) {
        tuning->setTuningRoot(value);
        EXPECT_EQ(tuning->tuningRoot(), root) << value;
    }
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        tuning->setTuningRoot(5.0f);
        tuning->setTuningRoot(odd);
        EXPECT_EQ(tuning->tuningRoot(), 0) << odd;
    }
}

TEST_F(MicroTuningTest, ALibraryListsAndReadsTheFolderItIsGivenWhateverTheSetting)
{
    // No data folder is configured: the library takes its folder from its maker alone.
    const fs::path data = settings.dir() / "elsewhere";
    fs::create_directories(data / "Scale");
    writeScale(data / "Scale", "Fifths", "0\n-2\n");
    const tuning::ScaleLibrary scales{data.string() + "/"};
    ASSERT_EQ(scales.scaleCount(), 1);
    EXPECT_EQ(scales.scaleName(0), "Fifths");
    EXPECT_EQ(scales.scaleFolder(), data.string() + "/Scale/");
    EXPECT_EQ(scales.positionOf("Fifths"), 0);
    EXPECT_EQ(scales.positionOf("Fourths"), -1);
    EXPECT_EQ(scales.listedScale(0), fromCents({0, -2}));
    EXPECT_EQ(scales.listedScale(1), Offsets{}) << "outside the list: equal temperament";
    EXPECT_EQ(scales.listedScale(-1), Offsets{});
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MicroTuningTest, TheFactorOfAKeyFollowsTheRoot)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Quarter", "0\n50\n");
    auto tuning = makeTuning();
    tuning->loadScale("Quarter");
    tuning->setTuningRoot(2.0f);  // D
    const float raised = expectedFactor(semitones(50));
    EXPECT_NEAR(raised, 1.03058f, 0.00001f);
    for (int key = 0; key < 128; ++key) {
        const float expected = key % 12 == 3 ? raised : 1.0f;
        EXPECT_EQ(tuning->tuningFactor(key), expected) << "key " << key;
    }
    EXPECT_EQ(tuning->tuningFactor(63), raised) << "every D sharp";
    EXPECT_EQ(tuning->tuningFactor(62), 1.0f) << "every D unchanged";
}

TEST_F(MicroTuningTest, EveryDegreeReachesItsKeyForEveryRoot)
{
    const fs::path scales = makeDataFolder();
    std::string text;
    for (int k = 0; k < 12; ++k)
        text += std::to_string(10 * (k + 1)) + "\n";
    writeScale(scales, "Steps", text);
    auto tuning = makeTuning();
    tuning->loadScale("Steps");
    const Offsets offsets = tuning->tuningOffsets();
    for (int root = 0; root < 12; ++root) {
        tuning->setTuningRoot(static_cast<float>(root));
        const tuning::TuningTable table = tuning->table();
        for (int key = 0; key < 128; ++key) {
            const float expected = 1.0f + offsets[static_cast<std::size_t>((key - root + 12) % 12)] / dsp::noteFreq[12];
            EXPECT_EQ(tuning->tuningFactor(key), expected) << "root " << root << " key " << key;
            EXPECT_EQ(table.factor(key), expected);
        }
    }
}

TEST_F(MicroTuningTest, ReadingTheTableAllocatesNothing)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Just", "5\n6\n");
    auto tuning = makeTuning();
    tuning->loadScale("Just");
    float sum = 0.0f;
    test::AllocationScope scope;
    for (int key = 0; key < 128; ++key) {
        sum += tuning->tuningFactor(key);
        sum += tuning->table().factor(key);
        sum += tuning->tuningOffsets()[static_cast<std::size_t>(key % 12)];
        tuning->setTuningRoot(static_cast<float>(key % 12));
        sum += static_cast<float>(tuning->tuningRoot());
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(sum, 0.0f);
}

TEST_F(MicroTuningTest, AReaderNeverSeesAHalfWrittenTable)
{
    const fs::path scales = makeDataFolder();
    std::string ones, twos;
    for (int k = 0; k < 12; ++k) {
        ones += "100\n";
        twos += "200\n";
    }
    writeScale(scales, "Ones", ones);
    writeScale(scales, "Twos", twos);
    auto tuning = makeTuning();
    // Listed scales go live from the tables read at construction; a file added since is read anew
    // at every load, into a table the reader may be copying.
    std::string threes;
    for (int k = 0; k < 12; ++k)
        threes += "300\n";
    writeScale(scales, "Later", threes);
    const float one = tuning::centsToSemitones(100), two = tuning::centsToSemitones(200);
    const float three = tuning::centsToSemitones(300);

    std::atomic<bool> done{false};
    std::atomic<long> mixed{0}, unexpected{0}, reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const Offsets offsets = tuning->tuningOffsets();
            for (const float value : offsets)
                if (value != 0.0f && value != one && value != two && value != three)
                    ++unexpected;
            if (std::any_of(offsets.begin(), offsets.end(), [&](float value) { return value != offsets[0]; }))
                ++mixed;
            ++reads;
        }
    });
    std::thread rootWriter([&] {
        for (int k = 0; !done.load(); ++k)
            tuning->setTuningRoot(static_cast<float>(k % 12));
    });
    const char* names[] = {"Ones", "Later", "Twos", "Later"};
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int k = 0; k < 1500; ++k)
        tuning->loadScale(names[k % 4]);
    // A second loader at the same time: loads from two threads publish one after the other.
    std::thread secondLoader([&] {
        for (int k = 0; k < 500; ++k)
            tuning->loadScale(names[(k + 1) % 4]);
    });
    for (int k = 0; k < 500; ++k) {
        tuning->loadScale(names[k % 4]);
        tuning->applyListedScale(names[(k + 2) % 4]);  // as the audio thread does; Later is not listed
    }
    secondLoader.join();
    done = true;
    reader.join();
    rootWriter.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(reads.load(), 0);
    const Offsets last = tuning->tuningOffsets();
    EXPECT_TRUE(last == Offsets{} || std::all_of(last.begin(), last.end(), [&](float v) { return v == last[0]; }));
}

TEST_F(MicroTuningTest, TheSecondLineRaisesTheSemitoneAboveTheRoot)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Example", "0\n13.685\n");
    auto tuning = makeTuning();
    tuning->loadScale("Example");
    EXPECT_NEAR(tuning->tuningFactor(61), 1.00837f, 0.00001f);
    EXPECT_NEAR(1200.0 * std::log2(tuning->tuningFactor(61)), 14.4, 0.05);
    EXPECT_EQ(tuning->tuningFactor(60), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Scala scales and mappings in the scale folder

TEST_F(MicroTuningTest, ScalaFilesAreListedWithTheirExtensionAndBadOnesLeftOutWithOneMessage)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Native", "0\n20\n");
    test::writeFile(scales / "Just.scl", "! Just.scl\nFive-limit\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    test::writeFile(scales / "Seven.scl", "Seven\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    test::writeFile(scales / "Seven.kbm", "12\n0\n127\n60\n60\n261.6255653\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    test::writeFile(scales / "Negative.scl", "Bad\n2\n-3/2\n2/1\n");
    test::writeFile(scales / "Beyond.scl", "Fine scale\n1\n2/1\n");
    test::writeFile(scales / "Beyond.kbm", "12\n0\n200\n60\n60\n440.0\n0\n");
    test::writeFile(scales / "Twice.scl", "Scala twin\n1\n2/1\n");
    writeScale(scales, "Twice.scl", "0\n0\n0\n30\n");
    test::writeFile(scales / (std::string(36, 'n') + ".scl"), "Long\n1\n2/1\n");
    test::writeFile(scales / (std::string(35, 'n') + ".scl"), "Just fits\n1\n2/1\n");
    test::writeFile(scales / "Lonely.kbm", "0\n0\n127\n60\n60\n440.0\n0\n");
    auto tuning = makeTuning();

    const std::vector<std::string> names = listed();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Native", "Just.scl", "Seven.scl", "Twice.scl", std::string(35, 'n') + ".scl"}));
    ASSERT_EQ(messages.messages().size(), 1u) << "one message for every file left out";
    const std::string text = messages.messages()[0].text;
    EXPECT_EQ(messages.messages()[0].title, "Error!");
    for (const char* part : {"4 Scala files were left out", "Negative.scl: line 3: a negative ratio",
                             "Beyond.scl: its mapping: line 3: not a last key", "Twice.scl: a native scale file has that name",
                             "nnnn.scl: a name longer than 39 characters"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;

    // A Scala scale is chosen as a native one is: by the name a program stores.
    const std::uint32_t before = tuning->choice();
    tuning->selectScale(static_cast<int>(std::find(names.begin(), names.end(), "Just.scl") - names.begin()));
    EXPECT_EQ(programScale(0), "Just.scl");
    EXPECT_EQ(listing().scaleName(tuning->scaleIndexOfProgram()), "Just.scl");
    EXPECT_GT(tuning->choice(), before);
    tuning->setTuningRoot(2.0f);
    EXPECT_NEAR(1200.0 * std::log2(tuning->tuningFactor(62 + 7)), 1200.0 * std::log2(1.5) - 700.0, 0.01);
    EXPECT_EQ(tuning->tuningFactor(62), 1.0f) << "degree 0 on the root at its equal-tempered pitch";
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{}) << "a Scala scale has no native deviations";

    tuning->applyListedScale("Seven.scl");
    EXPECT_FALSE(tuning->table().plays(61)) << "the mapping leaves the black keys out";
    EXPECT_NEAR(dsp::noteFreq[67] * tuning->tuningFactor(67), 261.6255653 * 1.5, 0.001);

    tuning->loadScale("Twice.scl");
    EXPECT_EQ(tuning->tuningOffsets()[3], tuning::centsToSemitones(30)) << "the native file keeps the name";
}

TEST_F(MicroTuningTest, ScalaAndNativeFilesShareOneSortedListOf128)
{
    const fs::path scales = makeDataFolder();
    std::vector<std::string> expected;
    for (int k = 0; k < 100; ++k) {
        writeScale(scales, "n" + std::to_string(k), "0\n");
        expected.push_back("n" + std::to_string(k));
    }
    for (int k = 0; k < 40; ++k) {
        test::writeFile(scales / ("a" + std::to_string(k) + ".scl"), "Octave\n1\n2/1\n");
        expected.push_back("a" + std::to_string(k) + ".scl");
    }
    auto tuning = makeTuning();
    std::sort(expected.begin(), expected.end());
    expected.resize(128);
    EXPECT_EQ(listed(), expected) << "the first 128 by name, of both kinds";
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kTooMany});
    tuning->applyListedScale("a0.scl");
    EXPECT_NEAR(1200.0 * std::log2(tuning->tuningFactor(61)), 1100.0, 0.01) << "a scale of one degree a key";
}

TEST_F(MicroTuningTest, AScalaFileAddedLaterIsReadWhenAProgramNamesIt)
{
    const fs::path scales = makeDataFolder();
    writeScale(scales, "Native", "0\n");
    auto tuning = makeTuning();
    std::string quarter = "24\n24\n";
    for (int i = 1; i <= 24; ++i)
        quarter += std::to_string(50 * i) + ".0\n";
    test::writeFile(scales / "Quarter.scl", quarter);
    tuning->setTuningRoot(0.0f);
    tuning->loadScale("Quarter.scl");
    for (int key = 0; key < 128; ++key)
        EXPECT_NEAR(1200.0 * std::log2(tuning->tuningFactor(key)), 50.0 * (key - 60) - 100.0 * (key - 60), 0.01) << key;
    test::writeFile(scales / "Broken.scl", "Broken\n3\n");
    tuning->loadScale("Broken.scl");
    EXPECT_EQ(tuning->table().factors, tuning::TuningTable().factors) << "a file that does not read: equal temperament";
}

// ---------------------------------------------------------------------------------------------
// The scale library in resources/scales

#ifdef QRV_SOURCE_DIR

const fs::path kLibrary = fs::path(QRV_SOURCE_DIR) / "resources" / "scales";

double cents(double numerator, double denominator) { return 1200.0 * std::log2(numerator / denominator); }

using Cents = std::array<double, 12>;

Cents fromRatios(const std::array<std::pair<double, double>, 12>& ratios)
{
    Cents sizes{};
    for (std::size_t k = 0; k < 12; ++k)
        sizes[k] = cents(ratios[k].first, ratios[k].second);
    return sizes;
}

const double kPureFifth = cents(3, 2);
const double kPythagoreanComma = cents(531441, 524288);
const double kSyntonicComma = cents(81, 80);
const double kSchisma = cents(32805, 32768);

// Notes of a circle of fifths from C upwards: C G D A E B F# C# G# Eb Bb F, closing on C.
constexpr int kCircle[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

// A circulating temperament: the size of each fifth, by the note it starts on. The twelve fifths
// must close the circle in seven octaves.
Cents fromFifths(const std::map<int, double>& tempered)
{
    Cents sizes{};
    double position = 0.0, total = 0.0;
    for (int step = 0; step < 12; ++step) {
        const int from = kCircle[step];
        const auto it = tempered.find(from);
        const double fifth = it != tempered.end() ? it->second : kPureFifth;
        total += fifth;
        if (step < 11) {
            position += fifth;
            sizes[static_cast<std::size_t>(kCircle[step + 1])] = std::fmod(position, 1200.0);
        }
    }
    EXPECT_NEAR(total, 8400.0, 1e-9) << "the fifths close the circle";
    return sizes;
}

// A regular temperament: every fifth the same, the chain running from `lowest` fifths below C.
Cents fromChain(double fifth, int lowest)
{
    Cents sizes{};
    for (int n = lowest; n < lowest + 12; ++n) {
        const int note = ((7 * n) % 12 + 12) % 12;
        sizes[static_cast<std::size_t>(note)] = n * fifth - 1200.0 * std::floor(n * fifth / 1200.0);
    }
    return sizes;
}

Cents fromQuarterTones(const std::array<int, 12>& steps)
{
    Cents sizes{};
    for (std::size_t k = 0; k < 12; ++k)
        sizes[k] = 50.0 * steps[k];
    return sizes;
}

// A gamelan scale: each tone on the nearest key, the other keys in equal temperament.
Cents onNearestKeys(const std::vector<double>& tones)
{
    Cents sizes{};
    for (std::size_t k = 0; k < 12; ++k)
        sizes[k] = 100.0 * static_cast<double>(k);
    std::set<long> used;
    for (const double tone : tones) {
        const long key = std::lround(tone / 100.0);
        EXPECT_TRUE(used.insert(key).second) << "two tones on one key";
        sizes[static_cast<std::size_t>(key)] = tone;
    }
    return sizes;
}

std::vector<double> fromSteps(const std::vector<double>& steps)
{
    std::vector<double> tones{0.0};
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < steps.size(); ++k)
        tones.push_back(sum += steps[k]);
    EXPECT_NEAR(sum + steps.back(), 1200.0, 1e-9) << "the steps fill the octave";
    return tones;
}

// What each file of the library must hold: the size of each degree above the root, in cents, from
// the tuning's defining ratios, comma fractions or published step sizes.
std::map<std::string, Cents> libraryTable()
{
    using R = std::pair<double, double>;
    std::map<std::string, Cents> table;
    table["12-Equal Temperament"] = fromChain(700.0, 0);
    table["01-Just Intonation 5-Limit"] = fromRatios({R{1, 1}, {16, 15}, {9, 8}, {6, 5}, {5, 4}, {4, 3}, {45, 32}, {3, 2},
                                                      {8, 5}, {5, 3}, {9, 5}, {15, 8}});
    table["02-Pythagorean"] = fromRatios({R{1, 1}, {2187, 2048}, {9, 8}, {32, 27}, {81, 64}, {4, 3}, {729, 512}, {3, 2},
                                          {6561, 4096}, {27, 16}, {16, 9}, {243, 128}});
    table["03-Quarter-Comma Meantone"] = fromChain(1200.0 * std::log2(5.0) / 4.0, -3);
    const double werckmeister = kPureFifth - kPythagoreanComma / 4;
    table["04-Werckmeister III"] = fromFifths({{0, werckmeister}, {7, werckmeister}, {2, werckmeister}, {11, werckmeister}});
    const double kirnberger = kPureFifth - kSyntonicComma / 4;
    table["05-Kirnberger III"] =
        fromFifths({{0, kirnberger}, {7, kirnberger}, {2, kirnberger}, {9, kirnberger}, {6, kPureFifth - kSchisma}});
    const double vallotti = kPureFifth - kPythagoreanComma / 6;
    table["06-Vallotti"] = fromFifths(
        {{5, vallotti}, {0, vallotti}, {7, vallotti}, {2, vallotti}, {9, vallotti}, {4, vallotti}});
    table["20-Maqam Rast"] = fromQuarterTones({0, 2, 4, 6, 7, 10, 12, 14, 16, 18, 20, 21});
    table["21-Maqam Bayati"] = fromQuarterTones({0, 2, 3, 6, 8, 10, 12, 14, 16, 17, 20, 22});
    table["30-Raga Bhairav"] = fromRatios({R{1, 1}, {256, 243}, {9, 8}, {6, 5}, {5, 4}, {4, 3}, {45, 32}, {3, 2},
                                           {128, 81}, {5, 3}, {9, 5}, {15, 8}});
    table["31-Raga Yaman"] = fromRatios({R{1, 1}, {16, 15}, {9, 8}, {6, 5}, {5, 4}, {4, 3}, {45, 32}, {3, 2}, {8, 5},
                                         {27, 16}, {9, 5}, {15, 8}});
    table["40-Slendro 5-EDO"] = onNearestKeys({0, 240, 480, 720, 960});
    table["41-Slendro Measured"] = onNearestKeys(fromSteps({223, 253, 236, 225, 263}));
    std::vector<double> pelog9;
    for (const int step : {0, 1, 2, 4, 5, 6, 7})
        pelog9.push_back(1200.0 * step / 9.0);
    table["42-Pelog 9-EDO"] = onNearestKeys(pelog9);
    table["43-Pelog Bremen"] = onNearestKeys(fromSteps({143, 149, 274, 109, 126, 174, 225}));
    return table;
}

std::set<std::string> libraryFiles()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(kLibrary)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".txt") == 0)
            names.insert(file.substr(0, file.size() - 4));
    }
    return names;
}

TEST(ScaleLibrary, EveryFileHasItsSourceAndEverySourceItsFile)
{
    std::set<std::string> expected;
    for (const auto& [name, sizes] : libraryTable())
        expected.insert(name);
    EXPECT_EQ(libraryFiles(), expected);
}

TEST(ScaleLibrary, NamesCarryATwoDigitPrefixAndFitTheList)
{
    for (const std::string& name : libraryFiles()) {
        EXPECT_LE(name.size() + 4, tuning::kMaxScaleFileName) << name;
        ASSERT_GE(name.size(), 4u) << name;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[0])) && std::isdigit(static_cast<unsigned char>(name[1])) &&
                    name[2] == '-')
            << name;
        EXPECT_EQ(name.find(".txt"), std::string::npos) << name;
    }
    EXPECT_TRUE(libraryFiles().count(qrv::kEqualTemperament)) << "the scale of a new program";
}

TEST(ScaleLibrary, EveryFileGivesTwelveDegreesWithTheValuesOfItsSource)
{
    for (const auto& [name, sizes] : libraryTable()) {
        const auto text = test::readFile(kLibrary / (name + ".txt"));
        ASSERT_TRUE(text) << name;
        // The first twelve tokens are numbers; the notes after them are never read as degrees.
        ScaleReader reader;
        int tokens = 0;
        std::string token;
        for (const char c : *text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                if (!token.empty() && tokens < 12) {
                    const std::size_t first = token.find_first_not_of(' ');
                    ASSERT_NE(first, std::string::npos) << name << ": a blank line among the degrees";
                    const char lead = token[first];
                    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lead)) || lead == '-' || lead == '+')
                        << name << ": degree " << tokens << " reads \"" << token << '"';
                    ++tokens;
                }
                token.clear();
            } else {
                token += c;
            }
            reader.add(byte);
        }
        reader.finish();
        EXPECT_EQ(tokens, 12) << name;
        EXPECT_TRUE(reader.complete()) << name;
        EXPECT_EQ(text->find('\t'), std::string::npos) << name << ": a tab would split a line";
        for (std::size_t k = 0; k < 12; ++k) {
            const double deviation = sizes[k] - 100.0 * static_cast<double>(k);
            // The files give cents to three decimals.
            EXPECT_NEAR(reader.offsets()[k], deviation * 0.01, 0.0006 * 0.01 + 1e-7)
                << name << " degree " << k << ": expected " << deviation << " cents";
        }
    }
}

TEST(ScaleLibrary, TheEqualTemperamentFileIsAllZeros)
{
    const auto text = test::readFile(kLibrary / "12-Equal Temperament.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(parseScaleText(*text), Offsets{});
}

TEST(ScaleLibrary, TheSourcesListNamesEveryFile)
{
    const auto sources = test::readFile(kLibrary / "SOURCES.md");
    ASSERT_TRUE(sources);
    for (const std::string& name : libraryFiles())
        EXPECT_NE(sources->find(name), std::string::npos) << name;
}

TEST_F(MicroTuningTest, TheLibraryLoadsAsTheInstrumentsScaleFolder)
{
    const fs::path scales = makeDataFolder();
    for (const std::string& name : libraryFiles())
        fs::copy_file(kLibrary / (name + ".txt"), scales / (name + ".txt"));
    fs::copy_file(kLibrary / "SOURCES.md", scales / "SOURCES.md");
    auto tuning = makeTuning();
    EXPECT_EQ(listing().scaleCount(), static_cast<int>(libraryFiles().size()));
    EXPECT_TRUE(messages.messages().empty());
    const std::vector<std::string> names = listed();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), libraryFiles());

    setProgramScale(0, qrv::kEqualTemperament);
    const int equal = tuning->scaleIndexOfProgram();
    EXPECT_EQ(listing().scaleName(equal), qrv::kEqualTemperament);
    const auto pythagorean = std::find(names.begin(), names.end(), "02-Pythagorean");
    ASSERT_NE(pythagorean, names.end());
    tuning->selectScale(static_cast<int>(pythagorean - names.begin()));
    EXPECT_EQ(programScale(0), "02-Pythagorean");
    EXPECT_NEAR(tuning->tuningFactor(61), 1.00837f, 0.00001f);
    tuning->loadScale(qrv::kEqualTemperament);
    EXPECT_EQ(tuning->tuningOffsets(), Offsets{});
}

TEST(ScaleLibrary, TheScalaFilesReadAsTheirDefinitionsSay)
{
    const auto read = [](const std::string& file) {
        tuning::ScalaScale scale;
        std::string error;
        const auto text = test::readFile(kLibrary / file);
        EXPECT_TRUE(text && tuning::readScala(*text, scale, error)) << file << ": " << error;
        return scale;
    };
    const tuning::ScalaScale arabic = read("50-Arabic 24-Tone.scl");
    ASSERT_EQ(arabic.cents.size(), 24u);
    for (int k = 1; k <= 24; ++k)
        EXPECT_DOUBLE_EQ(arabic.cents[static_cast<std::size_t>(k - 1)], 50.0 * k);
    const tuning::ScalaScale turkish = read("51-Turkish 53-Comma.scl");
    ASSERT_EQ(turkish.cents.size(), 53u);
    for (int k = 1; k <= 53; ++k)
        EXPECT_NEAR(turkish.cents[static_cast<std::size_t>(k - 1)], 1200.0 * k / 53, 1e-5);
    const tuning::ScalaScale bhairav = read("52-Raga Bhairav 7-Note.scl");
    tuning::KeyMapping mapping;
    std::string error;
    const auto kbm = test::readFile(kLibrary / "52-Raga Bhairav 7-Note.kbm");
    ASSERT_TRUE(kbm && tuning::readMapping(*kbm, mapping, error)) << error;
    const tuning::TuningTable table = tuning::scalaKeys(bhairav, &mapping).table(0);
    const double ratios[] = {1, 16.0 / 15, 5.0 / 4, 4.0 / 3, 3.0 / 2, 8.0 / 5, 15.0 / 8};
    const int white[] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    for (int key = 48; key < 72; ++key) {
        const int within = key % 12;
        ASSERT_EQ(table.plays(key), white[within] >= 0) << key;
        if (white[within] < 0)
            continue;
        const double hz = 261.625565 * ratios[white[within]] * (key < 60 ? 0.5 : 1.0);
        EXPECT_NEAR(1200.0 * std::log2(dsp::noteFreq[static_cast<std::size_t>(key)] * table.factor(key) / hz), 0.0, 0.01)
            << key;
    }
}

TEST_F(MicroTuningTest, TheWholeLibraryListsItsScalaFilesBesideTheOthersSilently)
{
    const fs::path scales = makeDataFolder();
    for (const auto& entry : fs::directory_iterator(kLibrary))
        fs::copy_file(entry.path(), scales / entry.path().filename());
    makeTuning();
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front().text;
    const std::vector<std::string> names = listed();
    for (const char* name : {"50-Arabic 24-Tone.scl", "51-Turkish 53-Comma.scl", "52-Raga Bhairav 7-Note.scl"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(names.size(), libraryFiles().size() + 3);
}

#endif  // QRV_SOURCE_DIR

}  // namespace
