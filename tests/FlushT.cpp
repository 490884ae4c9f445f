// Flushing: each form at the edges of the normal range, and the four-lane forms lane for lane as the one-value forms.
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

#if defined(__SSE2__)
TEST(Flush, FourLaneFormsGiveTheOneValueFormsBits)
{
    const std::vector<FlushCase> cases = edges();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each value in every lane, beside the other edges.
        alignas(16) float in[4];
        for (int lane = 0; lane < 4; ++lane)
            in[lane] = cases[(i + static_cast<std::size_t>(lane)) % cases.size()].x;
        alignas(16) float normal[4];
        alignas(16) float subnormal[4];
        _mm_store_ps(normal, dsp::flushed(_mm_load_ps(in)));
        _mm_store_ps(subnormal, dsp::flushedSubnormal(_mm_load_ps(in)));
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(::testing::Message() << "lane " << lane << ", bits 0x" << std::hex << bits(in[lane]));
            EXPECT_EQ(bits(normal[lane]), bits(dsp::flushed(in[lane])));
            EXPECT_EQ(bits(subnormal[lane]), bits(dsp::flushedSubnormal(in[lane])));
        }
    }
}

TEST(Flush, FourLaneOutputGuardGivesTheOneValueBits)
{
    // The flush edges and the edges of the output range, each in every lane.
    std::vector<float> values;
    for (const FlushCase& c : edges())
        values.push_back(c.x);
    for (float v : {dsp::kLoudestOutput, std::nextafter(dsp::kLoudestOutput, 0.0f),
                    std::nextafter(dsp::kLoudestOutput, Limits::infinity()), 0.5f, 100.0f})
        for (float sign : {1.0f, -1.0f})
            values.push_back(sign * v);
    for (std::size_t i = 0; i < values.size(); ++i) {
        alignas(16) float in[4];
        for (int lane = 0; lane < 4; ++lane)
            in[lane] = values[(i + static_cast<std::size_t>(lane)) % values.size()];
        alignas(16) float out[4];
        _mm_store_ps(out, dsp::safeOutput(_mm_load_ps(in)));
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(bits(out[lane]), bits(dsp::safeOutput(in[lane]))) << "lane " << lane << ", bits 0x" << std::hex
                                                                        << bits(in[lane]);
    }
}
#endif

}  // namespace
