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
// Threads. All of it belongs to the audio thread, as the flanger that owns the lines does.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp/Interpolation.h"

namespace effects {

class DelayL {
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
    void setDelay(float d)
    {
        Ring r = ring();
        r.setDelay(d);
        keep(r);
    }

    /// True once every cell in use has been written since the line started afresh.
    bool full() const { return filled_ >= length_; }

    /// Writes x and returns the delayed value. Full says the caller knows that full() holds,
    /// which spares the reads their test.
    template <bool Full = false>
    float tick(float x)
    {
        Ring r = ring();
        const float y = r.tick<Full>(x);
        keep(r);
        return y;
    }

    /// The line's positions and memory as plain values, for a loop that keeps them in registers:
    /// take them with ring(), call setDelay and tick on them as on the line, and hand them back
    /// with keep() before the line is used again. The one home of the line's
    /// arithmetic: the line's own setDelay and tick work through it.
    struct Ring {
        float* cells;
        std::int32_t length;
        std::int32_t filled;
        std::int32_t write;
        std::int32_t read;
        float fraction;
        float output;
        float requestedDelay;

        void setDelay(float d)
        {
            // A NaN has no position; keeping the old one is the least audible answer.
            if (std::isnan(d))
                return;
            requestedDelay = d;
            place(d);
        }

        void place(float d)
        {
            // Positions in doubles: a float has too few fraction bits left at one-second delays.
            const double longest = static_cast<double>(length - 1);
            double position;
            if (d > longest)
                position = write + 1.0;  // the oldest cell: length − 1 samples back
            else if (d < 0.0f)
                position = write;  // the cell the next input goes to: no delay
            else
                position = write - static_cast<double>(d);
            // d is at most length − 1 here, so one turn of the ring brings the position to [0, length].
            if (position < 0.0)
                position += length;
            auto index = static_cast<std::int32_t>(position);
            const double part = position - index;
            if (index >= length)
                index = 0;  // a position of exactly length is the first cell again
            read = index;
            fraction = static_cast<float>(part);
        }

        // Full: every cell in use has been written (full() held when the ring was taken).
        template <bool Full = false>
        float tick(float x)
        {
            cells[write] = x;
            if (!Full && write == filled)
                ++filled;
            if (++write >= length)
                write = 0;

            std::int32_t next = read + 1;
            if (next >= length)
                next = 0;
            // Exact when both cells hold the same value, so start cells read exactly 0.001.
            const float a = Full ? cells[read] : cell(read);
            const float b = Full ? cells[next] : cell(next);
            output = dsp::interpolateLinear(a, b, fraction);

            if (++read >= length)
                read -= length;
            return output;
        }

        // Cells not yet written since the line started afresh read as the start value; writes go
        // from cell 0 upwards, so "not yet written" is exactly "at or above filled".
        float cell(std::int32_t i) const { return i < filled ? cells[i] : kStartValue; }
    };

    Ring ring() const
    {
        return {buffer_.get(), length_, filled_, writeIndex_, readIndex_, fraction_, output_, requestedDelay_};
    }

    void keep(const Ring& r)
    {
        filled_ = r.filled;
        writeIndex_ = r.write;
        readIndex_ = r.read;
        fraction_ = r.fraction;
        output_ = r.output;
        requestedDelay_ = r.requestedDelay;
    }

    /// largestDelay + 1 cells in use (limited to the memory from construction, at least 1 cell),
    /// and the line starts afresh: every cell reads 0.001, the output is 0, the write position is
    /// the first cell, and the last delay asked of setDelay applies again within the new length.
    void resize(std::int32_t largestDelay);

    /// Cells in use.
    std::int32_t length() const { return length_; }
    /// Cells allocated at construction: the most that resize can give.
    std::int32_t capacity() const { return capacity_; }
    /// Current delay in samples, 0 … length − 1, as the next tick will read it.
    double delay() const;
    /// Value returned by the last tick.
    float output() const { return output_; }

private:
    void placeReadPosition(float d)
    {
        Ring r = ring();
        r.place(d);
        keep(r);
    }

    std::unique_ptr<float[]> buffer_;
    std::int32_t capacity_;
    std::int32_t length_;
    std::int32_t filled_ = 0;
    std::int32_t writeIndex_ = 0;
    std::int32_t readIndex_ = 0;
    float fraction_ = 0.0f;
    float output_ = 0.0f;
    float requestedDelay_ = 1.0f;  // re-applied after a resize, so the read position stays valid
};

}  // namespace effects
