// Tests of the folder listing and of the sound set list it fills from the data folder.
#include "library/SoundSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProcessCounts.h"
#include "TestSupport.h"
#include "platform/os/DirectoryScanner.h"

namespace {

namespace fs = std::filesystem;
using library::SoundSetList;
using os::DirectoryScanner;

const char* const kOpenFailed =
    "Error opening the DATA directory,\n please see Options menu and Brelvox Data folder path";
const char* const kTooLong = "Filename or Directory name too long. Max of 250 characters!";
const char* const kBadCode = "SoundSet Code must be from 01 to 99!";

// Every entry from the current one to the end, name -> is a folder; a name listed twice fails.
std::map<std::string, bool> remainingEntries(DirectoryScanner& scanner)
{
    std::map<std::string, bool> entries;
    do {
        EXPECT_TRUE(entries.emplace(scanner.name(), scanner.isFolder()).second) << scanner.name();
    } while (scanner.next());
    return entries;
}

void expectNothingCurrent(DirectoryScanner& scanner)
{
    EXPECT_EQ(scanner.name(), "");
    EXPECT_FALSE(scanner.isFolder());
    EXPECT_FALSE(scanner.next());
}

// --- the folder listing ---

TEST(DirectoryScanner, ListsEveryEntryWithWhetherItIsAFolder)
{
    test::TempDir dir;
    test::TempDir elsewhere;
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / ".hiddenFolder");
    test::writeFile(dir / "a.txt", "a");
    test::writeFile(dir / ".hidden", "h");
    test::writeFile(elsewhere / "target.txt", "t");
    fs::create_directory_symlink(elsewhere.path(), dir / "linkToFolder");
    fs::create_symlink(elsewhere / "target.txt", dir / "linkToFile");
    fs::create_symlink(dir / "nowhere", dir / "danglingLink");

    DirectoryScanner scanner;
    ASSERT_TRUE(scanner.open(dir.path().string()));
    const std::map<std::string, bool> expected = {
        {".", true},           {"..", true},          {"sub", true},
        {".hiddenFolder", true}, {"a.txt", false},     {".hidden", false},
        {"linkToFolder", true}, {"linkToFile", false}, {"danglingLink", false},
    };
    EXPECT_EQ(remainingEntries(scanner), expected);
    expectNothingCurrent(scanner);
    EXPECT_FALSE(scanner.next()) << "the end of the listing stays the end";
}

TEST(DirectoryScanner, AcceptsTheFolderWithOneTrailingSeparator)
{
    test::TempDir dir;
    test::writeFile(dir / "only.txt", "x");
    const std::map<std::string, bool> expected = {{".", true}, {"..", true}, {"only.txt", false}};
    for (const std::string& text : {dir.path().string(), dir.path().string() + "/", dir.path().string() + "\\"}) {
        SCOPED_TRACE(text);
        DirectoryScanner scanner;
        ASSERT_TRUE(scanner.open(text));
        EXPECT_EQ(remainingEntries(scanner), expected);
    }
}

TEST(DirectoryScanner, FailsWhenTheFolderCannotBeListed)
{
    test::TempDir dir;
    test::writeFile(dir / "plain.txt", "x");
    const std::string cases[] = {
        "",
        (dir / "missing").string(),
        (dir / "missing").string() + "/",
        (dir / "plain.txt").string(),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        DirectoryScanner scanner;
        EXPECT_FALSE(scanner.open(text));
        expectNothingCurrent(scanner);
    }
}

