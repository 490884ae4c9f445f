// Low-frequency oscillator: triangle and sine-of-triangle sequences, turns, period and the vibrato set-up.
#include "effects/LFOx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using effects::LFOx;

// About eight float steps at 1.0: room for the rounding of repeated additions and for the small
// gap between std::sin and the oscillator's own sine.
constexpr float kTolerance = 1e-6f;

LFOx makeOscillator(std::int32_t waveform, float increment)
{
    LFOx lfo;
    lfo.setWaveform(waveform);
    lfo.setIncrement(increment);
    return lfo;
}

// Ticks from a turn to the next but one: a whole cycle.
int measuredPeriod(LFOx& lfo, int limit)
{
    int turns = 0;
    int firstTurn = 0;
    bool rising = lfo.rising();
    for (int tick = 0; tick < limit; ++tick) {
        lfo.tick();
        if (lfo.rising() == rising)
            continue;
        rising = lfo.rising();
        if (turns == 0)
            firstTurn = tick;
        else if (turns == 2)
            return tick - firstTurn;
        ++turns;
    }
    return -1;
}

TEST(LFOx, StartsAtMinusOneRisingAndStill)
{
    LFOx lfo;
    EXPECT_EQ(lfo.phase(), -1.0f);
    EXPECT_TRUE(lfo.rising());
    EXPECT_EQ(lfo.increment(), 0.0f);
    EXPECT_EQ(lfo.waveform(), LFOx::kTriangle);
    EXPECT_EQ(lfo.output(), 0.0f);

    // Without an increment it stays where it starts.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(lfo.tick(), -1.0f);
    lfo.setWaveform(LFOx::kSineOfTriangle);
    EXPECT_NEAR(lfo.tick(), std::sin(-1.0f), kTolerance);
}

// The sine the sweep is read from, against the sine in double precision over the whole phase
// range and at its ends: within the float epsilon of the true value, odd, and exact at 0.
TEST(LFOx, SineStaysWithinFloatPrecisionOfTheTrueSine)
{
    // A power of two, so each i / kSteps is an exact float and the sine is measured without any
    // rounding of its argument.
    constexpr int kSteps = 1 << 18;
    double worst = 0.0;
    for (int i = -kSteps; i <= kSteps; ++i) {
        const float x = static_cast<float>(i) / kSteps;
        const double exact = std::sin(static_cast<double>(x));
        const float s = LFOx::sine(x);
        // The error is relative to the true value. The floor of 1e-30 avoids dividing by zero at x
        // = 0, and still makes any result there other than 0 count as a huge error.
        worst = std::max(worst, std::fabs(s - exact) / std::max(std::fabs(exact), 1e-30));
        ASSERT_EQ(LFOx::sine(-x), -s) << "x " << x;
    }
    // Points the even grid steps over, the smallest normal float and the last float below 1, with
    // the end of the range itself.
    for (float x : {std::numeric_limits<float>::min(), std::nextafter(1.0f, 0.0f), 1.0f})
        worst = std::max(worst, std::fabs(LFOx::sine(x) - std::sin(static_cast<double>(x))) / std::sin(static_cast<double>(x)));
    EXPECT_LE(worst, std::numeric_limits<float>::epsilon());
    EXPECT_EQ(LFOx::sine(0.0f), 0.0f);
}

