// The current user's settings key of the instrument: text and number values under one key.
//
// Windows keeps them in the registry under HKEY_CURRENT_USER\Software\Ombrelin\Ombrelin-QRV.
// Linux keeps the same key and values in one text file in registry-export syntax,
// ${XDG_CONFIG_HOME:-$HOME/.config}/Ombrelin/Ombrelin-QRV.reg, which a user may edit by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

/// The key below HKEY_CURRENT_USER that holds every value of the instrument.
inline constexpr const char* kSettingsSubkey = "Software\\Ombrelin\\Ombrelin-QRV";

/// How opening the key went: failed, created just now (it held nothing yet), or found.
enum class KeyState { failed, created, existed };

/// One opening of the settings key; the key is closed again when the object goes.
/// Opening creates the key when it is absent, as the registry's create-or-open call does.
/// Not for the audio thread: it touches files or the registry.
class SettingsKey {
public:
    SettingsKey();
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    KeyState state() const { return state_; }

    /// Copies a text value's stored bytes into buffer. Fails when the value is absent or its data
    /// is longer than capacity; on success the buffer holds the data followed by a zero when there is room.
    bool queryText(const char* name, char* buffer, std::size_t capacity) const;

    /// True when a value of this name exists, of whatever type and size.
    bool contains(const char* name) const;

    /// Reads a 32-bit number value; fails when it is absent or not a number.
    bool queryNumber(const char* name, std::uint32_t& number) const;

    /// Stores a text value (REG_EXPAND_SZ) with exactly these data bytes. The text value
    /// ends at its first zero byte when it is kept in the Linux file.
    bool setText(const char* name, const char* data, std::size_t size);

    /// Stores a 32-bit number value (REG_DWORD).
    bool setNumber(const char* name, std::uint32_t number);

    /// One of the values setNumbers stores.
    struct NumberValue {
        std::string name;
        std::uint32_t number = 0;
    };
    /// Stores these number values (REG_DWORD) together, in their order: on Linux one rewrite of the
    /// file holds them all, so another key's write comes wholly before or after them; on Windows
    /// they are written one by one under a lock that every key of the user's session takes for it.
    bool setNumbers(const std::vector<NumberValue>& values);

    /// Where the Linux file lives; empty on Windows or when no home folder is known.
    static std::string filePath();

    /// What was wrong with the settings as they were opened, in a sentence for the user: a Linux
    /// file that cannot be read, is empty, holds no key of ours or has lines that do not parse.
    /// Empty when nothing was wrong, when the key was created just now, and on Windows.
    std::string problem() const;

private:
    KeyState state_ = KeyState::failed;
#if defined(_WIN32)
    void* key_ = nullptr;  // HKEY
#else
    struct Value {
        std::string name;  // as first written; lookups ignore ASCII case, as the registry does
        bool isNumber = false;
        std::string text;
        std::uint32_t number = 0;
    };
    using Values = std::vector<Value>;  // in the order of the file
    enum class Load { found, missing, failed };
    struct Report {
        std::string failure;  // why the file could not be read, for problem()
        bool empty = false;
        bool hasOurSection = false;
        int unreadableLines = 0;
        int firstUnreadableLine = 0;  // 1 for the first line of the file
    };

    static Load load(const std::string& path, Values& values, Report* report = nullptr);
    static bool save(const std::string& path, const Values& values);
    static std::size_t indexOf(const Values& values, std::string_view name);  // values.size() when absent
    bool store(std::vector<Value> changes);

    std::string path_;
    Values values_;
    Report report_;
#endif
};

}  // namespace os
