// The settings key on Windows: the registry key of the current user.
#include "platform/os/Settings.h"

#if defined(_WIN32)

#include "platform/os/WindowsApi.h"

#include <limits>

namespace os {
namespace {

HKEY handle(void* key) { return static_cast<HKEY>(key); }

bool fitsDword(std::size_t size) { return size <= std::numeric_limits<DWORD>::max(); }

}  // namespace

SettingsKey::SettingsKey()
{
    char noClass[] = "";
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsSubkey, 0, noClass, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    key_ = key;
    state_ = disposition == REG_CREATED_NEW_KEY ? KeyState::created : KeyState::existed;
}

SettingsKey::~SettingsKey()
{
    if (key_)
        RegCloseKey(handle(key_));
}

bool SettingsKey::queryText(const char* name, char* buffer, std::size_t capacity) const
{
    if (!key_ || (!buffer && capacity > 0))
        return false;
    // A capacity beyond what the registry can count still only receives what fits in a DWORD.
    DWORD size = fitsDword(capacity) ? static_cast<DWORD>(capacity) : std::numeric_limits<DWORD>::max();
    // Whatever type the value has, its bytes are handed over as they are stored (no expansion of
    // %VARIABLES%); a value longer than the buffer answers ERROR_MORE_DATA.
    if (RegQueryValueExA(handle(key_), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // Without a buffer the call only measures; then only empty data fits.
    if (!buffer)
        return size == 0;
    if (size < capacity)
        buffer[size] = '\0';
    return true;
}

bool SettingsKey::contains(const char* name) const
{
    return key_ && RegQueryValueExA(handle(key_), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool SettingsKey::queryNumber(const char* name, std::uint32_t& number) const
{
    if (!key_)
        return false;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(handle(key_), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return false;
    number = value;
    return true;
}

bool SettingsKey::setText(const char* name, const char* data, std::size_t size)
{
    static const char empty[1] = {};
    if (!key_ || !fitsDword(size) || (!data && size > 0))
        return false;
    return RegSetValueExA(handle(key_), name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(data ? data : empty),
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

bool SettingsKey::setNumber(const char* name, std::uint32_t number)
{
    if (!key_)
        return false;
    DWORD value = number;
    return RegSetValueExA(handle(key_), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool SettingsKey::setNumbers(const std::vector<NumberValue>& values)
{
    if (!key_)
        return false;
    // The registry writes a value at a time: every key of the user's session stores its list under
    // this one mutex, so that two lists do not interleave. Without it the values are still written.
    HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\Ombrelin-QRV settings");
    bool owned = false;
    if (turn) {
        const DWORD waited = WaitForSingleObject(turn, INFINITE);
        owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;  // abandoned: its holder ended
    }
    bool stored = true;
    for (const NumberValue& value : values)
        stored = setNumber(value.name.c_str(), value.number) && stored;
    if (owned)
        ReleaseMutex(turn);
    if (turn)
        CloseHandle(turn);
    return stored;
}

std::string SettingsKey::filePath() { return {}; }

std::string SettingsKey::problem() const { return {}; }

}  // namespace os

#endif
