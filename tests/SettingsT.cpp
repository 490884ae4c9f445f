#include "platform/os/Settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "library/DataFolder.h"

namespace {

namespace fs = std::filesystem;
using os::KeyState;
using os::SettingsKey;

// What a freshly created key looks like on disk.
const std::string kEmptyKey =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV]\n";

std::optional<std::string> textOf(const SettingsKey& key, const char* name)
{
    char buffer[512];
    if (!key.queryText(name, buffer, sizeof buffer))
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::uint32_t> numberOf(const SettingsKey& key, const char* name)
{
    std::uint32_t number = 0;
    if (!key.queryNumber(name, number))
        return std::nullopt;
    return number;
}

bool setText(SettingsKey& key, const char* name, const std::string& text)
{
    return key.setText(name, text.data(), text.size());
}

void writeSettingsFile(const test::IsolatedSettings& settings, const std::string& bytes)
{
    fs::create_directories(settings.settingsFile().parent_path());
    test::writeFile(settings.settingsFile(), bytes);
}

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> kOnlyTheSettingsFile = {"Ombrelin-QRV.reg"};

// Lowers the largest file this process may write, so that writing a file fails part way through.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // fail the write with EFBIG instead of ending the process
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

TEST(SettingsKey, MissingKeyIsCreatedOnceWithTheHeader)
{
    test::IsolatedSettings settings;
    const fs::path folder = settings.settingsFile().parent_path();
    ASSERT_FALSE(fs::exists(folder));
    EXPECT_EQ(SettingsKey::filePath(), settings.settingsFile().string());

    {
        SettingsKey key;
        EXPECT_EQ(key.state(), KeyState::created);
        EXPECT_EQ(numberOf(key, "VolumeType"), std::nullopt);
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()), kEmptyKey);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    SettingsKey again;
    EXPECT_EQ(again.state(), KeyState::existed);
    EXPECT_EQ(filesIn(folder), kOnlyTheSettingsFile);
}

TEST(SettingsKey, FilePathComesFromConfigHomeOrHome)
{
    test::IsolatedSettings settings;
    struct Case {
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::string path;
    };
    const Case cases[] = {
        {"/cfg", "/home/me", "/cfg/Ombrelin/Ombrelin-QRV.reg"},
        {"/cfg/", "/home/me", "/cfg/Ombrelin/Ombrelin-QRV.reg"},
        {"relative/cfg", "/home/me", "/home/me/.config/Ombrelin/Ombrelin-QRV.reg"},
        {"", "/home/me", "/home/me/.config/Ombrelin/Ombrelin-QRV.reg"},
        {std::nullopt, "/home/me/", "/home/me/.config/Ombrelin/Ombrelin-QRV.reg"},
        {std::nullopt, std::nullopt, ""},
        {"relative/cfg", "", ""},
        {std::nullopt, "relative/home", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("XDG_CONFIG_HOME=" + c.configHome.value_or("(unset)") + " HOME=" + c.home.value_or("(unset)"));
        test::ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SettingsKey::filePath(), c.path);
        if (c.path.empty()) {
            SettingsKey key;
            EXPECT_EQ(key.state(), KeyState::failed);
            EXPECT_FALSE(key.setNumber("VolumeType", 1));
        }
    }
}

TEST(SettingsKey, ValuesRoundTripThroughNewKeys)
{
    test::IsolatedSettings settings;
    struct Text {
        const char* name;
        std::string text;
    };
    const Text texts[] = {
        {"Brelvox_Data", "/home/me/Audio"},
        {"VolumeType      ", "trailing blanks in the name"},
        {"  Lead", "  blanks around  "},
        {"Say \"Hi\"", "a \"quoted\" word"},
        {"Back\\Slash\\", "C:\\Audio\\"},
        {"; Semicolon", "; not a comment"},
        {"[Bracket]", "[HKEY_LOCAL_MACHINE\\Software]"},
        {"Equals=", "=dword:00000001"},
        {"", "the default value"},
        {"Empty", ""},
        {"\xC3\x9C" "ber", "\xC3\xBC" "ber \xE2\x9C\x93"},
    };
    struct Number {
        const char* name;
        std::uint32_t number;
    };
    const Number numbers[] = {{"Zero", 0}, {"Volume", 0x4e21}, {"Largest", 0xffffffffu}};

    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        SettingsKey key;
        ASSERT_TRUE(setText(key, t.name, t.text));
        EXPECT_EQ(textOf(key, t.name), t.text);
    }
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.name);
        SettingsKey key;
        ASSERT_TRUE(key.setNumber(n.name, n.number));
        EXPECT_EQ(numberOf(key, n.name), n.number);
    }

    SettingsKey reader;
    EXPECT_EQ(reader.state(), KeyState::existed);
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(textOf(reader, t.name), t.text);
        EXPECT_EQ(numberOf(reader, t.name), std::nullopt);  // a text is not a number
    }
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(numberOf(reader, n.name), n.number);
    }
    // As with the registry, a number read as text gives its four little-endian bytes.
    char raw[4] = {};
    ASSERT_TRUE(reader.queryText("Volume", raw, sizeof raw));
    EXPECT_EQ(std::string(raw, 4), std::string("\x21\x4e\x00\x00", 4));

    EXPECT_EQ(filesIn(settings.settingsFile().parent_path()), kOnlyTheSettingsFile);
}

