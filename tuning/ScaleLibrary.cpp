// The scale library: listing the scale folder, reading and parsing its files.
#include "tuning/ScaleLibrary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/DirectoryScanner.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "tuning/ScalaFile.h"

namespace tuning {
namespace {

constexpr const char* kErrorTitle = "Error!";
constexpr const char* kFatalTitle = "Fatal Error!";
constexpr const char* kPathTooLongText = "SCALE Path Too Long!";
constexpr const char* kNameTooLongText =
    "Scale filename name too long. Max of 40 characters! (including the extention .txt)";
constexpr const char* kTooManyText = "Max number of MicroTuning tables are 128!";
constexpr int kNamesInSummary = 3;
constexpr const char* kNoneFoundText = "No MicroTuning scale tables found (code 3)";

constexpr const char* kExtension = ".txt";
constexpr std::size_t kExtensionLength = 4;
constexpr std::string_view kScalaExtension = ".scl";
constexpr std::string_view kMappingExtension = ".kbm";
constexpr int kScalaNamesInSummary = 5;
#if defined(_WIN32)
constexpr const char* kScaleSubfolder = "Scale\\";
#else
constexpr const char* kScaleSubfolder = "Scale/";
#endif
constexpr std::size_t kScaleSubfolderLength = 6;
// Above these lengths the user is warned, as the path may not fit where it goes.
constexpr std::size_t kDataFolderWarnLength = 4060;
constexpr std::size_t kScaleFolderWarnLength = 4090;
constexpr float kCentsUnit = 0.01f;

bool isSeparator(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// White space of the "C" locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view fieldView(const char* field, std::size_t size)
{
    const void* end = std::memchr(field, 0, size);
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size};
}

// A name that would reach outside the scale folder can name no scale file in it.
bool namesFileInFolder(std::string_view name)
{
    if (name.empty())
        return false;
#if defined(_WIN32)
    return name.find_first_of("/\\:") == std::string_view::npos;
#else
    return name.find('/') == std::string_view::npos;
#endif
}

// True when the first occurrence of ".txt" in the name is its very end.
bool hasScaleExtension(const std::string& name)
{
    const std::size_t at = name.find(kExtension);
    return at != std::string::npos && at + kExtensionLength == name.size();
}

/// A file's whole text, up to limit bytes; false when it cannot be opened or is longer.
bool readWholeFile(const std::string& path, std::size_t limit, std::string& text)
{
    std::FILE* file = os::openDataFile(path.c_str());
    if (!file)
        return false;
    text.clear();
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= limit)
        text.append(buffer, got);
    std::fclose(file);
    return text.size() <= limit;
}

}  // namespace

/// The Scala files left out of the list, told in one message once all are read.
class ScaleLibrary::LeftOut {
public:
    void add(std::string_view name, std::string_view why)
    {
        if (count_++ < kScalaNamesInSummary)
            lines_ += std::string(name) + ": " + std::string(why) + "\n";
    }
    void tell() const
    {
        if (count_ == 0)
            return;
        std::string text = count_ == 1 ? std::string("A Scala file was left out of the scale list:\n")
                                        : std::to_string(count_) + " Scala files were left out of the scale list:\n";
        text += lines_;
        if (count_ > kScalaNamesInSummary)
            text += "and " + std::to_string(count_ - kScalaNamesInSummary) + " more.\n";
        os::showMessage(text.c_str(), kErrorTitle);
    }

private:
    int count_ = 0;
    std::string lines_;
};

bool isScalaName(std::string_view name) noexcept
{
    return name.size() > kScalaExtension.size() &&
           name.substr(name.size() - kScalaExtension.size()) == kScalaExtension;
}

// --- numbers and tokens ---

double parseNumberPrefix(std::string_view token) noexcept
{
    const std::size_t n = token.size();
    std::size_t i = 0;
    while (i < n && isSpace(token[i]))
        ++i;
    bool negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < n && isDigit(token[i])) {
        ++i;
        ++digits;
    }
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && isDigit(token[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;  // no number at the start: a lone sign or full stop counts as none
    const std::size_t mantissaEnd = i;
    std::size_t end = i;
    long long exponent = 0;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < n && (token[j] == '+' || token[j] == '-')) {
            negativeExponent = token[j] == '-';
            ++j;
        }
        const std::size_t exponentStart = j;
        while (j < n && isDigit(token[j])) {
            if (exponent < 100000)
                exponent = exponent * 10 + (token[j] - '0');
            ++j;
        }
        if (j > exponentStart) {
            end = j;  // an exponent without digits is not part of the number
            if (negativeExponent)
                exponent = -exponent;
        }
    }
    // from_chars reads the same digits in the "C" locale whatever the process's locale is.
    double magnitude = 0.0;
    const auto result =
        std::from_chars(token.data() + start, token.data() + end, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small 0, as the C library's reading does. Which one it is
        // follows from the power of ten of the first significant digit.
        std::size_t k = start;
        while (k < mantissaEnd && token[k] == '0')
            ++k;
        long long integerDigits = 0;
        while (k < mantissaEnd && isDigit(token[k])) {
            ++integerDigits;
            ++k;
        }
        long long power = integerDigits - 1;  // of the first significant digit
        bool zero = false;
        if (integerDigits == 0) {
            ++k;  // the full stop
            long long zeros = 0;
            while (k < mantissaEnd && token[k] == '0') {
                ++zeros;
                ++k;
            }
            zero = k >= mantissaEnd;
            power = -zeros - 1;
        }
        magnitude = !zero && power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        magnitude = 0.0;  // cannot happen for the text checked above
    }
    return negative ? -magnitude : magnitude;
}