TEST(DirectoryScanner, ReopeningAndClosingEndTheSearchStillOpen)
{
    test::TempDir first;
    test::TempDir second;
    test::writeFile(first / "first.txt", "1");
    test::writeFile(second / "second.txt", "2");
    const std::size_t before = test::openDescriptors();
    {
        DirectoryScanner scanner;
        ASSERT_TRUE(scanner.open(first.path().string()));
        ASSERT_TRUE(scanner.next());  // part-way through the first listing
        EXPECT_EQ(test::openDescriptors(), before + 1);

        ASSERT_TRUE(scanner.open(second.path().string()));
        EXPECT_EQ(test::openDescriptors(), before + 1) << "the first search was left open";
        const std::map<std::string, bool> secondOnly = {{".", true}, {"..", true}, {"second.txt", false}};
        EXPECT_EQ(remainingEntries(scanner), secondOnly);

        ASSERT_TRUE(scanner.open(first.path().string()));
        EXPECT_FALSE(scanner.open((first / "missing").string()));
        EXPECT_EQ(test::openDescriptors(), before) << "a failed reopening left the old search open";
        expectNothingCurrent(scanner);

        ASSERT_TRUE(scanner.open(first.path().string()));
        scanner.close();
        EXPECT_EQ(test::openDescriptors(), before);
        expectNothingCurrent(scanner);
        scanner.close();  // a second close is harmless

        ASSERT_TRUE(scanner.open(first.path().string()));
    }
    EXPECT_EQ(test::openDescriptors(), before) << "the destructor left the search open";
}

// --- the sound set list ---

// A data folder to fill with entries, and every message the scan shows.
class SoundSets : public ::testing::Test {
protected:
    void folder(const std::string& name) { ASSERT_TRUE(fs::create_directory(data_ / name)) << name; }
    void file(const std::string& name) { test::writeFile(data_ / name, "sound"); }
    std::string dataFolder() const { return data_.path().string() + "/"; }
    void scan() { list_.scan(dataFolder(), false); }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : messages_.messages()) {
            EXPECT_EQ(message.kind, os::MessageKind::ok);
            EXPECT_EQ(message.title, "Error!");
            texts.push_back(message.text);
        }
        return texts;
    }

    // The (code, name) pairs of every set in the list, in position order.
    std::vector<std::pair<int, std::string>> sets() const
    {
        std::vector<std::pair<int, std::string>> found;
        for (int position = 0; position < library::kMaxSoundSets; ++position)
            if (list_[position].name[0] != '\0')
                found.emplace_back(list_[position].code, list_[position].name);
        return found;
    }

    void expectEmpty() const
    {
        EXPECT_EQ(list_.count(), 0);
        for (int position = 0; position < library::kMaxSoundSets; ++position) {
            EXPECT_EQ(list_[position].code, 0) << position;
            EXPECT_STREQ(list_[position].name, "") << position;
        }
    }

    test::TempDir data_;
    test::MessageRecorder messages_;
    SoundSetList list_;
};

TEST_F(SoundSets, NamingRule)
{
    enum Kind { isFolder, isFile };
    struct Case {
        std::string name;
        Kind kind;
        std::optional<int> code;  // the set it gives, or none when it is passed over
        const char* message;      // what the user is told, or nullptr for nothing
    };
    const std::string longTail(247, 'x');
    const Case cases[] = {
        {"01-Sitar", isFolder, 0, nullptr},
        {"12-Oud Classic", isFolder, 11, nullptr},
        {"99-Last", isFolder, 98, nullptr},
        {"08-", isFolder, 7, nullptr},
        {"7-Lute", isFolder, std::nullopt, nullptr},
        {"07Lute", isFolder, std::nullopt, nullptr},
        {"07", isFolder, std::nullopt, nullptr},
        {"0a-Lute", isFolder, std::nullopt, nullptr},
        {".05-Hidden", isFolder, std::nullopt, nullptr},
        {"02-Readme", isFile, std::nullopt, nullptr},
        {"00-Test", isFolder, std::nullopt, kBadCode},
        {"100-Test", isFolder, std::nullopt, kBadCode},
        {"123-Test", isFolder, std::nullopt, kBadCode},
        {"99999999999999999999999-Big", isFolder, std::nullopt, kBadCode},
        {"01-" + longTail, isFolder, 0, nullptr},             // 250 characters
        {"01-" + longTail + "x", isFolder, std::nullopt, kTooLong},  // 251 characters
        {"00-" + longTail + "x", isFolder, std::nullopt, kTooLong},  // the length is judged first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.kind == isFolder)
            ASSERT_TRUE(fs::create_directory(dir / c.name));
        else
            test::writeFile(dir / c.name, "sound");
        test::MessageRecorder recorder;
        SoundSetList list;
        list.scan(dir.path().string() + "/", false);

        if (c.code) {
            ASSERT_EQ(list.count(), 1);
            EXPECT_EQ(list[0].code, *c.code);
            EXPECT_EQ(std::string(list[0].name), c.name);
        } else {
            EXPECT_EQ(list.count(), 0);
        }
        std::vector<std::string> expectedMessages;
        if (c.message)
            expectedMessages.push_back(c.message);
        std::vector<std::string> texts;
        for (const auto& message : recorder.messages())
            texts.push_back(message.text);
        EXPECT_EQ(texts, expectedMessages);
    }
}

