// The microtuning: the live table of root and twelve deviations every note start applies.
//
// The scales come from a ScaleLibrary (see ScaleLibrary.h), which lists and reads the scale files
// once; choosing a listed scale reads nothing, so a program change applies its scale at once, on any
// thread. A name that is not listed (a file added later) is read from disk when loadScale is asked
// for it.
//
// The live table is a scale's keys (KeyTable.h) under the root: a native scale by its formula, a
// Scala scale by its pitches, each following the root unless a keyboard mapping fixes it.
//
// Threads. Construction reads no file. loadScale may read the file system and show messages: never
// on the audio thread. applyListedScale and the reads of the live table (tuningRoot, tuningOffsets,
// tuningFactor, table, choice) take no lock, allocate nothing and never see a half-written table; see
// MicroTuning.cpp.
// Memory: the object holds two slots (about 600 bytes each) for scales read later; it allocates
// nothing, and loadScale only what reading a file needs.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tuning/ScaleLibrary.h"

namespace tuning {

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

/// Where a note start takes its tuning from: the live table of whoever keeps one.
class TuningSource {
public:
    /// What every key plays at one moment. Any thread, the audio thread included: no lock, no
    /// allocation.
    virtual TuningTable table() const noexcept = 0;
    /// A count that moves on with every choice of a scale or a program: what a tuning received
    /// later (MIDI Tuning Standard messages) holds until. Any thread.
    virtual std::uint32_t choice() const noexcept = 0;

protected:
    ~TuningSource() = default;
};

/// A table that never changes: equal temperament unless given another.
class FixedTuning final : public TuningSource {
public:
    FixedTuning() = default;
    explicit FixedTuning(const TuningTable& table) : table_(table) {}
    TuningTable table() const noexcept override { return table_; }
    std::uint32_t choice() const noexcept override { return 0; }

private:
    TuningTable table_;
};

class MicroTuning final : public TuningSource {
public:
    /// Chooses among the scales of the library, in equal temperament on root C until told otherwise.
    /// The library and the field are the owner's and outlive this object: selectScale writes the
    /// current program's scale name, scaleIndexOfProgram reads it. Not for the audio thread.
    MicroTuning(const ScaleLibrary& scales, ScaleNameField& programScale);
    ~MicroTuning();
    MicroTuning(const MicroTuning&) = delete;
    MicroTuning& operator=(const MicroTuning&) = delete;

    // --- any thread but the audio thread ---

    /// Loads the scale of this name: the text of a program's scale-name field, used up to its first
    /// zero byte and at most 40 bytes. A listed name takes the table read at construction; any other
    /// name is read from its file, and a file that cannot be opened leaves equal temperament. Nothing
    /// changes while no data folder is configured.
    void loadScale(std::string_view name) noexcept;
    /// Makes the library's scale at index (0 … scaleCount() − 1) the current program's scale and loads
    /// it. An index outside the list does nothing.
    void selectScale(int index) noexcept;

    // --- any thread, the audio thread included ---

    /// Makes the listed scale of this name (as for loadScale) the live one, from the table read at
    /// construction; a name that is not listed gives equal temperament. Reads no file, takes no lock,
    /// never waits. Nothing changes while no data folder is configured. Both this and loadScale
    /// count as a choice (see TuningSource::choice) whenever a data folder is.
    void applyListedScale(std::string_view name) noexcept;

    /// The first list position whose name equals the current program's scale name byte for byte;
    /// 0 when none does, when the list is empty or when no data folder is configured.
    int scaleIndexOfProgram() const noexcept;
    /// Sets the root from the MicroTuningRoot parameter value: truncated towards zero, and 0 for any
    /// result outside 0 … 11. Lock-free; safe on the audio thread.
    void setTuningRoot(float microTuningRootValue) noexcept;

    // --- the audio thread's reads: no lock, no allocation ---

    std::int32_t tuningRoot() const noexcept { return root_.load(std::memory_order_relaxed); }
    /// The live native scale's twelve deviations in semitones (all 0 for a Scala scale).
    std::array<float, kDegrees> tuningOffsets() const noexcept { return liveScale().offsets; }
    /// Every key under the live scale and root, the scale all from one load.
    TuningTable table() const noexcept override;
    std::uint32_t choice() const noexcept override { return choices_.load(std::memory_order_acquire); }
    /// The live table's factor of a key: for a native scale 1 + tuningOffsets[(key − tuningRoot +
    /// 12) mod 12] / noteFreq[12].
    float tuningFactor(int key) const noexcept { return table().factor(key); }

private:
    /// The live scale, copied whole.
    ScaleData liveScale() const noexcept;
    /// Makes a scale read from a file the live one. Call only while holding the writer flag.
    void publish(const ScaleData& scale) noexcept;
    void lockWriter() noexcept;
    void unlockWriter() noexcept;

    const ScaleLibrary& scales_;
    ScaleNameField& programScale_;

    // The tables live_ chooses from: the library's listed scales, read when it was built and never
    // written again, then equal temperament, then two slots for files read later. readers_ counts the readers inside
    // each of the two slots; only the writer (one at a time, under writerBusy_) stores into them.
    static constexpr int kEqualTable = kMaxScales;
    static constexpr int kFirstReadSlot = kMaxScales + 1;
    struct Slot {
        std::array<std::atomic<float>, kDegrees> offsets;
        std::array<std::atomic<float>, ScaleKeys::kSpan> factors;
        std::atomic<bool> followsRoot;
    };
    Slot slots_[2] = {};
    std::atomic<int> live_{kEqualTable};
    mutable std::atomic<int> readers_[2] = {};
    std::atomic<std::int32_t> root_{0};
    std::atomic<std::uint32_t> choices_{0};
    std::atomic_flag writerBusy_;
};

}  // namespace tuning
