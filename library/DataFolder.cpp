#include "library/DataFolder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/os/MessageBox.h"
#include "platform/os/Settings.h"

namespace library {
namespace {

std::optional<std::string> readSetting(const os::SettingsKey& key)
{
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

bool writeRegistryText(const char* text, const char* valueName)
{
    std::array<char, kSettingBufferSize> buffer{};
    if (text)
        std::strncpy(buffer.data(), text, kSettingBufferSize - 1);
    os::SettingsKey key;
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
    constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max() >> 20;
    const std::size_t megabytes = std::min<std::size_t>(readRegistryNumber(kSoundSetMemorySetting), kLargest);
    return (megabytes > 0 ? megabytes : kDefaultSoundSetMemoryMB) << 20;
}

}  // namespace library
