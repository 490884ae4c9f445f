#include "library/DataFolder.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/os/Settings.h"

namespace library {
namespace {

// Written by findDataFolder as an instance is built; several instances may be built on different
// threads, so the text is guarded. The flag is read by program changes on the audio thread too,
// so it is a lock-free atomic of its own.
std::mutex folderMutex;
std::string folder;
std::atomic<bool> folderMissing{true};

}  // namespace

void findDataFolder()
{
    const auto setting = readDataFolderSetting();
    std::lock_guard lock(folderMutex);
    if (setting && setting->size() > 3) {
        folder = *setting + kDataFolderRelativePath;
        folderMissing = false;
    } else {
        folder.clear();
        folderMissing = true;
    }
}

std::string dataFolder()
{
    std::lock_guard lock(folderMutex);
    return folder;
}

bool dataFolderMissing() { return folderMissing.load(std::memory_order_acquire); }

std::optional<std::string> readDataFolderSetting()
{
    os::SettingsKey key;
    if (key.state() != os::KeyState::existed)
        return std::nullopt;
    std::array<char, kSettingBufferSize + 1> buffer{};  // one spare zero behind a full buffer
    if (!key.queryText(kDataFolderSetting, buffer.data(), kSettingBufferSize))
        return std::nullopt;
    return std::string(buffer.data());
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

}  // namespace library
