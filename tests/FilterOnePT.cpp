#include "engine/FilterOneP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/Simd.h"
#include "engine/FilterChain.h"

namespace {

using engine::FilterOneP;

constexpr float kTolerance = 1e-5f;

// Every filter is made at its default rate, 44100 Hz, unless a test gives it another.
class FilterOnePTest : public ::testing::Test {};

FilterOneP makeFilter(int mode, float coefficient, float state = 0.0f)
{
    FilterOneP filter;
    filter.setMode(mode);
    filter.setCoefficient(coefficient);
    filter.setMemory(state, 0.0f);
    return filter;
}

TEST_F(FilterOnePTest, FreshFilterIsAPassThroughLowPass)
{
    FilterOneP filter;
    EXPECT_EQ(filter.mode(), FilterOneP::LowPass);
    for (float x : {0.25f, -0.8f, 1.0f, 0.0f})
        EXPECT_FLOAT_EQ(filter.tick(x), x);
}

struct StepCase {
    const char* name;
    int mode;
    std::vector<float> expected;
};

// Lets a failing case print its name; without it the test library would dump the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const StepCase& c) { return os << c.name; }

// Adds only the parameter interface, because the fixture already brings the Test base and a second
// one would clash.
class FilterOnePStep : public FilterOnePTest, public ::testing::WithParamInterface<StepCase> {};

// A constant 1 from rest with coefficient 0.3: the memory climbs 0.3, 0.51, 0.657, …, and the
// high-pass output is what is still missing before each step.
TEST_P(FilterOnePStep, RespondsToAUnitStep)
{
    FilterOneP filter = makeFilter(GetParam().mode, 0.3f);
    for (float expected : GetParam().expected) {
        EXPECT_NEAR(filter.tick(1.0f), expected, kTolerance);
        EXPECT_NEAR(filter.output(), expected, kTolerance);
    }
}

// The two rows check each other: each low-pass value is the one before it plus 0.3 times the
// high-pass value of the same step, so 0.657 + 0.3 × 0.343 = 0.7599.
INSTANTIATE_TEST_SUITE_P(Modes, FilterOnePStep,
    ::testing::Values(StepCase{"LowPass", FilterOneP::LowPass, {0.3f, 0.51f, 0.657f, 0.7599f}},
                      StepCase{"HighPass", FilterOneP::HighPass, {1.0f, 0.7f, 0.49f, 0.343f}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FilterOnePTest, LowPassAndHighPassSplitTheInput)
{
    // The high-pass output is the input minus the low-pass memory before the step, so with a
    // coefficient of 1 the two modes hand back the input and its first difference.
    FilterOneP low = makeFilter(FilterOneP::LowPass, 1.0f);
    FilterOneP high = makeFilter(FilterOneP::HighPass, 1.0f);
    const float input[] = {0.5f, 0.75f, -0.25f, -0.25f};
    // Starts at 0 to match a memory at rest. The expected high-pass outputs are then 0.5, 0.25, -1
    // and 0.
    float previous = 0.0f;
    for (float x : input) {
        EXPECT_FLOAT_EQ(low.tick(x), x);
        EXPECT_FLOAT_EQ(high.tick(x), x - previous);
        previous = x;
    }
}

TEST_F(FilterOnePTest, CoefficientAboveOneOvershootsAndStillSettles)
{
    FilterOneP filter;
    filter.setCutoff(10000.0f);
    EXPECT_NEAR(filter.coefficient(), 1.42476f, kTolerance);

    float y = filter.tick(1.0f);
    EXPECT_NEAR(y, 1.42476f, kTolerance);
    float previousError = std::abs(y - 1.0f);
    for (int i = 0; i < 20; ++i) {
        y = filter.tick(1.0f);
        const float error = std::abs(y - 1.0f);
        EXPECT_LT(error, previousError) << "sample " << i + 2;
        previousError = error;
    }
    EXPECT_LT(previousError, 1e-6f);
}

// At every rate a host may choose, the note-start cutoff leaves a filter whose distance to a steady
// input shrinks by at least 3 % a sample: it settles, however often it is started again.
TEST_F(FilterOnePTest, TheNoteStartCutoffIsStableAtEveryRate)
{
    // 31400 Hz lies just past the edge of stability: 6.28319 × 10000 / 31400 = 2.001, and a
    // coefficient above 2 makes the error grow. 32000 Hz gives 1.9635 and needs no limit.
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 24000.0f, 30000.0f, 31400.0f, 32000.0f, 44100.0f,
                       96000.0f, 384000.0f}) {
        FilterOneP filter;
        filter.setSampleRate(rate);
        filter.setCutoff(10000.0f);
        float previousError = 1.0f;
        for (int i = 0; i < 200; ++i) {
            const float error = std::abs(filter.tick(1.0f) - 1.0f);
            // At the limit of 1.97 the error shrinks by |1 - 1.97| = 0.97 a sample. The bound sits
            // slightly above that, and 1e-7 covers rounding once the error is about one float
            // step.
            ASSERT_LE(error, 0.9701f * previousError + 1e-7f) << rate << " Hz, sample " << i;
            previousError = error;
        }
    }
}

TEST_F(FilterOnePTest, SetCutoffFollowsTheFiltersRate)
{
    struct Case {
        float rate, hertz, expected;
    };
    const Case cases[] = {
        {44100.0f, 20.0f, 0.00284952f},  // envelope settle
        {44100.0f, 40.0f, 0.00569903f},  // envelope follower
        {44100.0f, 2100.0f, 0.299200f},  // tone filters at build
        {44100.0f, 10000.0f, 1.42476f},  // fresh-note smoother, not limited
        {88200.0f, 10000.0f, 0.712380f},
        {48000.0f, 20.0f, 0.00261800f},
        {32000.0f, 10000.0f, 1.963497f},  // the lowest common rate below the limit: unchanged
        {22050.0f, 10000.0f, 1.97f},      // 2.8495 would ring ever louder: limited
        {8000.0f, 10000.0f, 1.97f},
        {8000.0f, 2100.0f, 1.649337f},    // tone filters at build, under the limit
    };
    for (const Case& c : cases) {
        FilterOneP filter;
        filter.setSampleRate(c.rate);
        filter.setCutoff(c.hertz);
        EXPECT_NEAR(filter.coefficient(), c.expected, c.expected * 1e-5f) << c.hertz << " Hz at " << c.rate;
    }
}

TEST_F(FilterOnePTest, SetToneMapsTheControlAndKeepsItsLimits)
{
    struct Case {
        float u, expected;
        const char* why;
    };
    // R = 6.28319 × 6500 / 44100 = 0.92609.
    const Case cases[] = {
        {1.0f, 0.953877f, "R × 1.03"},
        {0.0f, 0.0277828f, "R × 0.03"},
        {0.5f, 0.143545f, "R × (0.125 + 0.03)"},
        {-0.5f, 0.02f, "lower limit"},
        {1.0f + 0.894f, 1.0f, "ToneFreq 0, ToneBand 1: tone filter 1 at the upper limit"},
        {1.0f - 0.894f, 0.0288858f, "ToneFreq 0, ToneBand 1: tone filter 4, just above the lower limit"},
        {1.0f - 1.0f - 0.894f, 0.02f, "ToneFreq 1, ToneBand 1: tone filter 4 limited from a negative value"},
        {2.0f, 1.0f, "upper limit"},
        {-3.0f, 0.02f, "far below"},
    };
    for (const Case& c : cases) {
        FilterOneP filter;
        filter.setTone(c.u);
        EXPECT_NEAR(filter.coefficient(), c.expected, kTolerance) << "u = " << c.u << ": " << c.why;
    }
}

TEST_F(FilterOnePTest, SetToneReadsTheRateAtTheCall)
{
    FilterOneP filter;
    filter.setSampleRate(88200.0f);
    filter.setTone(1.0f);
    EXPECT_NEAR(filter.coefficient(), 0.953877f / 2.0f, kTolerance);
    filter.setTone(0.0f);  // R × 0.03 = 0.0139 falls under the lower limit at this rate
    EXPECT_FLOAT_EQ(filter.coefficient(), 0.02f);
    filter.setSampleRate(22050.0f);
    filter.setTone(0.0f);
    EXPECT_NEAR(filter.coefficient(), 0.0277828f * 2.0f, kTolerance);
}

TEST_F(FilterOnePTest, CoefficientsStayFiniteWithoutAUsableRate)
{
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        FilterOneP filter;
        filter.setSampleRate(rate);
        filter.setCutoff(20.0f);
        EXPECT_NEAR(filter.coefficient(), 0.00284952f, 1e-7f) << "rate " << rate;
        filter.setTone(0.0f);
        EXPECT_NEAR(filter.coefficient(), 0.0277828f, kTolerance) << "rate " << rate;
    }
}