float centsToSemitones(double cents) noexcept
{
    const float semitones = static_cast<float>(cents * static_cast<double>(kCentsUnit));
    return std::isfinite(semitones) ? semitones : 0.0f;
}

bool ScaleReader::add(unsigned char byte) noexcept
{
    if (complete())
        return false;
    if (isSeparator(byte)) {
        endToken();
    } else if (length_ < kTokenBufferSize - 1) {
        token_[length_++] = static_cast<char>(byte);
    }
    // A longer token is cut: its further bytes are dropped up to the next separator.
    return !complete();
}

void ScaleReader::finish() noexcept { endToken(); }

void ScaleReader::endToken() noexcept
{
    if (length_ == 0 || complete()) {
        length_ = 0;
        return;  // empty tokens (blank lines, doubled separators) are skipped
    }
    offsets_[static_cast<std::size_t>(count_)] = centsToSemitones(parseNumberPrefix({token_, length_}));
    ++count_;
    length_ = 0;
}

std::array<float, kDegrees> parseScaleText(std::string_view text) noexcept
{
    ScaleReader reader;
    for (const char c : text)
        if (!reader.add(static_cast<unsigned char>(c)))
            break;
    reader.finish();
    return reader.offsets();
}

// --- the library ---

ScaleLibrary::ScaleLibrary(std::string_view dataFolder)
{
    LeftOut leftOut;
    scanScaleFolder(dataFolder, leftOut);
    readListedScales(leftOut);
    try {
        leftOut.tell();
    } catch (...) {
        // No memory for the message's text: the list stands as it is.
    }
}

void ScaleLibrary::scanScaleFolder(std::string_view dataFolder, LeftOut& leftOut) noexcept
{
    std::memset(scaleNames_, 0, sizeof scaleNames_);
    scaleCount_ = 0;
    scaleFolder_[0] = 0;
    try {
        const std::string_view folder = dataFolder;
        if (folder.empty())
            return;  // no data folder after all: nothing to list, nothing to load
        if (folder.size() > kDataFolderWarnLength)
            os::showMessage(kPathTooLongText, kFatalTitle);
        if (folder.size() + kScaleSubfolderLength >= kScaleFolderSize)
            return;  // the scale folder's path does not fit: no list, no loading
        std::memcpy(scaleFolder_, folder.data(), folder.size());
        std::memcpy(scaleFolder_ + folder.size(), kScaleSubfolder, kScaleSubfolderLength + 1);

        os::DirectoryScanner scanner;
        if (!scanner.open(scaleFolder_))
            return;  // no "Scale" folder: an empty list, no message
        // Names too long are told once, however many there are.
        int tooLong = 0;
        std::string tooLongNames;
        struct Found {
            std::string name;  // as listed
            bool scala;
        };
        std::vector<Found> found;
        do {
            const std::string& name = scanner.name();
            if (name.empty() || name[0] == '.')
                continue;
            if (isScalaName(name)) {
                if (name.size() > kMaxScalaFileName)
                    leftOut.add(name, "a name longer than 39 characters");
                else
                    found.push_back({name, true});
                continue;
            }
            if (!hasScaleExtension(name))
                continue;  // folders are not told apart from files
            if (name.size() > kMaxScaleFileName) {
                if (tooLong++ < kNamesInSummary)
                    tooLongNames += (tooLong > 1 ? ", " : "") + name;
                continue;
            }
            found.push_back({name.substr(0, name.size() - kExtensionLength), false});
        } while (scanner.next());
        scanner.close();
        // Listed by name, as the files' two-digit prefixes mean them to be, whatever order the
        // file system gives; the first ones by name when there are too many. Of a native and a
        // Scala file of one name the native one comes first.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.name != b.name ? a.name < b.name : !a.scala && b.scala;
        });
        if (found.size() > static_cast<std::size_t>(kMaxScales)) {
            os::showMessage(kTooManyText, kErrorTitle);
            found.resize(kMaxScales);
        }
        for (const Found& entry : found) {
            std::memcpy(scaleNames_[scaleCount_], entry.name.data(), entry.name.size());
            scalaFile_[scaleCount_++] = entry.scala;
        }
        if (tooLong == 1) {
            os::showMessage(kNameTooLongText, kErrorTitle);
        } else if (tooLong > 1) {
            const std::string text = std::string(kNameTooLongText) + "\n" + std::to_string(tooLong) +
                                     " scale files were left out: " + tooLongNames + ", ...";
            os::showMessage(text.c_str(), kErrorTitle);
        }
    } catch (...) {
        // No memory for the folder's text or an entry's name: the list keeps what it has.
    }

    if (scaleCount_ == 0)
        os::showMessage(kNoneFoundText, kErrorTitle);
}

