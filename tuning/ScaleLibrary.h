// The scale library: the scale files of a data folder's "Scale" folder, listed and read once.
//
// Two kinds of file are listed, in one list. The instrument's own "<name>.txt" gives, for each of the
// twelve semitones above the root, how many cents that note deviates from equal temperament, applied
// by a linear formula (nativeKeys); it is listed as "<name>". A Scala scale "<name>.scl" (ScalaFile.h),
// with the keyboard mapping "<name>.kbm" beside it when there is one, is listed as "<name>.scl", its
// extension kept: so a program's scale name tells which file it means, and the two kinds never
// share a name but for a native "<name>.scl.txt", which then keeps the name and the Scala file is
// left out. A Scala file or mapping that does not read is left out too, and one message after the
// scan names them and why. The list of scale files is built
// when the library is made, and every listed file is read and parsed then too, so that choosing a
// listed scale later reads nothing. A listed file edited on disk afterwards is read again only by a
// new library; a name that is not listed (a file added later) is read from disk by readScaleFile.
//
// Threads. Construction and readScaleFile read the file system and may show messages: never on the
// audio thread. The other calls only read what construction wrote: any thread, no lock, no allocation.
// Memory: the 128 parsed scales are about 80 KB inside the object; nothing is allocated after
// construction but what readScaleFile needs to read a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tuning/KeyTable.h"

namespace tuning {

inline constexpr int kMaxScales = 128;
/// One entry of the scale list, and the program record's scale-name field.
inline constexpr std::size_t kScaleNameSize = 40;
/// The longest scale file name listed, ".txt" included.
inline constexpr std::size_t kMaxScaleFileName = 40;
/// The longest Scala file name listed, ".scl" included: the whole name is what a program stores, and
/// the field keeps one byte for its end.
inline constexpr std::size_t kMaxScalaFileName = kScaleNameSize - 1;
/// The most bytes of a Scala scale or mapping read; a longer file is refused.
inline constexpr std::size_t kMaxScalaFileBytes = std::size_t{1} << 20;
/// The scale folder's text: the data folder, "Scale" and a separator.
inline constexpr std::size_t kScaleFolderSize = 4097;
/// A token keeps at most kTokenBufferSize - 1 bytes; the rest of a longer token is dropped.
inline constexpr std::size_t kTokenBufferSize = 1024;
/// The most bytes of a scale file read: twelve tokens of the longest kept length take 12 KB; the rest
/// leaves room for blank lines and text between them. A file with fewer than twelve values in its
/// first 64 KB has no more to give: what follows is taken as the end of the file.
inline constexpr std::size_t kMaxScaleFileBytes = std::size_t{64} << 10;

/// The number at the start of a token, as the C library reads a decimal number in the "C" locale,
/// whatever the process's locale: leading white space, an optional sign, digits with an optional
/// full stop, an optional exponent; whatever follows is ignored. 0 when the token does not start with
/// a number. Out of range: ±infinity for too large, 0 for too small a magnitude. Hexadecimal
/// numbers, "inf" and "nan" are not numbers here ("0x10" reads 0).
double parseNumberPrefix(std::string_view token) noexcept;

/// A scale file's value in cents as stored in the table: times the float 0.01, in semitones.
/// A result that is not a finite float gives 0.
float centsToSemitones(double cents) noexcept;

/// Reads the tokens of a scale file byte by byte into the twelve degrees.
///
/// Control characters (0x00 … 0x1F and 0x7F) end a token; every other byte, the space included,
/// belongs to it. An empty token is skipped; every other one becomes the next degree's value, until
/// twelve are in. A token longer than kTokenBufferSize - 1 bytes is cut there.
class ScaleReader {
public:
    /// Takes the next byte; false once all twelve degrees have their values (more bytes are ignored).
    bool add(unsigned char byte) noexcept;
    /// The end of the text: a token still open becomes the next value.
    void finish() noexcept;

    bool complete() const noexcept { return count_ == kDegrees; }
    /// How many degrees have a value from the text; the others are 0.
    int count() const noexcept { return count_; }
    /// The degrees' values in semitones.
    const std::array<float, kDegrees>& offsets() const noexcept { return offsets_; }

private:
    void endToken() noexcept;

    std::array<float, kDegrees> offsets_{};
    char token_[kTokenBufferSize] = {};
    std::size_t length_ = 0;  // bytes kept in token_, at most kTokenBufferSize - 1
    int count_ = 0;
};

/// All twelve degrees of a scale text (as a file holds it), through ScaleReader.
std::array<float, kDegrees> parseScaleText(std::string_view text) noexcept;

/// A scale read from its file: the keys it tunes, and for a native file its twelve deviations
/// (all 0 for a Scala scale).
struct ScaleData {
    std::array<float, kDegrees> offsets{};
    ScaleKeys keys;
};

/// Whether a listed name (or a program's scale name) names a Scala scale: it ends with ".scl".
bool isScalaName(std::string_view name) noexcept;

/// The listed scale files of one folder and their parsed tables.
class ScaleLibrary {
public:
    /// Lists and reads the scale files of the "Scale" folder inside dataFolder (a path ending with a
    /// separator, as library::DataFolder holds it), sorted by name (bytewise), the first kMaxScales
    /// of them. An empty path lists nothing and touches no file.
    explicit ScaleLibrary(std::string_view dataFolder);
    ScaleLibrary(const ScaleLibrary&) = delete;
    ScaleLibrary& operator=(const ScaleLibrary&) = delete;

    int scaleCount() const noexcept { return scaleCount_; }
    /// The listed name at index: a native file's without ".txt", a Scala file's with ".scl"; empty
    /// outside the list.
    std::string_view scaleName(int index) const noexcept;
    /// The folder the scales were listed from, ending with a separator; empty without a data folder.
    std::string_view scaleFolder() const noexcept;
    bool hasFolder() const noexcept { return scaleFolder_[0] != 0; }
    /// The list position of a name (already cut to its field), or -1.
    int positionOf(std::string_view name) const noexcept;
    /// The deviations of the listed native scale at index, read at construction; all 0 for a Scala
    /// scale and outside the list.
    const std::array<float, kDegrees>& listedScale(int index) const noexcept { return listed(index).offsets; }
    /// The keys of the listed scale at index; equal temperament outside the list.
    const ScaleKeys& listedKeys(int index) const noexcept { return listed(index).keys; }
    /// The file of this name in the scale folder (with its mapping, for a Scala name), read now;
    /// equal temperament when it cannot be read. Not for the audio thread.
    ScaleData readScaleFile(std::string_view name) const noexcept;

private:
    class LeftOut;
    void scanScaleFolder(std::string_view dataFolder, LeftOut& leftOut) noexcept;
    void readListedScales(LeftOut& leftOut) noexcept;
    ScaleData readNativeFile(std::string_view name) const noexcept;
    /// Reads a Scala scale and its mapping; false with the reason when either does not read.
    bool readScala(std::string_view name, ScaleData& into, std::string& error) const;
    const ScaleData& listed(int index) const noexcept
    {
        return listed_[index >= 0 && index < scaleCount_ ? index : kMaxScales];
    }

    char scaleNames_[kMaxScales][kScaleNameSize] = {};
    bool scalaFile_[kMaxScales] = {};  // the entry is a .scl file, not a native one
    std::int32_t scaleCount_ = 0;
    char scaleFolder_[kScaleFolderSize] = {};
    // The listed scales, then equal temperament.
    ScaleData listed_[kMaxScales + 1] = {};
};

}  // namespace tuning