TEST_F(FilterOnePTest, SetToneNeverGivesANaNCoefficient)
{
    FilterOneP filter;
    filter.setTone(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(std::isnan(filter.coefficient()));
    EXPECT_GE(filter.coefficient(), 0.02f);
    EXPECT_LE(filter.coefficient(), 1.0f);
}

TEST_F(FilterOnePTest, SubnormalMemoryIsFlushedToPositiveZero)
{
    const float smallestNormal = std::numeric_limits<float>::min();
    for (int mode : {FilterOneP::LowPass, FilterOneP::HighPass}) {
        for (float start : {smallestNormal / 4.0f, -smallestNormal / 4.0f}) {
            FilterOneP filter = makeFilter(mode, 0.5f, start);
            filter.tick(0.0f);
            EXPECT_EQ(filter.state(), 0.0f) << "mode " << mode << ", start " << start;
            EXPECT_FALSE(std::signbit(filter.state())) << "mode " << mode << ", start " << start;
        }
    }

    // A negative zero memory comes out as +0 as well.
    FilterOneP negativeZero = makeFilter(FilterOneP::LowPass, 0.5f, -0.0f);
    negativeZero.tick(-0.0f);
    EXPECT_FALSE(std::signbit(negativeZero.state()));

    // The smallest normal value is kept.
    FilterOneP normal = makeFilter(FilterOneP::LowPass, 0.0f, smallestNormal);
    normal.tick(0.0f);
    EXPECT_EQ(normal.state(), smallestNormal);
}

TEST_F(FilterOnePTest, DecayingMemoryNeverPassesThroughSubnormals)
{
    for (float coefficient : {0.3f, 0.00284952f, 1.42476f}) {
        FilterOneP filter = makeFilter(FilterOneP::LowPass, coefficient, 1.0f);
        bool reachedZero = false;
        for (int i = 0; i < 2'000'000 && !reachedZero; ++i) {
            filter.tick(0.0f);
            ASSERT_NE(std::fpclassify(filter.state()), FP_SUBNORMAL) << "coefficient " << coefficient << ", sample " << i;
            reachedZero = filter.state() == 0.0f;
        }
        EXPECT_TRUE(reachedZero) << "coefficient " << coefficient;
    }
}

TEST_F(FilterOnePTest, RecoversFromANonFiniteInput)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        FilterOneP filter = makeFilter(FilterOneP::LowPass, 0.3f);
        filter.tick(bad);
        EXPECT_EQ(filter.state(), 0.0f);
        EXPECT_NEAR(filter.tick(1.0f), 0.3f, kTolerance);
    }
}

