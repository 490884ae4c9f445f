/*
 * Turns a stored root folder setting into the path of the instrument's data folder, checks a root
 * the user gives before it is stored, and reads and writes small settings. Both readers of the
 * root go through readSetting, while checkDataFolderRoot looks only at the file system and leaves
 * the storing to its caller. Its length limit has to agree with the one in findDataFolder, or an
 * accepted root would be ignored at the next start. Each function opens its own settings key, so
 * no state is kept between calls.
 */
#include "library/DataFolder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/os/DirectoryScanner.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Settings.h"

namespace library {
namespace {

std::optional<std::string> readSetting(const os::SettingsKey& key)
{
    // A key that was only just created cannot hold a value yet, so it counts as no setting, like a
    // failed one.
    if (key.state() != os::KeyState::existed)
        return std::nullopt;
    std::array<char, kSettingBufferSize + 1> buffer{};  // one spare zero behind a full buffer
    if (!key.queryText(kDataFolderSetting, buffer.data(), kSettingBufferSize))
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

DataFolder findDataFolder()
{
    std::optional<std::string> setting;
    // The inner block ends the key's life before the message box waits for the user; problem is a
    // copy that outlives it.
    std::string problem;  // why there is no setting, when the user should hear of it
    {
        os::SettingsKey key;
        setting = readSetting(key);
        if (!setting && key.state() == os::KeyState::existed && key.contains(kDataFolderSetting))
            problem = "The Brelvox_Data setting is too long: at most " + std::to_string(kSettingBufferSize - 1) +
                      " characters are read.";
        else if (!setting)
            problem = key.problem();
    }
    DataFolder found;
    // The folder is not looked up here: a root of 4 or more characters is enough to clear missing.
    if (setting && setting->size() > 3) {
        found.path = *setting + kDataFolderRelativePath;
        found.missing = false;
    }
    // No setting at all is the first start, for the data path dialogue to ask; a setting that was
    // there and cannot be used is told, since the instrument stays silent without it.
    if (found.missing && !problem.empty()) {
        problem += " No Brelvox Data folder is set, so no sound set can be played until the folder is set again.";
        os::showMessage(problem.c_str(), "Error!");
    }
    return found;
}

std::optional<std::string> readDataFolderSetting()
{
    os::SettingsKey key;
    return readSetting(key);
}

namespace {

bool isFolder(const std::string& path)
{
    // A folder that the scanner cannot open counts as absent.
    os::DirectoryScanner scanner;
    return scanner.open(path);
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The relative path without its separators at either end, as a user would name it.
std::string relativePathText()
{
    std::string_view relative = kDataFolderRelativePath;
    while (!relative.empty() && isSeparator(relative.front()))
        relative.remove_prefix(1);
    while (!relative.empty() && isSeparator(relative.back()))
        relative.remove_suffix(1);
    return std::string(relative);
}

}  // namespace

RootCheck checkDataFolderRoot(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    constexpr std::size_t kShortestRoot = 4;  // as findDataFolder reads the setting
    const std::size_t first = text.find_first_not_of(kBlanks);
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    // For blank text find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves the text
    // empty.
    text = text.substr(0, text.find_last_not_of(kBlanks) + 1);
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    RootCheck check;
    const std::string given(text);
    if (given.size() < kShortestRoot) {
        check.problem = given.empty() ? "Paste or type the path of the \"Brelvox Data\" folder first."
                                      : "\"" + given + "\" is too short to be the path of a folder.";
        return check;
    }
    if (!isFolder(given)) {
        check.problem = "There is no folder \"" + given + "\".";
        return check;
    }
    if (isFolder(given + kDataFolderRelativePath)) {
        check.root = given;
        return check;
    }
    // The "Brelvox Data" folder itself: the root is the folder that holds it.
    const std::string relative = relativePathText();
    const std::string top = relative.substr(0, relative.find_first_of("/\\"));
    std::string_view path = text;
    while (path.size() > 1 && isSeparator(path.back()))
        path.remove_suffix(1);
    const std::size_t cut = path.find_last_of("/\\");
    // With "D:\Snd\Brelvox Data" cut is 6, the rest equals top, and the relative path behind its
    // first 13 characters is appended for the check; the root becomes "D:\Snd". With "D:\Brelvox
    // Data" cut is 2, and so short a root would be ignored by findDataFolder.
    if (cut != std::string_view::npos && path.substr(cut + 1) == top && cut >= kShortestRoot &&
        isFolder(std::string(path).append(std::string_view(kDataFolderRelativePath).substr(top.size() + 1)))) {
        check.root = std::string(path.substr(0, cut));
        return check;
    }
    check.problem = "The folder \"" + given + "\" holds no \"" + relative + "\" folder: give the \"" + top +
                    "\" folder or the one that holds it.";
    return check;
}

bool writeRegistryText(const char* text, const char* valueName)
{
    std::array<char, kSettingBufferSize> buffer{};
    // Copying at most 1023 characters leaves the last zero of the buffer in place, so the stored
    // text is always terminated.
    if (text)
        std::strncpy(buffer.data(), text, kSettingBufferSize - 1);
    os::SettingsKey key;
    // Unlike the readers, this accepts a key that was just created.
    if (key.state() == os::KeyState::failed)
        return false;
    return key.setText(valueName, buffer.data(), buffer.size());
}

std::uint32_t readRegistryNumber(const char* valueName)
{
    os::SettingsKey key;
    if (key.state() != os::KeyState::existed)
        return 0;
    std::uint32_t number = 0;
    return key.queryNumber(valueName, number) ? number : 0;
}

std::size_t soundSetMemoryBytes()
{
    // Keeps the shift to bytes from overflowing: with a 32-bit size_t the limit is 4095 megabytes.
    constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max() >> 20;
    const std::size_t megabytes = std::min<std::size_t>(readRegistryNumber(kSoundSetMemorySetting), kLargest);
    return (megabytes > 0 ? megabytes : kDefaultSoundSetMemoryMB) << 20;
}

}  // namespace library