TEST(SettingsKey, FileIsInRegistryExportSyntax)
{
    test::IsolatedSettings settings;
    {
        SettingsKey key;
        ASSERT_TRUE(key.setNumber("VolumeType      ", 20001));
        ASSERT_TRUE(setText(key, "Brelvox_Data", "/home/me/Audio"));
        ASSERT_TRUE(setText(key, "Odd \"\\\" Name", "C:\\a \"b\""));
        ASSERT_TRUE(setText(key, "", "default"));
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()), kEmptyKey + R"("VolumeType      "=dword:00004e21
"Brelvox_Data"="/home/me/Audio"
"Odd \"\\\" Name"="C:\\a \"b\""
@="default"
)");
}

TEST(SettingsKey, TextEndsAtItsFirstZeroByte)
{
    test::IsolatedSettings settings;
    char block[1024] = "abc";
    {
        SettingsKey key;
        ASSERT_TRUE(key.setText("Brelvox_Data", block, sizeof block));
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()), kEmptyKey + "\"Brelvox_Data\"=\"abc\"\n");
    SettingsKey reader;
    EXPECT_EQ(textOf(reader, "Brelvox_Data"), "abc");
}

TEST(SettingsKey, QueryTextNeedsRoomForTheWholeText)
{
    test::IsolatedSettings settings;
    {
        SettingsKey key;
        ASSERT_TRUE(setText(key, "Name", "abcdef"));
        ASSERT_TRUE(setText(key, "Empty", ""));
    }
    SettingsKey reader;
    struct Case {
        const char* name;
        std::size_t capacity;
        bool ok;
        std::string buffer;  // all 8 bytes after the call; '#' was there before
    };
    const Case cases[] = {
        {"Name", 0, false, "########"},
        {"Name", 5, false, "########"},
        {"Name", 6, true, "abcdef##"},  // exactly enough: no room for the zero
        {"Name", 7, true, std::string("abcdef\0#", 8)},
        {"Name", 8, true, std::string("abcdef\0#", 8)},
        {"Empty", 0, true, "########"},
        {"Empty", 1, true, std::string("\0#######", 8)},
        {"Missing", 8, false, "########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.capacity) + " bytes");
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(reader.queryText(c.name, buffer, c.capacity), c.ok);
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.buffer);
    }
}

TEST(SettingsKey, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling)
{
    test::IsolatedSettings settings;
    writeSettingsFile(settings, kEmptyKey + "\"VolumeType\"=dword:00000001\n");
    {
        SettingsKey key;
        ASSERT_TRUE(key.setNumber("VOLUMETYPE", 2));
        ASSERT_TRUE(setText(key, "\xC3\xBC", "small u umlaut"));  // only ASCII letters fold
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()),
              kEmptyKey + "\"VolumeType\"=dword:00000002\n\"\xC3\xBC\"=\"small u umlaut\"\n");
    SettingsKey reader;
    EXPECT_EQ(numberOf(reader, "volumetype"), 2u);
    EXPECT_EQ(textOf(reader, "\xC3\x9C"), std::nullopt);
}

TEST(SettingsKey, WritingKeepsTheOtherValuesInOrder)
{
    test::IsolatedSettings settings;
    writeSettingsFile(settings, kEmptyKey + "\"A\"=\"1\"\n\"B\"=dword:00000002\n\"C\"=\"3\"\n");
    {
        SettingsKey key;
        EXPECT_EQ(key.state(), KeyState::existed);
        ASSERT_TRUE(setText(key, "B", "two"));  // a number becomes a text in its place
        ASSERT_TRUE(key.setNumber("D", 4));
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()),
              kEmptyKey + "\"A\"=\"1\"\n\"B\"=\"two\"\n\"C\"=\"3\"\n\"D\"=dword:00000004\n");
}