TEST_F(FilterOnePTest, AChainOverAStretchGivesTheFourTicksBitForBit)
{
    // The tone filters' modes and others, through a signal with a NaN, an infinity and subnormal
    // levels, over lengths around the four the lanes need, in place and into another array.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> signal(300);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i))) * (i < 150 ? 1.0f : 1e-39f);
    signal[40] = kNaN;
    signal[90] = kInf;
    const std::array<int, 4> modeSets[] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}};
    for (const auto& modes : modeSets) {
        for (int n : {1, 3, 4, 5, 128, 300}) {
            for (bool inPlace : {false, true}) {
                std::array<FilterOneP, 4> ticked;
                for (int k = 0; k < 4; ++k) {
                    ticked[k] = makeFilter(modes[k], 0.05f + 0.3f * static_cast<float>(k), 0.1f * static_cast<float>(k));
                    ticked[k].setTone(0.2f * static_cast<float>(k));
                }
                std::array<FilterOneP, 4> chained = ticked;
                std::vector<float> expected(static_cast<std::size_t>(n)), got(signal.begin(), signal.begin() + n);
                for (int i = 0; i < n; ++i)
                    expected[i] = ticked[3].tick(ticked[2].tick(ticked[1].tick(ticked[0].tick(signal[i]))));
                std::vector<float> separate(static_cast<std::size_t>(n));
                engine::runChain(chained, got.data(), inPlace ? got.data() : separate.data(), n);
                const std::vector<float>& result = inPlace ? got : separate;
                ASSERT_EQ(std::memcmp(result.data(), expected.data(), expected.size() * sizeof(float)), 0)
                    << "length " << n << (inPlace ? " in place" : "");
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(chained[k].state(), ticked[k].state()) << "filter " << k;
                    const float chainedOutput = chained[k].output(), tickedOutput = ticked[k].output();
                    ASSERT_EQ(std::memcmp(&chainedOutput, &tickedOutput, sizeof(float)), 0) << "filter " << k;
                }
            }
        }
    }
}

