// Flanger: line sizes, depth law, delay updates, comb mode, feedback, silence counting, rate changes and bad input.
#include "effects/Flanger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using effects::Flanger;
using effects::LFOx;

constexpr float kTolerance = 1e-5f;
constexpr float kSineOfOne = 0.84147098f;  // the oscillator's largest value, sin(1)

// One tick: a frame of process with the input x, its lines' outputs as they leave it.
Flanger::Output tick(Flanger& flanger, float x, bool combMode)
{
    float left = x, right = 0.0f;
    flanger.process(&left, &right, 1, combMode, 1.0f);
    return {flanger.outA(), flanger.outB()};
}

// Every flanger is made at the default rate, 44100 Hz, unless a test gives it another.
class FlangerTest : public ::testing::Test {};

// Zeros until every start cell has gone through both lines, and the long line has been read at
// its comb length, while staying well short of a second (the flanger must not fall quiet).
void settle(Flanger& flanger, bool combMode)
{
    for (int n = 0; n < 20000; ++n)
        tick(flanger, 0.0f, combMode);
}

float sweepHz(const Flanger& flanger) { return flanger.oscillator().increment() * flanger.lineRate() / 4.0f; }

TEST_F(FlangerTest, NewFlangerStandsReadyWithTheConstructionValues)
{
    Flanger flanger;
    EXPECT_FLOAT_EQ(flanger.depth(), 0.3f);
    EXPECT_EQ(flanger.feedback(), 0.0f);
    EXPECT_EQ(flanger.outA(), 0.0f);
    EXPECT_EQ(flanger.outB(), 0.0f);
    EXPECT_EQ(flanger.sweep(), 0.0f);
    EXPECT_EQ(flanger.silenceCount, 0);
    EXPECT_FALSE(flanger.isQuiet());
    EXPECT_EQ(flanger.oscillator().waveform(), LFOx::kSineOfTriangle);
    EXPECT_EQ(flanger.oscillator().increment(), 0.0f);
    EXPECT_EQ(flanger.oscillator().phase(), -1.0f);
    EXPECT_NEAR(flanger.lineA().delay(), 1.0, 1e-9);
    EXPECT_NEAR(flanger.lineB().delay(), 1.0, 1e-9);
    // Room for one second at the highest rate, whatever the start length.
    EXPECT_EQ(flanger.lineA().capacity(), 192001);
    EXPECT_EQ(flanger.lineB().capacity(), 192001);
}

struct SizeCase {
    const char* name;
    float rate;
    std::int32_t cellsA;
    std::int32_t cellsB;
    std::int32_t rateInt;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

class FlangerSizes : public FlangerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FlangerSizes, ConstructionSizesTheLinesForTheRate)
{
    const SizeCase& c = GetParam();
    Flanger flanger(c.rate);
    EXPECT_EQ(flanger.lineA().length(), c.cellsA);
    EXPECT_EQ(flanger.lineB().length(), c.cellsB);
    EXPECT_EQ(flanger.rateInt(), c.rateInt);
    EXPECT_FLOAT_EQ(flanger.silenceLimit(), static_cast<float>(c.rateInt - 1));
}

