// Where the instrument's data folder is, and the small settings reads and writes around it.
//
// The user stores only a root folder (the text value "Brelvox_Data" of the settings key); the data
// folder is that root followed by a fixed relative path. Each instance finds its folder as it starts
// and keeps it: a setting changed meanwhile (by the data path dialogue) is for the instances that
// start after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace library {

inline constexpr const char* kDataFolderSetting = "Brelvox_Data";
inline constexpr std::size_t kSettingBufferSize = 1024;
#if defined(_WIN32)
inline constexpr const char* kDataFolderRelativePath = "\\Brelvox Data\\Ombrelin\\Ombrelin QRV Data\\";
#else
inline constexpr const char* kDataFolderRelativePath = "/Brelvox Data/Ombrelin/Ombrelin QRV Data/";
#endif

/// The number value that sets the memory kept for loaded sound sets, in megabytes, for all the
/// instances of a process together; 0 or absent is the default.
inline constexpr const char* kSoundSetMemorySetting = "SoundSetMemoryMB";
/// How the sample players read between frames: 0 (or unset) linear, 1 the windowed sinc. A plug-in
/// reads it when it starts; other values count as 0.
inline constexpr const char* kInterpolationSetting = "Interpolation";
/// The default: on a 64-bit build, room for a whole library the size of the demo one (16 sets,
/// about 190 MB) and more; the 32-bit DLL shares its 2 GB of addresses with the host and every
/// other plug-in, so it keeps about the sets of a bank's most used sounds (a demo set is 1 to 23 MB).
inline constexpr std::size_t kDefaultSoundSetMemoryMB = sizeof(void*) >= 8 ? 512 : 192;

/// The memory setting in bytes: the default when unset, and at most what the addresses can count.
std::size_t soundSetMemoryBytes();

/// Where one instance finds its files.
struct DataFolder {
    std::string path;     // ending with a separator; empty when none is configured
    bool missing = true;  // no usable setting was found
};

/// Reads the setting and forms the data folder from it; a setting of 3 characters or fewer, or
/// none, gives an empty and missing one. A setting that is there and cannot be used is told to the
/// user. Run once by each instance as it is built; not for the audio thread.
[[nodiscard]] DataFolder findDataFolder();

/// The stored root folder setting, or nullopt when there is none (or the key was just created).
std::optional<std::string> readDataFolderSetting();

/// What checkDataFolderRoot found: the root to store, or why none can be.
struct RootCheck {
    std::string root;     // the folder to store as the setting; empty when problem says why not
    std::string problem;  // for the user, in a sentence or two; empty when root is usable
};

/// Checks a root folder a user gave (the data path dialogue's text) before it is stored, so that the
/// next start finds its data: blanks and one pair of double quotes around the text are dropped; the
/// text must be longer than 3 characters and name an existing folder that holds the data folder's
/// relative path ("Brelvox Data/Ombrelin/Ombrelin QRV Data"). A path to the "Brelvox Data" folder
/// itself, as the dialogue asks for, gives the folder above it. Touches the file system.
RootCheck checkDataFolderRoot(std::string_view text);

/// Stores a text value under the instrument's key, as 1024 bytes: the text (at most 1023
/// characters, cut behind that) and zeros. No text stores an empty value. True on success.
bool writeRegistryText(const char* text, const char* valueName);

/// Reads a 32-bit number value under the instrument's key; 0 when it cannot be read.
std::uint32_t readRegistryNumber(const char* valueName);

}  // namespace library
