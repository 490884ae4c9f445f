// The microtuning: the scale files of the data folder and the twelve deviations every note start applies.
//
// A scale file "<name>.txt" in the data folder's "Scale" folder gives, for each of the twelve semitones
// above the root, how many cents that note deviates from equal temperament. The list of scale files is
// built once, when the object is made, and every listed file is read and parsed then too, so that
// choosing a listed scale later reads nothing: a program change applies its scale at once, on any
// thread. A listed file edited on disk afterwards is read again only by a new instance; a name that
// is not listed (a file added later) is read from disk when loadScale is asked for it.
//
// Threads. Construction and loadScale read the file system and may show messages: never on the
// audio thread. applyListedScale and the reads of the live table (tuningRoot, tuningOffsets,
// tuningFactor, table) take no lock, allocate nothing and never see a half-written table; see
// MicroTuning.cpp.
// Memory: the 128 parsed scales are 6 KB inside the object; nothing is allocated after construction
// but a file path when loadScale reads a file.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dsp/QuorMain.h"

namespace tuning {

inline constexpr int kDegrees = 12;
inline constexpr int kMaxScales = 128;
/// One entry of the scale list, and the program record's scale-name field.
inline constexpr std::size_t kScaleNameSize = 40;
/// The longest scale file name listed, ".txt" included.
inline constexpr std::size_t kMaxScaleFileName = 40;
/// The scale folder's text: the data folder, "Scale" and a separator.
inline constexpr std::size_t kScaleFolderSize = 4097;
/// A token keeps at most kTokenBufferSize - 1 bytes; the rest of a longer token is dropped.
inline constexpr std::size_t kTokenBufferSize = 1024;

/// The current program's scale-name field, which the owner keeps (the plug-in's bank). Both calls
/// may come from any thread but the audio thread's; the field is read and written whole.
class ScaleNameField {
public:
    virtual ~ScaleNameField() = default;
    /// Copies the current program's field (kScaleNameSize bytes, zero-filled behind the name).
    virtual void read(char (&out)[kScaleNameSize]) const noexcept = 0;
    /// Makes name (at most kScaleNameSize − 1 bytes are kept) the current program's scale name.
    virtual void write(std::string_view name) noexcept = 0;
};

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

/// A consistent copy of the live table: what one note start applies.
struct TuningTable {
    std::int32_t root = 0;                  // pitch class 0 … 11 of degree 0
    std::array<float, kDegrees> offsets{};  // semitones

    /// The degree of a key: (key − root + 12) mod 12, for any key.
    int degreeOf(int key) const noexcept;
    /// 1 + offsets[degreeOf(key)] / noteFreq[12]: the factor the key's frequency is multiplied by.
    float factor(int key) const noexcept;
};

/// Where a note start takes its tuning from: the live table of whoever keeps one.
class TuningSource {
public:
    /// Root and offsets at one moment. Any thread, the audio thread included: no lock, no allocation.
    virtual TuningTable table() const noexcept = 0;

protected:
    ~TuningSource() = default;
};

/// A table that never changes: equal temperament unless given another.
class FixedTuning final : public TuningSource {
public:
    FixedTuning() = default;
    explicit FixedTuning(const TuningTable& table) : table_(table) {}
    TuningTable table() const noexcept override { return table_; }

private:
    TuningTable table_;
};

class MicroTuning : public QuorMain, public TuningSource {
public:
    /// Lists the scale files of the data folder (library::dataFolder(), found before). The field is
    /// the owner's and outlives this object: selectScale writes the current program's scale name,
    /// scaleIndexOfProgram reads it. Not for the audio thread.
    explicit MicroTuning(ScaleNameField& programScale);
    ~MicroTuning() override;
    MicroTuning(const MicroTuning&) = delete;
    MicroTuning& operator=(const MicroTuning&) = delete;

    // --- any thread but the audio thread ---

    /// Loads the scale of this name: the text of a program's scale-name field, used up to its first
    /// zero byte and at most 40 bytes. A listed name takes the table read at construction; any other
    /// name is read from its file, and a file that cannot be opened leaves equal temperament. Nothing
    /// changes while no data folder is configured.
    void loadScale(std::string_view name) noexcept;
    /// Makes the listed scale at index (0 … scaleCount() − 1) the current program's scale and loads
    /// it. An index outside the list does nothing.
    void selectScale(int index) noexcept;

    // --- any thread, the audio thread included ---

    /// Makes the listed scale of this name (as for loadScale) the live one, from the table read at
    /// construction; a name that is not listed gives equal temperament. Reads no file, takes no lock,
    /// never waits. Nothing changes while no data folder is configured.
    void applyListedScale(std::string_view name) noexcept;

    /// The first list position whose name equals the current program's scale name byte for byte;
    /// 0 when none does, when the list is empty or when no data folder is configured.
    int scaleIndexOfProgram() const noexcept;
    /// Sets the root from the MicroTuningRoot parameter value: truncated towards zero, and 0 for any
    /// result outside 0 … 11. Lock-free; safe on the audio thread.
    void setTuningRoot(float microTuningRootValue) noexcept;

    int scaleCount() const noexcept { return scaleCount_; }
    /// The listed name at index, without ".txt"; empty outside the list.
    std::string_view scaleName(int index) const noexcept;
    /// The folder the scales were listed from, ending with a separator; empty without a data folder.
    std::string_view scaleFolder() const noexcept;

    // --- the audio thread's reads: no lock, no allocation ---

    std::int32_t tuningRoot() const noexcept { return root_.load(std::memory_order_relaxed); }
    std::array<float, kDegrees> tuningOffsets() const noexcept { return table().offsets; }
    /// Root and offsets at one moment; offsets all from one loaded scale.
    TuningTable table() const noexcept override;
    /// 1 + tuningOffsets[(key − tuningRoot + 12) mod 12] / noteFreq[12].
    float tuningFactor(int key) const noexcept { return table().factor(key); }

private:
    void scanScaleFolder() noexcept;
    void readListedScales() noexcept;
    /// The parsed file of this name in the scale folder; equal temperament when it cannot be read.
    std::array<float, kDegrees> readScaleFile(std::string_view name) const noexcept;
    /// The list position of a name (already cut to its field), or -1.
    int positionOf(std::string_view name) const noexcept;
    /// Makes a table read from a file the live one. Call only while holding the writer flag.
    void publish(const std::array<float, kDegrees>& offsets) noexcept;
    void lockWriter() noexcept;
    void unlockWriter() noexcept;

    ScaleNameField& programScale_;

    char scaleNames_[kMaxScales][kScaleNameSize] = {};
    std::int32_t scaleCount_ = 0;
    char scaleFolder_[kScaleFolderSize] = {};

    // The tables live_ chooses from: the listed scales, read at construction and never written again,
    // then equal temperament, then two slots for files read later. readers_ counts the readers inside
    // each of the two slots; only the writer (one at a time, under writerBusy_) stores into them.
    static constexpr int kEqualTable = kMaxScales;
    static constexpr int kFirstReadSlot = kMaxScales + 1;
    std::array<float, kDegrees> listed_[kMaxScales + 1] = {};
    struct Slot {
        std::array<std::atomic<float>, kDegrees> offsets;
    };
    Slot slots_[2] = {};
    std::atomic<int> live_{kEqualTable};
    mutable std::atomic<int> readers_[2] = {};
    std::atomic<std::int32_t> root_{0};
    std::atomic_flag writerBusy_;
};

}  // namespace tuning
