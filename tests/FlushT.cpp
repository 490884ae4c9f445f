// Flushing: each form at the edges of the normal range (tests/SimdT.cpp holds the four-lane forms to them).
#include "dsp/Flush.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Limits = std::numeric_limits<float>;

struct FlushCase {
    float x;
    bool normal;     // flushed passes it
    bool subnormal;  // flushedSubnormal clears it (zero or subnormal)
};

// Both signs of every edge: zero, the smallest and largest subnormal, the smallest and largest
// normal, infinity, quiet and signalling NaN, and one.
std::vector<FlushCase> edges()
{
    const float largestSubnormal = std::bit_cast<float>(0x007FFFFFu);
    const FlushCase positive[] = {
        {0.0f, false, true},
        {Limits::denorm_min(), false, true},
        {largestSubnormal, false, true},
        {Limits::min(), true, false},
        {Limits::max(), true, false},
        {Limits::infinity(), false, false},
        {Limits::quiet_NaN(), false, false},
        {Limits::signaling_NaN(), false, false},
        {1.0f, true, false},
    };
    std::vector<FlushCase> cases;
    for (const FlushCase& c : positive) {
        cases.push_back(c);
        // The sign bit set by hand: arithmetic would quiet the signalling NaN.
        cases.push_back({std::bit_cast<float>(std::bit_cast<std::uint32_t>(c.x) | 0x80000000u), c.normal, c.subnormal});
    }
    return cases;
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(Flush, ClearsWhatMustNotStayInAMemoryAndPassesTheRestBitForBit)
{
    for (const FlushCase& c : edges()) {
        SCOPED_TRACE(::testing::Message() << "bits 0x" << std::hex << bits(c.x));
        EXPECT_EQ(bits(dsp::flushed(c.x)), c.normal ? bits(c.x) : 0u);
        EXPECT_EQ(bits(dsp::flushedSubnormal(c.x)), c.subnormal ? 0u : bits(c.x));
    }
}

}  // namespace