TEST(SettingsKey, KeepsValuesThatOtherKeysWroteMeanwhile)
{
    test::IsolatedSettings settings;
    SettingsKey first;
    SettingsKey second;
    ASSERT_TRUE(first.setNumber("First", 1));
    ASSERT_TRUE(second.setNumber("Second", 2));
    SettingsKey reader;
    EXPECT_EQ(numberOf(reader, "First"), 1u);
    EXPECT_EQ(numberOf(reader, "Second"), 2u);
}

TEST(SettingsKey, ConcurrentWritersKeepEachOthersValues)
{
    test::IsolatedSettings settings;
    constexpr int kThreads = 6;
    constexpr int kWritesEach = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &failures] {
            for (int i = 0; i < kWritesEach; ++i) {
                SettingsKey key;
                std::string name = "Writer" + std::to_string(t) + "_" + std::to_string(i);
                if (!key.setNumber(name.c_str(), static_cast<std::uint32_t>(t * 100 + i)))
                    ++failures;
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_EQ(failures.load(), 0);
    SettingsKey reader;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWritesEach; ++i) {
            std::string name = "Writer" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(numberOf(reader, name.c_str()), static_cast<std::uint32_t>(t * 100 + i)) << name;
        }
    EXPECT_EQ(filesIn(settings.settingsFile().parent_path()), kOnlyTheSettingsFile);
}

TEST(SettingsKey, ReadsAHandEditedFile)
{
    test::IsolatedSettings settings;
    writeSettingsFile(settings,
                      "\xEF\xBB\xBF"
                      "Windows Registry Editor Version 5.00\r\n"
                      "\r\n"
                      "; written by hand\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                      "\"VolumeType\"=dword:00000009\r\n"
                      "\"Foreign\"=\"not ours\"\r\n"
                      "\r\n"
                      "[hkey_current_user\\software\\ombrelin\\ombrelin-qrv]\r\n"
                      "  ; an indented comment\r\n"
                      "\"VolumeType\"=DWORD:0000ABcd\r\n"
                      "\"Short\"=dword:7\r\n"
                      "\"Spaced\" = \"around the equals sign\"   \r\n"
                      "\"Path\"=\"C:\\Audio\"\r\n"
                      "\"Path\"=\"/home/me/Audio\"\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV\\Sub]\r\n"
                      "\"Sub\"=\"not ours\"\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV]\r\n"
                      "\"Again\"=\"ours once more\"");  // no line end at the very end
    SettingsKey key;
    EXPECT_EQ(key.state(), KeyState::existed);
    EXPECT_EQ(numberOf(key, "VolumeType"), 0xabcdu);
    EXPECT_EQ(numberOf(key, "Short"), 7u);
    EXPECT_EQ(textOf(key, "Spaced"), "around the equals sign");
    EXPECT_EQ(textOf(key, "Path"), "/home/me/Audio");  // the last one wins
    EXPECT_EQ(textOf(key, "Again"), "ours once more");
    EXPECT_EQ(textOf(key, "Foreign"), std::nullopt);
    EXPECT_EQ(textOf(key, "Sub"), std::nullopt);
}

TEST(SettingsKey, SkipsDamagedLinesAndReadsTheRest)
{
    test::IsolatedSettings settings;
    struct Damaged {
        const char* line;
        const char* name;  // the value it fails to define, or nullptr
    };
    const Damaged damaged[] = {
        {"\"Unclosed\"=\"abc", "Unclosed"},
        {"\"Unclosed name=\"abc\"", "Unclosed name="},
        {"\"BadHex\"=dword:0000xyz1", "BadHex"},
        {"\"TooLong\"=dword:123456789", "TooLong"},
        {"\"NoDigits\"=dword:", "NoDigits"},
        {"\"Negative\"=dword:-1", "Negative"},
        {"\"Expand\"=hex(2):25,00,41,00,00,00", "Expand"},
        {"\"Binary\"=hex:01,02", "Binary"},
        {"\"NoValue\"", "NoValue"},
        {"\"Nothing\"=", "Nothing"},
        {"\"Junk\"=\"text\" junk", "Junk"},
        {"\"Deleted\"=-", "Deleted"},
        {"\"Keep\"=dword:zz", nullptr},  // must not spoil the good Keep above
        {"garbage without quotes", nullptr},
        {"=\"no name\"", nullptr},
    };
    // Every damaged line is followed by a good one, which must still be read.
    std::string file = kEmptyKey + "\"Keep\"=\"good\"\n";
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        char good[64];
        std::snprintf(good, sizeof good, "\"Good%zu\"=dword:%08zx\n", i, i);
        file += damaged[i].line + std::string("\n") + good;
    }
    writeSettingsFile(settings, file);

    SettingsKey key;
    EXPECT_EQ(key.state(), KeyState::existed);
    EXPECT_EQ(textOf(key, "Keep"), "good");
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i].line);
        std::string good = "Good" + std::to_string(i);
        EXPECT_EQ(numberOf(key, good.c_str()), static_cast<std::uint32_t>(i));
        if (damaged[i].name) {
            EXPECT_EQ(textOf(key, damaged[i].name), std::nullopt);
            EXPECT_EQ(numberOf(key, damaged[i].name), std::nullopt);
        }
    }
    EXPECT_EQ(textOf(key, ""), std::nullopt);
}

