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

void DelayL::resize(std::int32_t largestDelay)
{
    length_ = std::min(cellsFor(largestDelay), capacity_);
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
