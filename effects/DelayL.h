// Interpolating delay line: a ring of cells read a fractional number of samples behind the write position.
//
// The input is stored before the output is read, so a delay of 0 returns the input itself and a
// delay of 2.5 the mean of the inputs of 2 and 3 ticks before. A new or resized line reads 0.001
// from every cell that has not been written since.
//
// Memory. All cells the line can ever use are allocated once, by the constructor, for the largest
// delay that any later resize may ask for. A resize only changes how many of them are in use, so
// the audio thread never allocates, never frees and never reads freed memory.
//
// Threads. setDelay and tick belong to the audio thread, and so does every member they touch.
// resize may be called from any thread: it only posts the new length, which the next tick or
// setDelay takes up on the audio thread. That hand-over replaces a "busy" flag: there is no
// moment at which tick could see a buffer half replaced, so tick never has to return 0 for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/QuorMain.h"

namespace effects {

class DelayL : public QuorMain {
public:
    /// What a cell reads until it is first written after construction or a resize.
    static constexpr float kStartValue = 0.001f;
    /// Ceiling on the cells of one line (87 s at 192 kHz): far beyond any delay of this engine,
    /// and it keeps every index sum within int32.
    static constexpr std::int32_t kMaxCells = 1 << 24;

    /// A line of largestDelay + 1 cells, with memory for resize up to that same delay.
    explicit DelayL(std::int32_t largestDelay) : DelayL(largestDelay, largestDelay) {}

    /// A line of largestDelay + 1 cells, with memory for resize up to largestResize samples of
    /// delay (whichever of the two is larger). Starts with a delay of 1 sample.
    DelayL(std::int32_t largestDelay, std::int32_t largestResize);

    DelayL(const DelayL&) = delete;
    DelayL& operator=(const DelayL&) = delete;

    /// Reads d samples behind the write position. d above length − 1 gives the longest delay,
    /// length − 1; d below 0 gives none. A NaN is ignored and the line keeps its delay.
    void setDelay(float d);

    /// Writes x and returns the delayed value.
    float tick(float x);

    /// Asks for largestDelay + 1 cells (limited to the memory from construction, at least 1 cell).
    /// From the next tick or setDelay on, the line starts afresh: every cell reads 0.001, the
    /// output is 0, the write position is the first cell, and the last delay asked of setDelay
    /// applies again within the new length. Safe to call from any thread.
    void resize(std::int32_t largestDelay);

    /// Cells in use; a resize shows here once the audio thread has taken it up.
    std::int32_t length() const { return length_; }
    /// Cells allocated at construction: the most that resize can give.
    std::int32_t capacity() const { return capacity_; }
    /// Current delay in samples, 0 … length − 1, as the next tick will read it.
    double delay() const;
    /// Value returned by the last tick.
    float output() const { return output_; }

private:
    void takeUpResize();
    void placeReadPosition(float d);
    // Cells not yet written since the line started afresh read as the start value; writes go
    // from cell 0 upwards, so "not yet written" is exactly "at or above filled_".
    float cell(std::int32_t i) const { return i < filled_ ? buffer_[i] : kStartValue; }

    static constexpr std::int32_t kNoRequest = -1;

    std::unique_ptr<float[]> buffer_;
    std::int32_t capacity_;
    std::int32_t length_;
    std::int32_t filled_ = 0;
    std::int32_t writeIndex_ = 0;
    std::int32_t readIndex_ = 0;
    float fraction_ = 0.0f;
    float output_ = 0.0f;
    float requestedDelay_ = 1.0f;  // re-applied after a resize, so the read position stays valid
    std::atomic<std::int32_t> requestedLength_{kNoRequest};
};

}  // namespace effects