TEST(SettingsKey, RefusesLineBreaksInNamesAndTexts)
{
    test::IsolatedSettings settings;
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {{"Two\nLines", "text"}, {"Name", "two\nlines"}, {"Name", "carriage\rreturn"}};
    SettingsKey key;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(setText(key, c.name, c.text));
    }
    EXPECT_EQ(test::readFile(settings.settingsFile()), kEmptyKey);
}

TEST(SettingsKey, UnusableFolderFailsWithoutHarm)
{
    test::IsolatedSettings settings;
    struct Case {
        const char* what;
        fs::path configHome;
    };
    // A regular file where a folder should be, and a folder where the file should be.
    const fs::path blocker = settings.dir() / "blocker";
    test::writeFile(blocker, "a file, not a folder");
    const fs::path occupied = settings.dir() / "occupied";
    fs::create_directories(occupied / "Ombrelin" / "Ombrelin-QRV.reg");
    const Case cases[] = {{"folder below a file", blocker / "config"}, {"settings file is a folder", occupied}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome.string());
        SettingsKey key;
        EXPECT_EQ(key.state(), KeyState::failed);
        EXPECT_FALSE(setText(key, "Brelvox_Data", "/home/me/Audio"));
        EXPECT_FALSE(key.setNumber("VolumeType", 1));
        EXPECT_EQ(textOf(key, "Brelvox_Data"), std::nullopt);
    }
    EXPECT_EQ(test::readFile(blocker), "a file, not a folder");
    EXPECT_TRUE(fs::is_empty(occupied / "Ombrelin" / "Ombrelin-QRV.reg"));
    EXPECT_EQ(filesIn(occupied / "Ombrelin"), kOnlyTheSettingsFile);
}

TEST(SettingsKey, FailedWriteLeavesTheOldFileWhole)
{
    test::IsolatedSettings settings;
    {
        SettingsKey key;
        ASSERT_TRUE(setText(key, "Brelvox_Data", "/home/me/Audio"));
    }
    const std::optional<std::string> before = test::readFile(settings.settingsFile());
    ASSERT_TRUE(before);

    bool written;
    {
        SettingsKey key;
        const std::string big(1 << 16, 'x');
        FileSizeLimit limit(4096);  // the write stops after 4 KiB of the new file
        written = setText(key, "Big", big);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(test::readFile(settings.settingsFile()), before);
    EXPECT_EQ(filesIn(settings.settingsFile().parent_path()), kOnlyTheSettingsFile);

    SettingsKey reader;
    EXPECT_EQ(textOf(reader, "Brelvox_Data"), "/home/me/Audio");
    EXPECT_EQ(textOf(reader, "Big"), std::nullopt);
}

TEST(SettingsKey, RewriteKeepsASymbolicLinkAndTheFileMode)
{
    test::IsolatedSettings settings;
    const fs::path dotfiles = settings.dir() / "dotfiles";
    const fs::path real = dotfiles / "qrv.reg";
    fs::create_directories(dotfiles);
    test::writeFile(real, kEmptyKey);
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(real, mode);
    fs::create_directories(settings.settingsFile().parent_path());
    fs::create_symlink(real, settings.settingsFile());

    {
        SettingsKey key;
        EXPECT_EQ(key.state(), KeyState::existed);
        ASSERT_TRUE(key.setNumber("VolumeType", 1));
    }
    EXPECT_TRUE(fs::is_symlink(settings.settingsFile()));
    EXPECT_EQ(test::readFile(real), kEmptyKey + "\"VolumeType\"=dword:00000001\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, mode);
    EXPECT_EQ(filesIn(dotfiles), std::vector<std::string>{"qrv.reg"});
}

TEST(DataFolderSetting, ASettingThatCannotBeUsedIsToldOnce)
{
    const struct {
        const char* what;
        std::optional<std::string> bytes;  // nullopt: a FIFO nobody writes to
        const char* told;                  // part of the one message, or nullptr for none
    } cases[] = {
        {"garbage", std::string("\x7f\x45LF\x02\x01 not a settings file\n\xff\xfe"), "holds no ["},
        {"empty", std::string(), "is empty"},
        {"a huge line", kEmptyKey + "\"Brelvox_Data\"=\"" + std::string(5000, 'x') + "\"\n", "too long"},
        {"a line that does not parse", kEmptyKey + "\"Brelvox_Data\"=\"/data\n", "Line 4 of the settings file"},
        {"larger than any settings file", kEmptyKey + std::string(2 << 20, ';'), "larger than 1 MiB"},
        {"a FIFO", std::nullopt, "is not a regular file"},
        {"never set", kEmptyKey, nullptr},
        {"set empty by the dialogue", kEmptyKey + "\"Brelvox_Data\"=\"\"\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::IsolatedSettings settings;
        test::MessageRecorder messages;
        if (c.bytes) {
            writeSettingsFile(settings, *c.bytes);
        } else {
            fs::create_directories(settings.settingsFile().parent_path());
            ASSERT_EQ(::mkfifo(settings.settingsFile().c_str(), 0600), 0);
        }
        auto finding = std::async(std::launch::async, [] { return library::findDataFolder(); });
        const bool found = finding.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!found)
            ::close(::open(settings.settingsFile().c_str(), O_WRONLY));  // lets a blocked open go on
        EXPECT_TRUE(finding.get().missing);
        EXPECT_TRUE(found) << "reading the settings waited on the FIFO";
        if (!c.told) {
            EXPECT_TRUE(messages.messages().empty());
            continue;
        }
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0].title, "Error!");
        EXPECT_NE(messages.messages()[0].text.find(c.told), std::string::npos) << messages.messages()[0].text;
        EXPECT_NE(messages.messages()[0].text.find("No Brelvox Data folder is set"), std::string::npos);
    }
}

