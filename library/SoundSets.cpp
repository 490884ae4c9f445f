// Scanning the data folder for sound set folders, and the list of sets found.
#include "library/SoundSets.h"

#include <cstring>
#include <string>

#include "platform/os/DirectoryScanner.h"
#include "platform/os/MessageBox.h"

namespace library {
namespace {

constexpr const char* kErrorTitle = "Error!";
constexpr const char* kOpenFailedText =
    "Error opening the DATA directory,\n please see Options menu and Brelvox Data folder path";
constexpr const char* kNameTooLongText = "Filename or Directory name too long. Max of 250 characters!";
constexpr const char* kCodeOutOfRangeText = "SoundSet Code must be from 01 to 99!";
constexpr const char* kUnreadableText = "Sound set folders that can't be read";
constexpr const char* kSampleExtension = ".QUORsnd";

constexpr int kNamesInSummary = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Why a folder that looks like a set is left out.
enum class Fault { none, nameTooLong, codeOutOfRange, unreadable };

// The set number a folder name gives, or 0 when the name is no set folder. A name that looks like a
// set folder but breaks a limit gives 0 and the fault, for the user to be told.
int setNumberOf(const std::string& name, Fault& fault)
{
    fault = Fault::none;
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
        fault = Fault::nameTooLong;
        return 0;
    }
    if (number < 1 || number >= kMaxSoundSets) {
        fault = Fault::codeOutOfRange;
        return 0;
    }
    return number;
}

/// The folders left out by one scan, told to the user in one message however many there are.
class LeftOut {
public:
    void add(Fault fault, const std::string& name)
    {
        Kind& kind = kinds_[static_cast<int>(fault) - 1];
        if (kind.count++ < kNamesInSummary)
            kind.names += (kind.count > 1 ? ", " : "") + name;
        ++total_;
    }

    void tell() const
    {
        if (total_ == 0)
            return;
        std::string text;
        if (total_ == 1 && kinds_[2].count == 0) {
            text = kinds_[0].count ? kNameTooLongText : kCodeOutOfRangeText;  // as the user knows them
        } else {
            static const char* const kTexts[] = {kNameTooLongText, kCodeOutOfRangeText, kUnreadableText};
            text = total_ == 1 ? std::string("One folder of the data folder can't be a sound set and was left out:")
                               : std::to_string(total_) + " folders of the data folder can't be sound sets and were left out:";
            for (int i = 0; i < 3; ++i) {
                if (kinds_[i].count == 0)
                    continue;
                text += std::string("\n") + kTexts[i] + " (" + std::to_string(kinds_[i].count) + ": " +
                        kinds_[i].names + (kinds_[i].count > kNamesInSummary ? ", ..." : "") + ")";
            }
        }
        os::showMessage(text.c_str(), kErrorTitle);
    }

private:
    struct Kind {
        int count = 0;
        std::string names;  // the first few
    };
    Kind kinds_[3];
    int total_ = 0;
};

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
    LeftOut leftOut;
    try {
        do {
            if (!scanner.isFolder() && !scanner.isUnreadable())
                continue;
            Fault fault;
            const int number = setNumberOf(scanner.name(), fault);
            if (number != 0 && scanner.isUnreadable())
                fault = Fault::unreadable;
            if (fault != Fault::none) {
                leftOut.add(fault, scanner.name());
                continue;
            }
            if (number == 0)
                continue;
            SoundSetEntry& entry = byCode[static_cast<std::size_t>(number - 1)];
            entry.code = number - 1;
            std::memset(entry.name, 0, sizeof entry.name);
            std::memcpy(entry.name, scanner.name().data(), scanner.name().size());  // at most 250 bytes
        } while (scanner.next());
    } catch (...) {  // no memory for the summary: the list keeps what was found
    }
    scanner.close();

    std::size_t position = 0;
    for (const SoundSetEntry& entry : byCode)
        if (entry.name[0] != '\0')
            entries_[position++] = entry;
    try {
        leftOut.tell();
    } catch (...) {
    }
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
