// Four-lane arithmetic: every SSE2 operation gives the bits of its scalar twin, edge values included.
//
// Alike means the same bits for every number; a NaN may carry another payload, which no later
// operation can turn into a difference of value.
#include "dsp/Simd.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/Interpolation.h"

namespace {

using Limits = std::numeric_limits<float>;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The edges of flushing (zero, subnormals, the normal range, infinity, NaNs) and of the output
// guard, both signs, and some plain values.
std::vector<float> edgeValues()
{
    const float positive[] = {0.0f,
                              Limits::denorm_min(),
                              std::bit_cast<float>(0x007FFFFFu),  // the largest subnormal
                              Limits::min(),
                              Limits::max(),
                              Limits::infinity(),
                              Limits::quiet_NaN(),
                              Limits::signaling_NaN(),
                              1.0f,
                              0.5f,
                              0.3f,
                              100.0f,
                              dsp::kLoudestOutput,
                              std::nextafter(dsp::kLoudestOutput, 0.0f),
                              std::nextafter(dsp::kLoudestOutput, Limits::infinity())};
    std::vector<float> values;
    for (float v : positive) {
        values.push_back(v);
        // The sign bit set by hand: arithmetic would quiet the signalling NaN.
        values.push_back(std::bit_cast<float>(bits(v) | 0x80000000u));
    }
    return values;
}

struct Inputs {
    float a[4];
    float b[4];
    float c[4];
    double p[4];  // sample positions, at least 0
};

// Which NaN an operation on two NaNs gives (the payload) depends on the order of its operands,
// which a compiler may swap in the scalar code; every NaN counts as this one.
constexpr std::uint32_t kAnyNaN = 0x7FC00000u;

// Every operation of the header on the inputs, the bits of each result in order (NaNs aside).
// The same text runs once against dsp::sse2 and once against dsp::scalar.
#define QRV_EVERY_OPERATION(in, table, out)                                                              \
    do {                                                                                                 \
        const auto put = [&](Float4 v) {                                                                 \
            float lanes[4];                                                                              \
            store4(lanes, v);                                                                            \
            for (float x : lanes)                                                                        \
                out.push_back(x != x ? kAnyNaN : std::bit_cast<std::uint32_t>(x));                       \
        };                                                                                               \
        const auto putMask = [&](Mask4 m) { out.push_back(static_cast<std::uint32_t>(maskBits(m))); }; \
        const Float4 a = load4(in.a), b = load4(in.b), c = load4(in.c);                                  \
        put(a + b);                                                                                      \
        put(a - b);                                                                                      \
        put(a * b);                                                                                      \
        put(zero4() + a * b);                                                                            \
        put(dsp::interpolateLinear(a, b, c));                                                            \
        put(abs4(a));                                                                                    \
        put(flushed(a));                                                                                 \
        put(flushedSubnormal(a));                                                                        \
        put(safeOutput(a));                                                                              \
        put(splat4(in.b[2]));                                                                            \
        put(set4(in.c[3], in.a[1], in.b[0], in.c[2]));                                                   \
        put(shiftIn(a, in.b[3]));                                                                        \
        out.push_back(std::bit_cast<std::uint32_t>(lane<0>(a)));                                         \
        out.push_back(std::bit_cast<std::uint32_t>(lane<3>(a)));                                         \
        putMask(greaterThan(a, b));                                                                      \
        putMask(lessThan(a, b));                                                                         \
        putMask(notEqual(a, b));                                                                         \
        putMask(notAtMost(a, b));                                                                        \
        putMask(greaterThan(a, b) | lessThan(b, c));                                                     \
        putMask(notEqual(a, c) & notAtMost(b, c));                                                       \
        const Mask4 chosen = mask4(in.a[0] > 0.0f, false, true, in.b[1] < 0.0f);                         \
        putMask(chosen);                                                                                 \
        put(select(chosen, a, b));                                                                       \
        put(select(greaterThan(a, b), b, c));                                                            \
        Float4 r0 = a, r1 = b, r2 = c, r3 = a * c;                                                       \
        transpose4(r0, r1, r2, r3);                                                                      \
        for (Float4 r : {r0, r1, r2, r3})                                                                \
            put(r);                                                                                      \
        const Double2 low = set2(in.p[0], in.p[1]), high = set2(in.p[2], in.p[3]);                       \
        const Double2 moved = low + splat2(in.p[2]) - high;                                              \
        for (double d : {lane<0>(moved), lane<1>(moved)}) {                                              \
            out.push_back(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d)));                  \
            out.push_back(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d) >> 32));            \
        }                                                                                                \
        const Int2 kLow = truncate2(low), kHigh = truncate2(high);                                       \
        out.push_back(static_cast<std::uint32_t>(lane<0>(kLow)));                                        \
        out.push_back(static_cast<std::uint32_t>(lane<1>(kHigh)));                                       \
        const Float4 t = narrow4(low - toDouble2(kLow), high - toDouble2(kHigh));                        \
        put(t);                                                                                          \
        Float4 pa, pb;                                                                                   \
        loadPairs4(table, kLow, kHigh, pa, pb);                                                          \
        put(pa);                                                                                         \
        put(pb);                                                                                         \
    } while (false)