// What the data path dialogue may store: only a root the next start reads sets from.
TEST(DataFolderSetting, OnlyARootThatHoldsTheDataFolderIsTaken)
{
    const test::TempDir dir;
    const fs::path root = dir.path() / "Music lib";
    fs::create_directories(root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data");
    fs::create_directories(dir.path() / "Empty");
    const std::string r = root.string(), brelvox = (root / "Brelvox Data").string();
    const struct {
        std::string text, root;  // root empty: refused
        const char* told;        // part of the reason
    } cases[] = {
        {r, r, ""},
        {"  " + r + "\n", r, ""},              // blanks around a paste
        {"\"" + r + "\"", r, ""},             // a path copied with its quotes
        {brelvox, r, ""},                      // the "Brelvox Data" folder itself, as the dialogue asks
        {brelvox + "/", r, ""},
        {"", "", "Paste or type"},
        {"/ab", "", "too short"},
        {(dir.path() / "Missing").string(), "", "There is no folder"},
        {(dir.path() / "Empty").string(), "", "holds no \"Brelvox Data/Ombrelin/Ombrelin QRV Data\" folder"},
        {(root / "Brelvox Data" / "Ombrelin").string(), "", "holds no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const library::RootCheck check = library::checkDataFolderRoot(c.text);
        EXPECT_EQ(check.root, c.root);
        if (c.root.empty()) {
            EXPECT_NE(check.problem.find(c.told), std::string::npos) << check.problem;
        } else {
            EXPECT_EQ(check.problem, "");
        }
    }
}

}  // namespace

#include "library/DataFolder.h"

namespace {

TEST(SoundSetMemorySetting, MegabytesWithADefaultAndNoOverflow)
{
    const struct {
        std::optional<std::uint32_t> stored;
        std::size_t bytes;
    } cases[] = {
        {std::nullopt, library::kDefaultSoundSetMemoryMB << 20},
        {0, library::kDefaultSoundSetMemoryMB << 20},
        {64, std::size_t{64} << 20},
        {0xFFFFFFFFu, std::min<std::size_t>(std::size_t{0xFFFFFFFFu}, SIZE_MAX >> 20) << 20},
    };
    for (const auto& c : cases) {
        test::IsolatedSettings settings;
        if (c.stored) {
            os::SettingsKey key;
            ASSERT_TRUE(key.setNumber(library::kSoundSetMemorySetting, *c.stored));
        }
        EXPECT_EQ(library::soundSetMemoryBytes(), c.bytes) << c.stored.value_or(0);
    }
}

}  // namespace