// Where the arithmetic flushes (inside a denormal guard, as the plug-in renders) the chain and the
// filter's block form leave the flushes to it: the ticks' values on a clean signal, and a memory an
// infinity reached is cleared at the end of the stretch instead of poisoning the filter.
TEST_F(FilterOnePTest, BlockFormsLeaveTheFlushesToTheArithmeticUnderTheDenormalGuard)
{
    dsp::DenormalGuard guard;
    std::vector<float> signal(256);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i))) * (i < 128 ? 1.0f : 1e-30f);
    std::array<FilterOneP, 4> ticked;
    for (int k = 0; k < 4; ++k)
        ticked[k] = makeFilter(k < 2 ? FilterOneP::LowPass : FilterOneP::HighPass, 0.05f + 0.3f * static_cast<float>(k));
    std::array<FilterOneP, 4> chained = ticked;
    FilterOneP single = ticked[0];
    std::vector<float> chainOut(signal.size()), singleOut = signal;
    engine::runChain(chained, signal.data(), chainOut.data(), 256, guard.flushing());
    single.run(singleOut.data(), 256, guard.flushing());
    FilterOneP first = ticked[0];
    for (std::size_t i = 0; i < signal.size(); ++i) {
        ASSERT_EQ(chainOut[i], ticked[3].tick(ticked[2].tick(ticked[1].tick(ticked[0].tick(signal[i]))))) << i;
        ASSERT_EQ(singleOut[i], first.tick(signal[i])) << i;
    }

    std::vector<float> bad(64, 0.25f);
    bad[10] = std::numeric_limits<float>::infinity();
    engine::runChain(chained, bad.data(), chainOut.data(), 64, guard.flushing());
    single.run(bad.data(), 64, guard.flushing());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(chained[k].state(), 0.0f) << "filter " << k;
    EXPECT_EQ(single.state(), 0.0f);
    std::vector<float> after(64, 0.25f);
    engine::runChain(chained, after.data(), chainOut.data(), 64, guard.flushing());
    EXPECT_TRUE(std::all_of(chainOut.begin(), chainOut.begin() + 64, [](float x) { return std::isfinite(x); }));
}

}  // namespace