#if defined(QRV_HAS_SSE2)
std::vector<std::uint32_t> bySse2(const Inputs& in, const float* table)
{
    using namespace dsp::sse2;
    std::vector<std::uint32_t> out;
    QRV_EVERY_OPERATION(in, table, out);
    return out;
}
#endif

std::vector<std::uint32_t> byScalar(const Inputs& in, const float* table)
{
    using namespace dsp::scalar;
    std::vector<std::uint32_t> out;
    QRV_EVERY_OPERATION(in, table, out);
    return out;
}

#if defined(QRV_HAS_SSE2)
// Every edge value in every lane of every operand, beside other edges; positions with fractions
// from 0 to just below 1.
TEST(Simd, EverySse2OperationGivesTheBitsOfItsScalarTwin)
{
    const std::vector<float> values = edgeValues();
    std::vector<float> table(64);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin(0.37f * static_cast<float>(i)) * 0.8f;
    const std::size_t count = values.size();
    int compared = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t shift : {1u, 3u, 7u}) {
            Inputs in{};
            for (std::size_t lane = 0; lane < 4; ++lane) {
                in.a[lane] = values[(i + lane) % count];
                in.b[lane] = values[(i + shift * (lane + 1)) % count];
                in.c[lane] = values[(i * 5 + lane + shift) % count];
                in.p[lane] = static_cast<double>((i * 7 + lane * 13 + shift) % 60) +
                             std::ldexp(static_cast<double>((i * 2654435761u + lane) % 4096), -12);
            }
            const std::vector<std::uint32_t> sse2 = bySse2(in, table.data());
            const std::vector<std::uint32_t> scalar = byScalar(in, table.data());
            ASSERT_EQ(sse2.size(), scalar.size());
            for (std::size_t k = 0; k < sse2.size(); ++k)
                ASSERT_EQ(sse2[k], scalar[k]) << "result word " << k << ", values from " << i << ", shift " << shift;
            ++compared;
        }
    }
    EXPECT_EQ(compared, static_cast<int>(3 * count));
}
#endif

// The four-lane flushes and output guard are the one-value forms lane by lane, at every edge, bit
// for bit (none of them gives a NaN).
TEST(Simd, FourLaneFlushAndGuardAreTheOneValueFormsInEachLane)
{
    const std::vector<float> values = edgeValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        float in[4];
        for (std::size_t lane = 0; lane < 4; ++lane)
            in[lane] = values[(i + lane) % values.size()];
        float normal[4], subnormal[4], guarded[4];
        dsp::store4(normal, dsp::flushed(dsp::load4(in)));
        dsp::store4(subnormal, dsp::flushedSubnormal(dsp::load4(in)));
        dsp::store4(guarded, dsp::safeOutput(dsp::load4(in)));
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(::testing::Message() << "lane " << lane << ", bits 0x" << std::hex << bits(in[lane]));
            EXPECT_EQ(bits(normal[lane]), bits(dsp::flushed(in[lane])));
            EXPECT_EQ(bits(subnormal[lane]), bits(dsp::flushedSubnormal(in[lane])));
            EXPECT_EQ(bits(guarded[lane]), bits(dsp::safeOutput(in[lane])));
        }
    }
}

}  // namespace