// 100 + trunc(0.00608 × rate) and 100 + trunc(0.0266 × rate) samples of delay, plus one cell;
// a rate that is not a positive number counts as 44100.
INSTANTIATE_TEST_SUITE_P(Rates, FlangerSizes,
                         ::testing::Values(SizeCase{"r44100", 44100.0f, 369, 1274, 44100},
                                           SizeCase{"r48000", 48000.0f, 392, 1377, 48000},
                                           SizeCase{"r22050", 22050.0f, 235, 687, 22050},
                                           SizeCase{"r96000", 96000.0f, 684, 2654, 96000},
                                           SizeCase{"r44100_5", 44100.5f, 369, 1274, 44100},
                                           SizeCase{"zero", 0.0f, 369, 1274, 44100},
                                           SizeCase{"negative", -48000.0f, 369, 1274, 44100},
                                           SizeCase{"nan", std::numeric_limits<float>::quiet_NaN(), 369, 1274, 44100},
                                           SizeCase{"infinite", std::numeric_limits<float>::infinity(), 369, 1274,
                                                    44100}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct DepthCase {
    const char* name;
    float value;
    float depth;
    float feedback;
    float hz;  // sweep frequency
};

std::ostream& operator<<(std::ostream& os, const DepthCase& c) { return os << c.name; }

class FlangerDepth : public FlangerTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(FlangerDepth, DepthSetsSweepFeedbackAndRate)
{
    const DepthCase& c = GetParam();
    Flanger flanger;
    flanger.setDepth(c.value);
    EXPECT_NEAR(flanger.depth(), c.depth, kTolerance);
    EXPECT_NEAR(flanger.feedback(), c.feedback, kTolerance);
    EXPECT_NEAR(sweepHz(flanger), c.hz, 1e-6f);
    // Without a rate change the lines keep their construction sizes.
    tick(flanger, 0.5f, false);
    EXPECT_EQ(flanger.lineA().length(), 369);
    EXPECT_EQ(flanger.lineB().length(), 1274);
}

// Values outside 0 … 1 are limited to it, so the feedback stays below 0.51 and the line stable.
INSTANTIATE_TEST_SUITE_P(Values, FlangerDepth,
                         ::testing::Values(DepthCase{"zero", 0.0f, 0.5f, 0.3095f, 0.25f},
                                           DepthCase{"half", 0.5f, 0.7f, 0.4095f, 0.4f / 1.8f},
                                           DepthCase{"one", 1.0f, 0.9f, 0.5095f, 0.2f},
                                           DepthCase{"below_range", -2.0f, 0.5f, 0.3095f, 0.25f},
                                           DepthCase{"above_range", 7.0f, 0.9f, 0.5095f, 0.2f},
                                           DepthCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.3095f,
                                                     0.25f},
                                           DepthCase{"infinite", std::numeric_limits<float>::infinity(), 0.9f,
                                                     0.5095f, 0.2f}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FlangerTest, DepthZeroStepsTheOscillatorByOneOverTheRate)
{
    Flanger flanger;
    flanger.setDepth(0.0f);
    EXPECT_NEAR(flanger.oscillator().increment(), 1.0f / 44100.0f, 1e-6f / 44100.0f);
    flanger.setDepth(1.0f);
    EXPECT_NEAR(flanger.oscillator().increment(), 0.8f / 44100.0f, 1e-6f / 44100.0f);
}

TEST_F(FlangerTest, OscillatorStandsUntilTheFirstSetDepth)
{
    Flanger flanger;
    for (int n = 0; n < 100; ++n)
        tick(flanger, 0.5f, false);
    EXPECT_EQ(flanger.oscillator().phase(), -1.0f);
    EXPECT_NEAR(flanger.sweep(), 1.0f - 0.3f * kSineOfOne, kTolerance);
}

// The read positions move only on every third tick, to b × 0.0032 × rateInt and
// b × 0.014 × rateInt for the sweep value b of that tick; in between they hold.
TEST_F(FlangerTest, DelayTimesFollowTheSweepEveryThirdTick)
{
    Flanger flanger;
    flanger.setDepth(1.0f);
    double delayA = 1.0;
    double delayB = 1.0;
    for (int n = 1; n <= 3000; ++n) {
        tick(flanger, 0.25f, false);
        if (n % 3 == 0) {
            delayA = flanger.sweep() * 0.0032 * 44100.0;
            delayB = flanger.sweep() * 0.014 * 44100.0;
        }
        ASSERT_NEAR(flanger.lineA().delay(), delayA, 1e-3) << "tick " << n;
        ASSERT_NEAR(flanger.lineB().delay(), delayB, 1e-3) << "tick " << n;
    }
    EXPECT_GT(delayA, 1.0);  // the sweep did move the lines
}

class FlangerSweepRange : public FlangerTest, public ::testing::WithParamInterface<float> {};

// Over a whole cycle (a little over 4 s at 0.25 Hz) the sweep covers 1 ± sin(1) × depth and no more.
TEST_P(FlangerSweepRange, SweepStaysWithinOnePlusOrMinusSinOneTimesDepth)
{
    Flanger flanger;
    flanger.setDepth(GetParam());
    const float reach = kSineOfOne * flanger.depth();
    float lowest = 2.0f;
    float highest = 0.0f;
    for (int n = 0; n < 5 * 44100; ++n) {
        const auto out = tick(flanger, 0.25f, false);
        ASSERT_TRUE(std::isfinite(out.outA) && std::isfinite(out.outB));
        lowest = std::min(lowest, flanger.sweep());
        highest = std::max(highest, flanger.sweep());
    }
    EXPECT_GE(lowest, 1.0f - reach - kTolerance);
    EXPECT_LE(highest, 1.0f + reach + kTolerance);
    EXPECT_NEAR(lowest, 1.0f - reach, 1e-3f);
    EXPECT_NEAR(highest, 1.0f + reach, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Depths, FlangerSweepRange, ::testing::Values(0.0f, 0.5f, 1.0f));

TEST_F(FlangerTest, CombModeHoldsBothDelaysAndTheOscillatorPhase)
{
    Flanger flanger;
    flanger.setDepth(0.5f);
    for (int n = 0; n < 1000; ++n)
        tick(flanger, 0.25f, false);
    const float phase = flanger.oscillator().phase();
    const bool rising = flanger.oscillator().rising();

    for (int n = 0; n < 3000; ++n)
        tick(flanger, 0.25f, true);
    EXPECT_EQ(flanger.oscillator().phase(), phase);
    EXPECT_EQ(flanger.oscillator().rising(), rising);
    EXPECT_FLOAT_EQ(flanger.sweep(), 2.0f);
    EXPECT_NEAR(flanger.lineA().delay(), 282.24, 1e-3);
    EXPECT_NEAR(flanger.lineB().delay(), 1234.8, 1e-3);

    // Leaving comb mode, the sweep goes on from where it stood.
    tick(flanger, 0.25f, false);
    EXPECT_NE(flanger.oscillator().phase(), phase);
    EXPECT_NEAR(flanger.oscillator().phase(), phase + (rising ? 1.0f : -1.0f) * flanger.oscillator().increment(),
                1e-6f);
}

// An impulse through the comb: each line answers with the two cells around its delay, weighted
// by the fraction, and nothing at once (the flanger gives no dry signal; the caller mixes it).
TEST_F(FlangerTest, CombModeEchoesAnImpulseAtTheCombLengths)
{
    Flanger flanger;  // no feedback before the first setDepth: one echo only
    settle(flanger, true);
    std::vector<Flanger::Output> out;
    out.push_back(tick(flanger, 1.0f, true));
    for (int n = 1; n < 2600; ++n)
        out.push_back(tick(flanger, 0.0f, true));

    // 282.24 samples: 0.76 at 282, 0.24 at 283. 1234.8 samples: 0.2 at 1234, 0.8 at 1235.
    for (int n = 0; n < static_cast<int>(out.size()); ++n) {
        const float a = n == 282 ? 0.76f : n == 283 ? 0.24f : 0.0f;
        const float b = n == 1234 ? 0.2f : n == 1235 ? 0.8f : 0.0f;
        ASSERT_NEAR(out[static_cast<std::size_t>(n)].outA, a, 1e-4f) << "tick " << n;
        ASSERT_NEAR(out[static_cast<std::size_t>(n)].outB, b, 1e-4f) << "tick " << n;
    }
}

// With feedback each line's output goes back in at the next tick: the second echo is the first
// one through the line again, one sample later than the delay alone, times the feedback.
TEST_F(FlangerTest, FeedbackRepeatsTheEchoScaledByTheFeedback)
{
    Flanger flanger;
    flanger.setDepth(1.0f);
    const float fb = flanger.feedback();
    settle(flanger, true);
    std::vector<float> outA;
    outA.push_back(tick(flanger, 1.0f, true).outA);
    for (int n = 1; n < 900; ++n)
        outA.push_back(tick(flanger, 0.0f, true).outA);

    // First echo (0.76, 0.24) at 282; back in at 283, it comes out again over 565 … 567, and
    // a third time from 848 on.
    const float w0 = 0.76f;
    const float w1 = 0.24f;
    EXPECT_NEAR(outA[282], w0, 1e-4f);
    EXPECT_NEAR(outA[283], w1, 1e-4f);
    EXPECT_NEAR(outA[564], 0.0f, 1e-4f);
    EXPECT_NEAR(outA[565], fb * w0 * w0, 1e-4f);
    EXPECT_NEAR(outA[566], fb * 2.0f * w0 * w1, 1e-4f);
    EXPECT_NEAR(outA[567], fb * w1 * w1, 1e-4f);
    EXPECT_NEAR(outA[848], fb * fb * w0 * w0 * w0, 1e-4f);
    EXPECT_NEAR(outA[400], 0.0f, 1e-4f);
}

struct RateCase {
    const char* name;
    float rate;
    std::int32_t cells;  // each line after the change
    double combA;
    double combB;
};

std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.name; }

class FlangerRateChange : public FlangerTest, public ::testing::WithParamInterface<RateCase> {};

// A new host rate makes both lines one second long (within the memory from construction), and
// every later delay is worked out for it; reads stay within the lines through both modes.
TEST_P(FlangerRateChange, SetDepthAdoptsTheNewRate)
{
    const RateCase& c = GetParam();
    Flanger flanger;
    flanger.setDepth(0.5f);
    for (int n = 0; n < 5000; ++n)
        tick(flanger, 0.3f * std::sin(0.05f * static_cast<float>(n)) + 0.05f, false);

    flanger.setSampleRate(c.rate);
    flanger.setDepth(1.0f);
    EXPECT_EQ(flanger.rateInt(), static_cast<std::int32_t>(c.rate));
    EXPECT_FLOAT_EQ(flanger.silenceLimit(), static_cast<float>(flanger.rateInt() - 1));
    EXPECT_NEAR(sweepHz(flanger), 0.2f, 1e-6f);

    for (const bool comb : {false, true}) {
        for (int n = 0; n < 40000; ++n) {
            const auto out = tick(flanger, 0.3f * std::sin(0.05f * static_cast<float>(n)) + 0.05f, comb);
            // Input within ±0.35 and feedback below 0.51: a stable line stays well within ±1.
            ASSERT_TRUE(std::fabs(out.outA) < 1.0f && std::fabs(out.outB) < 1.0f) << "tick " << n;
        }
        EXPECT_EQ(flanger.lineA().length(), c.cells);
        EXPECT_EQ(flanger.lineB().length(), c.cells);
        EXPECT_LT(flanger.lineA().delay(), flanger.lineA().length());
        EXPECT_LT(flanger.lineB().delay(), flanger.lineB().length());
    }
    EXPECT_NEAR(flanger.lineA().delay(), c.combA, 1e-2);
    EXPECT_NEAR(flanger.lineB().delay(), c.combB, 1e-2);
}

// Above 192 kHz the lines keep 192001 cells, which still hold the longest delay asked of them.
INSTANTIATE_TEST_SUITE_P(Rates, FlangerRateChange,
                         ::testing::Values(RateCase{"r8000", 8000.0f, 8001, 51.2, 224.0},
                                           RateCase{"r48000", 48000.0f, 48001, 307.2, 1344.0},
                                           RateCase{"r96000", 96000.0f, 96001, 614.4, 2688.0},
                                           RateCase{"r192000", 192000.0f, 192001, 1228.8, 5376.0},
                                           RateCase{"r384000", 384000.0f, 192001, 2457.6, 10752.0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FlangerTest, ReturningToTheStartRateStillGivesOneSecondLines)
{
    Flanger flanger;
    flanger.setSampleRate(96000.0f);
    flanger.setDepth(0.5f);
    flanger.setSampleRate(44100.0f);
    flanger.setDepth(0.5f);
    tick(flanger, 0.5f, false);
    EXPECT_EQ(flanger.lineA().length(), 44101);
    EXPECT_EQ(flanger.lineB().length(), 44101);
}

TEST_F(FlangerTest, AnUnusableRateIsNotAdopted)
{
    Flanger flanger;
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        flanger.setSampleRate(bad);
        flanger.setDepth(0.5f);
        tick(flanger, 0.5f, false);
        EXPECT_EQ(flanger.rateInt(), 44100);
        EXPECT_EQ(flanger.lineA().length(), 369);  // still the construction size: no resize
    }
}

// A rate below 1 leaves one-cell lines and a silence limit of −1: the flanger is quiet at once.
TEST_F(FlangerTest, RateBelowOneGivesOneCellLinesAndSilence)
{
    Flanger flanger;
    flanger.setSampleRate(0.5f);
    flanger.setDepth(0.5f);
    for (int n = 0; n < 10; ++n) {
        const auto out = tick(flanger, 0.5f, n % 2 == 0);
        EXPECT_EQ(out.outA, 0.0f);
        EXPECT_EQ(out.outB, 0.0f);
    }
    EXPECT_TRUE(flanger.isQuiet());
}

class FlangerSilence : public FlangerTest, public ::testing::WithParamInterface<bool> {};

// From a fresh flanger the lines give only their start cells (0.001, not above it) and their
// feedback: with zeros in, the count rises by one a tick and passes the limit after rateInt ticks.
TEST_P(FlangerSilence, QuietAfterRateIntTicksWithoutSignal)
{
    const bool comb = GetParam();
    Flanger flanger;
    flanger.setDepth(0.5f);
    const std::int32_t rateInt = flanger.rateInt();
    for (std::int32_t n = 1; n < rateInt; ++n) {
        tick(flanger, 0.0f, comb);
        ASSERT_EQ(flanger.silenceCount, n);
    }
    EXPECT_FALSE(flanger.isQuiet());  // rateInt − 1 quiet ticks: count at the limit, not above
    tick(flanger, 0.0f, comb);
    EXPECT_TRUE(flanger.isQuiet());

    // Quiet: (0, 0), the feedback memory cleared, and nothing moves.
    const float phase = flanger.oscillator().phase();
    const double delayA = flanger.lineA().delay();
    const double delayB = flanger.lineB().delay();
    for (int n = 0; n < 1000; ++n) {
        const auto out = tick(flanger, n % 2 == 0 ? 0.0f : -0.5f, comb);  // nothing at or below 0 wakes it
        ASSERT_EQ(out.outA, 0.0f);
        ASSERT_EQ(out.outB, 0.0f);
    }
    EXPECT_EQ(flanger.outA(), 0.0f);
    EXPECT_EQ(flanger.outB(), 0.0f);
    EXPECT_EQ(flanger.oscillator().phase(), phase);
    EXPECT_EQ(flanger.lineA().delay(), delayA);
    EXPECT_EQ(flanger.lineB().delay(), delayB);
    EXPECT_EQ(flanger.silenceCount, rateInt);

    // The next input above 0 brings it back.
    tick(flanger, 0.25f, comb);
    EXPECT_FALSE(flanger.isQuiet());
    EXPECT_EQ(flanger.silenceCount, 1);
    if (!comb) {
        EXPECT_NE(flanger.oscillator().phase(), phase);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FlangerSilence, ::testing::Values(false, true),
                         [](const auto& testInfo) { return std::string(testInfo.param ? "comb" : "sweep"); });

// Only input above 0 and short-line output above 0.001 count as signal: a steady negative input
// lets the flanger fall quiet like silence does, and the (negative) feedback memory is cleared
// with the outputs, so that waking starts from a clean feedback path.
TEST_F(FlangerTest, ASteadyNegativeInputCountsAsQuiet)
{
    Flanger flanger;
    flanger.setDepth(0.5f);
    const std::int32_t rateInt = flanger.rateInt();
    for (std::int32_t n = 0; n < rateInt; ++n)
        tick(flanger, -0.5f, false);
    EXPECT_TRUE(flanger.isQuiet());
    EXPECT_LT(flanger.outA(), -0.5f);  // the negative echo, fed back
    EXPECT_LT(flanger.outB(), -0.5f);

    const auto out = tick(flanger, -0.5f, false);
    EXPECT_EQ(out.outA, 0.0f);
    EXPECT_EQ(out.outB, 0.0f);
    EXPECT_EQ(flanger.outA(), 0.0f);
    EXPECT_EQ(flanger.outB(), 0.0f);
}

// The note start wakes the flanger by setting the count to 0: it then counts again from there.
TEST_F(FlangerTest, ResettingTheCountWakesTheFlanger)
{
    Flanger flanger;
    flanger.setDepth(1.0f);
    for (int n = 0; n < 2 * 44100 && !flanger.isQuiet(); ++n)
        tick(flanger, 0.0f, false);
    ASSERT_TRUE(flanger.isQuiet());

    flanger.silenceCount = 0;
    for (int n = 1; n < 44100; ++n) {
        tick(flanger, 0.0f, false);
        ASSERT_FALSE(flanger.isQuiet()) << "tick " << n;
    }
    tick(flanger, 0.0f, false);
    EXPECT_TRUE(flanger.isQuiet());
}

// A short-line output above 0.001 is signal even when the input is 0: the tick after it finds
// the count at 0.
TEST_F(FlangerTest, AnEchoAboveTheThresholdHoldsTheCountAtZero)
{
    Flanger flanger;
    flanger.setDepth(1.0f);
    settle(flanger, true);
    tick(flanger, 1.0f, true);
    EXPECT_EQ(flanger.silenceCount, 1);  // the input woke it; the previous output was silent
    for (int n = 1; n <= 282; ++n)
        tick(flanger, 0.0f, true);
    EXPECT_EQ(flanger.silenceCount, 283);
    EXPECT_GT(flanger.outA(), 0.001f);  // the first echo
    tick(flanger, 0.0f, true);
    EXPECT_EQ(flanger.silenceCount, 0);
    tick(flanger, 0.0f, true);
    EXPECT_EQ(flanger.silenceCount, 0);
    tick(flanger, 0.0f, true);
    EXPECT_EQ(flanger.silenceCount, 1);  // the echo has passed
}

// The decaying feedback tail is flushed to 0 instead of running through the subnormals.
TEST_F(FlangerTest, OutputsAreNeverSubnormal)
{
    for (const float impulse : {1.0e-30f, 1.0e-40f, -1.0e-30f}) {
        Flanger flanger;
        flanger.setDepth(1.0f);
        bool sawZero = false;
        for (int n = 0; n < 30000; ++n) {
            const float x = n == 0 ? impulse : 0.0f;
            const auto out = tick(flanger, x, n % 5000 < 2500);
            ASSERT_NE(std::fpclassify(out.outA), FP_SUBNORMAL) << "tick " << n;
            ASSERT_NE(std::fpclassify(out.outB), FP_SUBNORMAL) << "tick " << n;
            ASSERT_FALSE(std::signbit(out.outA) && out.outA == 0.0f);
            sawZero = sawZero || (n > 1000 && out.outA == 0.0f);
        }
        EXPECT_TRUE(sawZero);
    }
}

// A NaN or an infinity in the input never reaches the line memory: the outputs stay finite and
// the flanger goes on answering the input that follows.
TEST_F(FlangerTest, NonFiniteInputDoesNotPoisonTheFeedback)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        Flanger flanger;
        flanger.setDepth(1.0f);
        settle(flanger, true);
        tick(flanger, bad, true);
        for (int n = 0; n < 3000; ++n) {
            const auto out = tick(flanger, 0.0f, true);
            ASSERT_TRUE(std::isfinite(out.outA) && std::isfinite(out.outB)) << "tick " << n;
            // Not even the lines' own, unflushed outputs see it: it never entered their cells.
            ASSERT_TRUE(std::isfinite(flanger.lineA().output()) && std::isfinite(flanger.lineB().output()))
                << "tick " << n;
        }
        // Then an impulse is echoed as from a clean line.
        tick(flanger, 1.0f, true);
        float echo = 0.0f;
        for (int n = 1; n <= 282; ++n)
            echo = tick(flanger, 0.0f, true).outA;
        EXPECT_NEAR(echo, 0.76f, 1e-3f);
    }
}

}  // namespace