TEST(LFOx, SequencesRepeatTheValueAtEachTurn)
{
    struct Case {
        const char* name;
        std::int32_t waveform;
        float increment;
        std::vector<float> expected;
    };
    const float s = std::sin(0.5f);
    const std::vector<Case> cases = {
        {"triangle 0.5", LFOx::kTriangle, 0.5f,
         {-0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, -0.5f}},
        {"sine 0.5", LFOx::kSineOfTriangle, 0.5f, {-s, 0.0f, s, s, 0.0f, -s, -s, 0.0f, s, s}},
        {"triangle 0.25", LFOx::kTriangle, 0.25f,
         {-0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 0.5f, 0.25f, 0.0f, -0.25f, -0.5f,
          -0.75f, -0.75f, -0.5f}},
        // A step of 2 or more can never leave -1: it turns on the spot.
        {"triangle 2", LFOx::kTriangle, 2.0f, {-1.0f, -1.0f, -1.0f}},
        // Codes other than the sine play the triangle.
        {"unknown code 1", 1, 0.5f, {-0.5f, 0.0f, 0.5f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LFOx lfo = makeOscillator(c.waveform, c.increment);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const float value = lfo.tick();
            EXPECT_NEAR(value, c.expected[i], kTolerance) << "tick " << i;
            EXPECT_EQ(value, lfo.output());
        }
    }
}

TEST(LFOx, DirectionFlipsAtTheTurnsAndThePhaseNeverReachesOne)
{
    LFOx lfo = makeOscillator(LFOx::kTriangle, 0.5f);
    const bool risingAfter[] = {true, true, true, false, false, false, true, true, true, false};
    for (bool expected : risingAfter) {
        lfo.tick();
        ASSERT_EQ(lfo.rising(), expected);
    }

    struct Case {
        std::int32_t waveform;
        float increment;
        float bound;
    };
    for (const Case c : {Case{LFOx::kTriangle, 0.0137f, 1.0f}, Case{LFOx::kTriangle, 0.3f, 1.0f},
                         Case{LFOx::kSineOfTriangle, 0.0137f, 0.84148f},
                         Case{LFOx::kSineOfTriangle, 0.7f, 0.84148f}}) {
        LFOx wave = makeOscillator(c.waveform, c.increment);
        for (int i = 0; i < 20000; ++i) {
            const float value = wave.tick();
            ASSERT_GT(wave.phase(), -1.0f) << "increment " << c.increment << ", tick " << i;
            ASSERT_LT(wave.phase(), 1.0f) << "increment " << c.increment << ", tick " << i;
            ASSERT_LT(std::fabs(value), c.bound) << "increment " << c.increment << ", tick " << i;
        }
    }
}

TEST(LFOx, ACycleTakesAboutFourOverTheIncrementTicks)
{
    // The last increment is 5 Hz at 44100 Hz: 0.2 s is 8820 ticks, and 4 / 8820 is about 0.00045.
    for (const float increment : {0.5f, 0.25f, 0.1f, 0.01f, 0.001f, 4.0f / (0.2f * 44100.0f)}) {
        for (const std::int32_t waveform : {LFOx::kTriangle, LFOx::kSineOfTriangle}) {
            LFOx lfo = makeOscillator(waveform, increment);
            const float expected = 4.0f / increment;
            // The third turn comes after about one and a half cycles, so four cycles leave ample
            // room; the extra 10 serves the shortest periods.
            const int period = measuredPeriod(lfo, static_cast<int>(4 * expected) + 10);
            // The phase turns before it reaches either end, so a cycle can be up to two ticks
            // shorter than 4 / increment: at 0.5 it is 6 instead of 8, at 0.25 it is 14 instead of
            // 16.
            EXPECT_NEAR(period, expected, 2.0f) << "increment " << increment << ", waveform " << waveform;
        }
    }
}

TEST(LFOx, FrequencyFollowsItsSampleRate)
{
    struct Case {
        float rate;
        float hz;
    };
    for (const Case c : {Case{44100.0f, 5.0f}, Case{48000.0f, 5.0f}, Case{96000.0f, 0.25f}, Case{22050.0f, 10.0f}}) {
        LFOx lfo;
        lfo.setSampleRate(c.rate);
        lfo.setFrequency(c.hz);
        EXPECT_NEAR(lfo.increment(), 4.0f * c.hz / c.rate, 1e-9f) << c.rate << " Hz, " << c.hz;
        // A float phase rounds each tiny step, so slow rates drift by a few tenths of a percent.
        const float expected = c.rate / c.hz;
        const int period = measuredPeriod(lfo, static_cast<int>(4 * expected));
        EXPECT_NEAR(period, expected, std::max(2.0f, 0.003f * expected)) << c.rate << " Hz, " << c.hz;
    }
}

TEST(LFOx, TheVibratoRunsAtFiveHertzFromTheStartAndAtTenTimesPitchEnvTime)
{
    const float rate = LFOx().sampleRate();
    ASSERT_EQ(rate, 44100.0f);

    // As the engine builds it: triangle, from -1 rising, 5 Hz.
    LFOx vibrato;
    vibrato.setWaveform(LFOx::kTriangle);
    vibrato.restart();
    vibrato.setFrequency(5.0f);
    EXPECT_NEAR(vibrato.increment(), 4.0f / (0.2f * rate), 1e-9f);
    EXPECT_NEAR(vibrato.tick(), -1.0f + vibrato.increment(), kTolerance);
    EXPECT_TRUE(vibrato.rising());

    // The parameter sets 10·v Hz; v = 0 holds the oscillator where it is.
    for (const float v : {0.0f, 0.05f, 0.3f, 1.0f}) {
        LFOx lfo;
        lfo.setFrequency(10.0f * v);
        const float expected = v > 0.0f ? 4.0f / (rate / (10.0f * v)) : 0.0f;
        EXPECT_NEAR(lfo.increment(), expected, 1e-9f) << "v " << v;
    }
}

TEST(LFOx, RestartGoesBackToTheStartOfACycle)
{
    LFOx lfo = makeOscillator(LFOx::kTriangle, 0.5f);
    for (int i = 0; i < 4; ++i)
        lfo.tick();
    ASSERT_FALSE(lfo.rising());
    lfo.restart();
    EXPECT_EQ(lfo.phase(), -1.0f);
    EXPECT_TRUE(lfo.rising());
    EXPECT_EQ(lfo.output(), 0.0f);
    EXPECT_EQ(lfo.increment(), 0.5f);
    EXPECT_EQ(lfo.tick(), -0.5f);
}

TEST(LFOx, UnusableSettingsStopTheOscillatorInsteadOfRunningAway)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

    for (const float hz : {0.0f, -5.0f, kNaN, kInf, -kInf}) {
        LFOx lfo;
        lfo.setIncrement(0.1f);
        lfo.setFrequency(hz);
        EXPECT_EQ(lfo.increment(), 0.0f) << hz;
    }
    // A rate that is no positive finite number is taken as the default rate.
    for (const float rate : {0.0f, -44100.0f, kNaN, kInf}) {
        LFOx lfo;
        lfo.setSampleRate(rate);
        lfo.setFrequency(5.0f);
        EXPECT_EQ(lfo.increment(), 4.0f * 5.0f / 44100.0f) << rate;
    }

    // Written directly by an owner, such increments still leave the output bounded and finite.
    for (const float increment : {-0.1f, -3.0f, kNaN, kInf, -kInf, std::numeric_limits<float>::max()}) {
        for (const std::int32_t waveform : {LFOx::kTriangle, LFOx::kSineOfTriangle}) {
            LFOx lfo = makeOscillator(waveform, increment);
            for (int i = 0; i < 100; ++i) {
                const float value = lfo.tick();
                ASSERT_TRUE(std::isfinite(value)) << increment;
                ASSERT_LE(std::fabs(value), 1.0f) << increment;
                ASSERT_GE(lfo.phase(), -1.0f) << increment;
                ASSERT_LE(lfo.phase(), 1.0f) << increment;
            }
        }
    }
}

