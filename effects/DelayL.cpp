// Interpolating delay line: a ring of cells read a fractional number of samples behind the write position.
#include "effects/DelayL.h"

#include <algorithm>
#include <cmath>

namespace effects {

namespace {

// Cells for a largest delay: one more than the delay, at least one, at most kMaxCells. Worked
// out in 64 bits so that the +1 cannot overflow.
std::int32_t cellsFor(std::int32_t largestDelay)
{
    const std::int64_t cells = std::int64_t{std::max(largestDelay, std::int32_t{0})} + 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(cells, DelayL::kMaxCells));
}

}  // namespace

DelayL::DelayL(std::int32_t largestDelay, std::int32_t largestResize)
    : capacity_(std::max(cellsFor(largestDelay), cellsFor(largestResize))),
      length_(cellsFor(largestDelay))
{
    // The only allocation the line ever makes. Its contents are never read before they are
    // written (see cell()), so the zeros are only for tidiness.
    buffer_ = std::make_unique<float[]>(static_cast<std::size_t>(capacity_));
    placeReadPosition(requestedDelay_);
}

void DelayL::setDelay(float d)
{
    takeUpResize();
    // A NaN has no position; keeping the old one is the least audible answer.
    if (std::isnan(d))
        return;
    requestedDelay_ = d;
    placeReadPosition(d);
}

void DelayL::placeReadPosition(float d)
{
    // Positions in doubles: a float has too few fraction bits left at one-second delays.
    const double longest = static_cast<double>(length_ - 1);
    double position;
    if (d > longest)
        position = writeIndex_ + 1.0;  // the oldest cell: length − 1 samples back
    else if (d < 0.0f)
        position = writeIndex_;  // the cell the next input goes to: no delay
    else
        position = writeIndex_ - static_cast<double>(d);
    // d is at most length − 1 here, so one turn of the ring brings the position to [0, length].
    if (position < 0.0)
        position += length_;
    auto index = static_cast<std::int32_t>(position);
    const double fraction = position - index;
    if (index >= length_)
        index = 0;  // a position of exactly length is the first cell again
    readIndex_ = index;
    fraction_ = static_cast<float>(fraction);
}

float DelayL::tick(float x)
{
    takeUpResize();

    buffer_[writeIndex_] = x;
    if (writeIndex_ == filled_)
        ++filled_;
    if (++writeIndex_ >= length_)
        writeIndex_ = 0;

    std::int32_t next = readIndex_ + 1;
    if (next >= length_)
        next = 0;
    // a + (b − a)·f rather than a·(1 − f) + b·f: the same line, one product fewer, and exact
    // when both cells hold the same value, so start cells read exactly 0.001.
    const float a = cell(readIndex_);
    output_ = a + (cell(next) - a) * fraction_;

    if (++readIndex_ >= length_)
        readIndex_ -= length_;
    return output_;
}

void DelayL::resize(std::int32_t largestDelay)
{
    // Only the request crosses threads, and it carries no other data with it: relaxed order is
    // enough. capacity_ never changes after construction, so reading it here is safe.
    requestedLength_.store(std::min(cellsFor(largestDelay), capacity_), std::memory_order_relaxed);
}

void DelayL::takeUpResize()
{
    // A plain load first: the exchange is a locked instruction, wanted only when a request waits.
    if (requestedLength_.load(std::memory_order_relaxed) == kNoRequest)
        return;
    const std::int32_t cells = requestedLength_.exchange(kNoRequest, std::memory_order_relaxed);
    if (cells == kNoRequest)
        return;
    length_ = cells;
    filled_ = 0;  // every cell reads the start value again, without touching the memory
    writeIndex_ = 0;
    output_ = 0.0f;
    // The old read index may lie beyond the new length: place it again, within it.
    placeReadPosition(requestedDelay_);
}

double DelayL::delay() const
{
    double d = writeIndex_ - (readIndex_ + static_cast<double>(fraction_));
    if (d < 0.0)
        d += length_;
    return d;
}

}  // namespace effects
