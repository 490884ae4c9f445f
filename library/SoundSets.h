// The sound sets found in the data folder: one numbered folder per set, e.g. "01-Sitar".
//
// A set folder is named with a two-or-more-digit number from 01 to 99, a "-" and any text, at most
// 250 characters in all. Set number n has the code n - 1. The list keeps the sets found in order of
// their codes at positions 0, 1, 2, ...; positions behind the last set hold empty entries.
// Not for the audio thread: scanning reads the file system and may show messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace library {

inline constexpr int kMaxSoundSets = 100;
inline constexpr std::size_t kMaxSoundSetNameLength = 250;
/// The longest sample file path samplePath hands out.
inline constexpr std::size_t kMaxSamplePathLength = 4023;

/// One set: its code (folder number - 1) and the folder's full name; an empty name is no set.
struct SoundSetEntry {
    std::int32_t code = 0;
    char name[256] = {};
};

class SoundSetList {
public:
    /// Empties every entry: codes 0, names empty.
    void clear();

    /// Fills the list from the set folders in dataFolder (which ends with a separator). Nothing is
    /// read when dataFolderMissing is set. A folder that cannot be listed, a name that is too long
    /// and a number outside 01..99 are told to the user; other entries are passed over silently.
    /// When two folders carry the same number the one listed later is kept.
    void scan(const std::string& dataFolder, bool dataFolderMissing);

    /// The entry at position; an empty entry for a position outside the list.
    const SoundSetEntry& operator[](int position) const;

    /// How many entries hold a set.
    int count() const;

    /// The first position holding the set with this code, or -1.
    int positionOfCode(int code) const;

    /// dataFolder + set folder name + "/" + fileName + ".QUORsnd", for the set at position;
    /// fileName is "MainS", "Symp" or "Drone". Empty when the path would be longer than
    /// kMaxSamplePathLength, or the position lies outside the list.
    std::string samplePath(const std::string& dataFolder, int position, const char* fileName) const;

private:
    std::array<SoundSetEntry, kMaxSoundSets> entries_{};
};

}  // namespace library