TEST(LFOx, StepsInOneCallAreTheTicksBitForBit)
{
    // Through turns and the restart after unusable increments, in calls of several lengths.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (const float increment : {4.0f * 5.0f / 44100.0f, 0.3f, 1.5f, 2.5f, -0.1f, kNaN}) {
        for (const std::int32_t waveform : {LFOx::kTriangle, LFOx::kSineOfTriangle}) {
            for (const int chunk : {1, 7, 300}) {
                LFOx ticked = makeOscillator(waveform, increment), stepped = ticked;
                std::vector<float> expected(3000), got(3000);
                for (float& v : expected)
                    v = ticked.tick();
                for (int at = 0; at < 3000; at += chunk)
                    stepped.tick(got.data() + at, std::min(chunk, 3000 - at));
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << increment << " " << waveform << " " << chunk;
                ASSERT_EQ(stepped.phase(), ticked.phase());
                ASSERT_EQ(stepped.rising(), ticked.rising());
                ASSERT_EQ(stepped.output(), ticked.output());
                stepped.tick(nullptr, 100);  // values not wanted: the state still moves
                for (int i = 0; i < 100; ++i)
                    ticked.tick();
                ASSERT_EQ(stepped.phase(), ticked.phase());
            }
        }
    }
}

// A silence skips the values but must leave the phase exactly where stepping leaves it, whatever
// the increment: ones whose rounding alternates (halfway between two spacings of a binade), ones
// under half a spacing, tiny, subnormal and zero ones, over many turns and through zero.
TEST(LFOx, ASilenceLeavesThePhaseWhereTheTicksDo)
{
    for (const float increment : {4.0f * 5.0f / 44100.0f, 4.0f * 0.1f / 384000.0f, 4.0f * 20.0f / 8000.0f, 0x1.8p-25f,
                                  0x1.000003p-11f, 0x1p-30f, 3e-9f, 1e-30f, 1e-40f, 0.0f, 0.999f}) {
        LFOx ticked = makeOscillator(LFOx::kSineOfTriangle, increment), skipped = ticked;
        for (int block = 0; block < 400; ++block) {
            // Lengths of silences between events; now and then one of several cycles.
            const int n = block % 50 == 49 ? 40000 + block : 1 + (block * 37) % 600;
            for (int i = 0; i < n; ++i)
                ticked.tick();
            skipped.tick();
            skipped.tick(nullptr, n - 1);
            const float a = ticked.phase(), b = skipped.phase();
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << increment << " after block " << block << ": " << a << " " << b;
            ASSERT_EQ(skipped.rising(), ticked.rising());
            ASSERT_EQ(skipped.output(), ticked.output());
        }
    }
}

}  // namespace