TEST_F(SoundSets, KeepsSetsInOrderOfTheirCodesWhateverTheListingOrder)
{
    folder("03-Oud");
    folder("01-Sitar");
    folder("02-Lute");
    scan();
    const std::vector<std::pair<int, std::string>> expected = {{0, "01-Sitar"}, {1, "02-Lute"}, {2, "03-Oud"}};
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(list_.count(), 3);
    EXPECT_STREQ(list_[0].name, "01-Sitar");
    EXPECT_STREQ(list_[2].name, "03-Oud");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{});
}

TEST_F(SoundSets, ClosesTheGapsBetweenCodes)
{
    folder("01-Sitar");
    folder("05-Harp");
    scan();
    EXPECT_EQ(list_.count(), 2);
    EXPECT_EQ(list_[0].code, 0);
    EXPECT_STREQ(list_[0].name, "01-Sitar");
    EXPECT_EQ(list_[1].code, 4);
    EXPECT_STREQ(list_[1].name, "05-Harp");
    EXPECT_STREQ(list_[2].name, "");

    EXPECT_EQ(list_.positionOfCode(0), 0);
    EXPECT_EQ(list_.positionOfCode(4), 1);
    EXPECT_EQ(list_.positionOfCode(2), -1);
    EXPECT_EQ(list_.positionOfCode(99), -1);
}

TEST_F(SoundSets, PicksTheSetsOutOfAMixedFolder)
{
    folder("02-Lute");
    folder("7-Lute");
    folder("00-Test");
    folder("Samples");
    file("10-Readme");
    file("notes.txt");
    folder("10-Ney");
    scan();
    const std::vector<std::pair<int, std::string>> expected = {{1, "02-Lute"}, {9, "10-Ney"}};
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kBadCode});
}

TEST_F(SoundSets, KeepsTheLaterListedOfTwoFoldersWithOneNumber)
{
    folder("04-Santur");
    folder("004-Santur Old");
    std::string listedLast;
    DirectoryScanner scanner;
    ASSERT_TRUE(scanner.open(dataFolder()));
    do {
        if (scanner.name().find("Santur") != std::string::npos)
            listedLast = scanner.name();
    } while (scanner.next());

    scan();
    const std::vector<std::pair<int, std::string>> expected = {{3, listedLast}};
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{});
}

TEST_F(SoundSets, TellsTheUserWhenTheDataFolderCannotBeOpened)
{
    folder("01-Sitar");
    scan();
    ASSERT_EQ(list_.count(), 1);

    list_.scan((data_ / "missing").string() + "/", false);
    expectEmpty();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kOpenFailed});
}

TEST_F(SoundSets, ReadsNothingWhenTheDataFolderIsKnownToBeMissing)
{
    folder("01-Sitar");
    scan();
    ASSERT_EQ(list_.count(), 1);

    list_.scan(dataFolder(), true);
    expectEmpty();
    list_.scan((data_ / "missing").string() + "/", true);
    expectEmpty();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{});
}

TEST_F(SoundSets, ClearEmptiesEveryEntry)
{
    folder("01-Sitar");
    folder("03-Oud");
    scan();
    ASSERT_EQ(list_.count(), 2);
    list_.clear();
    expectEmpty();
    EXPECT_EQ(list_.positionOfCode(0), -1) << "an empty entry has code 0 but holds no set";
}

