// Scanning the data folder for sound set folders, and the list of sets found.
#include "library/SoundSets.h"

#include <cstring>

#include "platform/os/DirectoryScanner.h"
#include "platform/os/MessageBox.h"

namespace library {
namespace {

constexpr const char* kErrorTitle = "Error!";
constexpr const char* kOpenFailedText =
    "Error opening the DATA directory,\n please see Options menu and Brelvox Data folder path";
constexpr const char* kNameTooLongText = "Filename or Directory name too long. Max of 250 characters!";
constexpr const char* kCodeOutOfRangeText = "SoundSet Code must be from 01 to 99!";
constexpr const char* kSampleExtension = ".QUORsnd";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The set number a folder name gives, or 0 when the name is no set folder and is passed over
// silently. A name that looks like a set folder but breaks a limit is told to the user and gives 0.
int setNumberOf(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return 0;
    if (name.size() <= 2 || !isDigit(name[0]) || !isDigit(name[1]))
        return 0;
    // Every leading digit counts; a long run stops growing once it is out of range anyway.
    int number = 0;
    std::size_t end = 0;
    while (end < name.size() && isDigit(name[end])) {
        if (number <= kMaxSoundSets)
            number = number * 10 + (name[end] - '0');
        ++end;
    }
    if (end >= name.size() || name[end] != '-')
        return 0;
    if (name.size() > kMaxSoundSetNameLength) {
        os::showMessage(kNameTooLongText, kErrorTitle);
        return 0;
    }
    if (number < 1 || number >= kMaxSoundSets) {
        os::showMessage(kCodeOutOfRangeText, kErrorTitle);
        return 0;
    }
    return number;
}

}  // namespace

void SoundSetList::clear() { entries_.fill(SoundSetEntry{}); }

void SoundSetList::scan(const std::string& dataFolder, bool dataFolderMissing)
{
    clear();
    if (dataFolderMissing)
        return;
    os::DirectoryScanner scanner;
    if (!scanner.open(dataFolder)) {
        os::showMessage(kOpenFailedText, kErrorTitle);
        return;
    }
    // Each set goes to the position of its code first; the gaps are closed afterwards.
    std::array<SoundSetEntry, kMaxSoundSets> byCode{};
    do {
        if (!scanner.isFolder())
            continue;
        const int number = setNumberOf(scanner.name());
        if (number == 0)
            continue;
        SoundSetEntry& entry = byCode[static_cast<std::size_t>(number - 1)];
        entry.code = number - 1;
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, scanner.name().data(), scanner.name().size());  // at most 250 bytes
    } while (scanner.next());
    scanner.close();

    std::size_t position = 0;
    for (const SoundSetEntry& entry : byCode)
        if (entry.name[0] != '\0')
            entries_[position++] = entry;
}

const SoundSetEntry& SoundSetList::operator[](int position) const
{
    static const SoundSetEntry none{};
    if (position < 0 || position >= kMaxSoundSets)
        return none;
    return entries_[static_cast<std::size_t>(position)];
}

int SoundSetList::count() const
{
    int sets = 0;
    for (const SoundSetEntry& entry : entries_)
        if (entry.name[0] != '\0')
            ++sets;
    return sets;
}

int SoundSetList::positionOfCode(int code) const
{
    for (int position = 0; position < kMaxSoundSets; ++position) {
        const SoundSetEntry& entry = entries_[static_cast<std::size_t>(position)];
        if (entry.code == code && entry.name[0] != '\0')
            return position;
    }
    return -1;
}

std::string SoundSetList::samplePath(const std::string& dataFolder, int position, const char* fileName) const
{
    if (position < 0 || position >= kMaxSoundSets || !fileName)
        return std::string();
    const char* folderName = entries_[static_cast<std::size_t>(position)].name;
    const std::size_t length = dataFolder.size() + std::strlen(folderName) + 1 + std::strlen(fileName) +
                               std::strlen(kSampleExtension);
    if (length > kMaxSamplePathLength)
        return std::string();
    try {
        std::string path;
        path.reserve(length);
        path.append(dataFolder).append(folderName).append("/").append(fileName).append(kSampleExtension);
        return path;
    } catch (...) {  // no memory for the path
        return std::string();
    }
}

}  // namespace library