void ScaleLibrary::readListedScales(LeftOut& leftOut) noexcept
{
    for (auto& table : listed_)
        table = {};
    if (scaleCount_ > 0 && std::strlen(scaleFolder_) > kScaleFolderWarnLength)
        os::showMessage(kPathTooLongText, kFatalTitle);
    // Each listed name once: a native file keeps a name a Scala file's would share.
    int kept = 0;
    for (int index = 0; index < scaleCount_; ++index) {
        const std::string_view name = fieldView(scaleNames_[index], kScaleNameSize);
        bool keep = true;
        std::string error;
        try {
            if (scalaFile_[index]) {
                for (int other = 0; other < scaleCount_ && keep; ++other)
                    keep = scalaFile_[other] || fieldView(scaleNames_[other], kScaleNameSize) != name;
                if (!keep)
                    error = "a native scale file has that name";
                else
                    keep = readScala(name, listed_[kept], error);
            } else {
                listed_[kept] = readNativeFile(name);
            }
            if (!keep)
                leftOut.add(name, error);
        } catch (...) {
            keep = false;  // no memory to read it
        }
        if (keep) {
            if (kept != index) {
                std::memcpy(scaleNames_[kept], scaleNames_[index], kScaleNameSize);
                scalaFile_[kept] = scalaFile_[index];
            }
            ++kept;
        }
    }
    for (int index = kept; index < scaleCount_; ++index) {
        std::memset(scaleNames_[index], 0, kScaleNameSize);
        scalaFile_[index] = false;
        listed_[index] = {};
    }
    scaleCount_ = kept;
}

bool ScaleLibrary::readScala(std::string_view name, ScaleData& into, std::string& error) const
{
    into = {};
    const std::string base = std::string(scaleFolder_) + std::string(name.substr(0, name.size() - kScalaExtension.size()));
    std::string text;
    if (!readWholeFile(base + std::string(kScalaExtension), kMaxScalaFileBytes, text)) {
        error = "cannot be read, or is longer than 1 MB";
        return false;
    }
    ScalaScale scale;
    if (!tuning::readScala(text, scale, error))
        return false;
    KeyMapping mapping;
    bool mapped = false;
    if (readWholeFile(base + std::string(kMappingExtension), kMaxScalaFileBytes, text)) {
        if (!readMapping(text, mapping, error)) {
            error = "its mapping: " + error;
            return false;
        }
        mapped = true;
    }
    into.keys = scalaKeys(scale, mapped ? &mapping : nullptr);
    return true;
}

ScaleData ScaleLibrary::readScaleFile(std::string_view name) const noexcept
{
    const std::size_t folderLength = std::strlen(scaleFolder_);
    ScaleData data;
    if (folderLength == 0 || !namesFileInFolder(name) || name.size() > kScaleNameSize)
        return data;
    if (!isScalaName(name))
        return readNativeFile(name);
    try {
        std::string error;
        if (!readScala(name, data, error))
            data = {};
    } catch (...) {
        data = {};
    }
    return data;
}

ScaleData ScaleLibrary::readNativeFile(std::string_view name) const noexcept
{
    const std::size_t folderLength = std::strlen(scaleFolder_);
    ScaleData data;
    if (folderLength == 0 || !namesFileInFolder(name) || name.size() > kScaleNameSize)
        return data;
    ScaleReader reader;  // all 0 unless the file gives values: equal temperament
    char path[kScaleFolderSize + kScaleNameSize + kExtensionLength + 1] = {};
    std::memcpy(path, scaleFolder_, folderLength);
    std::memcpy(path + folderLength, name.data(), name.size());
    std::memcpy(path + folderLength + name.size(), kExtension, kExtensionLength);
    // Binary, so that every platform sees the same bytes; CR is a separator like LF anyway.
    if (std::FILE* file = os::openDataFile(path)) {
        unsigned char buffer[4096];
        static_assert(kMaxScaleFileBytes % sizeof buffer == 0);
        bool wanted = true;
        for (std::size_t read = 0; wanted && read < kMaxScaleFileBytes; read += sizeof buffer) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
            for (std::size_t i = 0; i < got && wanted; ++i)
                wanted = reader.add(buffer[i]);
            if (got < sizeof buffer)
                break;  // end of the file, or a read error: what was read counts
        }
        std::fclose(file);
        reader.finish();
    }
    data.offsets = reader.offsets();
    data.keys = nativeKeys(data.offsets);
    return data;
}

int ScaleLibrary::positionOf(std::string_view name) const noexcept
{
    for (int index = 0; index < scaleCount_; ++index)
        if (fieldView(scaleNames_[index], kScaleNameSize) == name)
            return index;
    return -1;
}

std::string_view ScaleLibrary::scaleName(int index) const noexcept
{
    if (index < 0 || index >= scaleCount_)
        return {};
    return fieldView(scaleNames_[index], kScaleNameSize);
}

std::string_view ScaleLibrary::scaleFolder() const noexcept { return {scaleFolder_, std::strlen(scaleFolder_)}; }

}  // namespace tuning