TEST_F(SoundSets, KeepsANonAsciiNameByteForByte)
{
    const std::string name = "04-\xC3\x9Cn\xC3\xAF" "code-\xC3\x9F";  // 04-Ünïcode-ß in UTF-8
    folder(name);
    scan();
    ASSERT_EQ(list_.count(), 1);
    EXPECT_EQ(list_[0].code, 3);
    EXPECT_EQ(std::string(list_[0].name), name);
}

TEST_F(SoundSets, ALinkToAFolderIsASetAndALinkToAFileIsNot)
{
    test::TempDir elsewhere;
    fs::create_directory(elsewhere / "real");
    test::writeFile(elsewhere / "sound.txt", "sound");
    fs::create_directory_symlink(elsewhere / "real", data_ / "06-Linked");
    fs::create_symlink(elsewhere / "sound.txt", data_ / "07-FileLink");
    fs::create_symlink(elsewhere / "gone", data_ / "08-Dangling");
    scan();
    const std::vector<std::pair<int, std::string>> expected = {{5, "06-Linked"}};
    EXPECT_EQ(sets(), expected);
}

TEST_F(SoundSets, ManyFoldersLeftOutAreToldInOneMessage)
{
    for (int i = 0; i < 2000; ++i)
        folder("00-Test " + std::to_string(i));
    folder("01-" + std::string(250, 'x'));
    // Folders that cannot be read: a link to nowhere and a loop of links, with set names.
    fs::create_symlink(data_ / "nowhere", data_ / "05-Gone");
    fs::create_symlink(data_ / "06-Loop", data_ / "06-Loop");
    folder("02-Good");
    scan();
    EXPECT_EQ(sets(), (std::vector<std::pair<int, std::string>>{{1, "02-Good"}}));
    const auto texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    for (const char* part : {"2003 folders", kBadCode, "(2000: 00-Test", kTooLong, "(1: 01-xxx",
                             "can't be read (2: 0"})
        EXPECT_NE(texts[0].find(part), std::string::npos) << part << " in\n" << texts[0];
}

TEST_F(SoundSets, OutsideTheListIsAnEmptyEntry)
{
    folder("01-Sitar");
    scan();
    for (int position : {-1, library::kMaxSoundSets, 1000}) {
        SCOPED_TRACE(position);
        EXPECT_STREQ(list_[position].name, "");
        EXPECT_EQ(list_[position].code, 0);
    }
}

TEST_F(SoundSets, SamplePath)
{
    folder("01-Sitar");
    scan();
    const std::string folderText = dataFolder();
    EXPECT_EQ(list_.samplePath(folderText, 0, "MainS"), folderText + "01-Sitar/MainS.QUORsnd");
    EXPECT_EQ(list_.samplePath(folderText, 0, "Drone"), folderText + "01-Sitar/Drone.QUORsnd");

    // "01-Sitar/Symp.QUORsnd" is 21 characters; pad the folder text up to the limit and past it.
    const std::size_t tail = std::strlen("01-Sitar/Symp.QUORsnd");
    struct Case {
        std::size_t folderLength;
        bool formed;
    };
    const Case cases[] = {
        {library::kMaxSamplePathLength - tail, true},
        {library::kMaxSamplePathLength - tail + 1, false},
        {5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderLength);
        const std::string longFolder = std::string(c.folderLength - 1, 'd') + "/";
        const std::string path = list_.samplePath(longFolder, 0, "Symp");
        if (c.formed) {
            EXPECT_EQ(path, longFolder + "01-Sitar/Symp.QUORsnd");
            EXPECT_EQ(path.size(), library::kMaxSamplePathLength);
        } else {
            EXPECT_EQ(path, "");
        }
    }
    EXPECT_EQ(list_.samplePath(folderText, -1, "MainS"), "");
    EXPECT_EQ(list_.samplePath(folderText, library::kMaxSoundSets, "MainS"), "");
}

}  // namespace
