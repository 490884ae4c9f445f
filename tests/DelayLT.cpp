// Interpolating delay line: start cells, clamping, fractional reads and resizing.
#include "effects/DelayL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using effects::DelayL;

constexpr float kTolerance = 1e-6f;
constexpr float kStart = DelayL::kStartValue;

// Distinct, non-repeating inputs, so that a value identifies the tick it was given at.
float rampValue(int n) { return 0.01f * static_cast<float>(n % 97) - 0.4f + 0.0001f * static_cast<float>(n % 7); }

// Feeds a line and remembers every input, so that a test can ask what came k ticks ago.
class Recorder {
public:
    explicit Recorder(DelayL& line) : line_(line) {}

    float feed(float x)
    {
        inputs_.push_back(x);
        return line_.tick(x);
    }
    float feedRamp() { return feed(rampValue(static_cast<int>(inputs_.size()) + 1000)); }
    // The input given k ticks before the latest one (k = 0 is the latest).
    float ago(int k) const { return inputs_[inputs_.size() - 1 - static_cast<std::size_t>(k)]; }

private:
    DelayL& line_;
    std::vector<float> inputs_;
};

// What a linear interpolation d samples back must give, written from the definition rather
// than from the line's index arithmetic: inputs floor(d) and floor(d) + 1 ticks back, weighted
// by how near d is to each.
float interpolated(const Recorder& r, double d)
{
    const int whole = static_cast<int>(std::floor(d));
    const auto part = static_cast<float>(d - whole);
    return r.ago(whole) * (1.0f - part) + (part > 0.0f ? r.ago(whole + 1) * part : 0.0f);
}

TEST(DelayL, NewLineGivesTheStartValueThenTheInputOfTheTickBefore)
{
    DelayL line(368);
    EXPECT_EQ(line.length(), 369);
    EXPECT_NEAR(line.delay(), 1.0, 1e-9);
    EXPECT_EQ(line.output(), 0.0f);

    const std::vector<float> inputs{0.5f, -0.25f, 0.75f, 0.0f, -1.0f, 0.125f};
    float previous = kStart;
    for (float x : inputs) {
        EXPECT_FLOAT_EQ(line.tick(x), previous);
        EXPECT_FLOAT_EQ(line.output(), previous);
        previous = x;
    }
}

// Every cell reads 0.001 until it is written: the longest delay gives length − 1 start values,
// then the first input.
TEST(DelayL, EveryUnwrittenCellReadsTheStartValue)
{
    DelayL line(10);
    line.setDelay(10.0f);
    Recorder r(line);
    for (int n = 0; n < 10; ++n)
        ASSERT_FLOAT_EQ(r.feed(0.3f + 0.01f * static_cast<float>(n)), kStart) << "tick " << n;
    EXPECT_FLOAT_EQ(r.feed(0.9f), 0.3f);
    EXPECT_FLOAT_EQ(r.feed(0.9f), 0.31f);
}

struct ClampCase {
    const char* name;
    float requested;
    double expected;  // delay in samples on a line of 369 cells
};

std::ostream& operator<<(std::ostream& os, const ClampCase& c) { return os << c.name; }

class DelayLClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(DelayLClamp, DelayIsLimitedToTheLine)
{
    const ClampCase& c = GetParam();
    DelayL line(368);
    Recorder r(line);
    for (int n = 0; n < 500; ++n)  // more than one turn: no start value is left
        r.feedRamp();

    line.setDelay(c.requested);
    EXPECT_NEAR(line.delay(), c.expected, 1e-9);
    const int samples = static_cast<int>(c.expected);
    for (int n = 0; n < 400; ++n) {
        const float y = r.feedRamp();
        ASSERT_NEAR(y, r.ago(samples), kTolerance) << "tick " << n;
    }
    // The delay does not drift while the line runs.
    EXPECT_NEAR(line.delay(), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, DelayLClamp,
    ::testing::Values(ClampCase{"negative_is_no_delay", -3.0f, 0.0},
                      ClampCase{"minus_infinity_is_no_delay", -std::numeric_limits<float>::infinity(), 0.0},
                      ClampCase{"zero_returns_the_input", 0.0f, 0.0},
                      ClampCase{"one", 1.0f, 1.0},
                      ClampCase{"middle", 200.0f, 200.0},
                      ClampCase{"longest", 368.0f, 368.0},
                      ClampCase{"too_long_is_the_longest", 500.0f, 368.0},
                      ClampCase{"just_over_the_longest", 368.5f, 368.0},
                      ClampCase{"infinity_is_the_longest", std::numeric_limits<float>::infinity(), 368.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class DelayLFraction : public ::testing::TestWithParam<double> {};

// 2.5 is the mean of the inputs 2 and 3 ticks back; the others weigh their neighbours unequally,
// down to the oldest cell of the line.
TEST_P(DelayLFraction, ReadsBetweenTheTwoNeighbouringInputs)
{
    const double d = GetParam();
    DelayL line(368);
    Recorder r(line);
    for (int n = 0; n < 400; ++n)
        r.feedRamp();
    line.setDelay(static_cast<float>(d));
    EXPECT_NEAR(line.delay(), d, 1e-5);
    for (int n = 0; n < 400; ++n) {
        const float y = r.feedRamp();
        ASSERT_NEAR(y, interpolated(r, d), 1e-5f) << "tick " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayLFraction, ::testing::Values(2.5, 0.25, 0.75, 1.5, 7.125, 100.9, 367.5));

TEST(DelayL, TwoAndAHalfIsTheMeanOfTheInputsTwoAndThreeTicksBack)
{
    DelayL line(368);
    line.tick(0.0f);
    line.tick(0.0f);
    line.setDelay(2.5f);
    line.tick(0.2f);  // 3 ticks before the read below
    line.tick(0.6f);  // 2 ticks before
    line.tick(-0.5f);
    EXPECT_NEAR(line.tick(0.9f), 0.4f, kTolerance);
}

TEST(DelayL, NanKeepsTheDelay)
{
    DelayL line(100);
    line.setDelay(12.25f);
    line.setDelay(std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(line.delay(), 12.25, 1e-6);
    for (int n = 0; n < 300; ++n)
        ASSERT_TRUE(std::isfinite(line.tick(0.5f)));
}

TEST(DelayL, DegenerateSizesGiveOneCellThatPassesTheInput)
{
    for (std::int32_t largest : {0, -1, -1000}) {
        DelayL line(largest);
        EXPECT_EQ(line.length(), 1);
        line.setDelay(5.0f);
        EXPECT_EQ(line.delay(), 0.0);
        for (float x : {0.3f, -0.7f, 1.0f})
            EXPECT_FLOAT_EQ(line.tick(x), x);
    }
}

TEST(DelayL, MemoryIsFixedAtConstruction)
{
    EXPECT_EQ(DelayL(368).capacity(), 369);
    EXPECT_EQ(DelayL(368, 1000).capacity(), 1001);
    EXPECT_EQ(DelayL(368, 1000).length(), 369);
    EXPECT_EQ(DelayL(1000, 368).capacity(), 1001);  // never less than the start length
}

struct ResizeCase {
    const char* name;
    std::int32_t largestDelay;   // construction
    std::int32_t largestResize;  // construction: memory for resize
    float delayBefore;           // last delay asked before the resize
    std::int32_t resizeTo;
    std::int32_t expectedLength;
    double expectedDelay;
};

std::ostream& operator<<(std::ostream& os, const ResizeCase& c) { return os << c.name; }

class DelayLResize : public ::testing::TestWithParam<ResizeCase> {};

// The memory is exactly what construction asked for, so a read past the cells in use that ran
// past the allocation would show under the address sanitizer; inside it, the outputs show it.
TEST_P(DelayLResize, StartsAfreshWithinTheNewLength)
{
    const ResizeCase& c = GetParam();
    DelayL line(c.largestDelay, c.largestResize);
    Recorder r(line);
    line.setDelay(c.delayBefore);
    for (int n = 0; n < 3000; ++n)
        r.feedRamp();

    line.resize(c.resizeTo);
    EXPECT_EQ(line.length(), c.expectedLength);
    EXPECT_EQ(line.output(), 0.0f);

    // The old read position is gone, the last delay applies again within the new length, and
    // every cell reads the start value until written.
    const int samples = static_cast<int>(c.expectedDelay);
    for (int n = 0; n < samples; ++n)
        ASSERT_FLOAT_EQ(r.feedRamp(), kStart) << "tick " << n;
    EXPECT_EQ(line.length(), c.expectedLength);
    EXPECT_NEAR(line.delay(), c.expectedDelay, 1e-5);
    EXPECT_EQ(line.output(), kStart);
    if (c.expectedDelay != samples)
        r.feedRamp();  // a blend of the last start cell and the first new input
    for (int n = 0; n < 3 * c.expectedLength; ++n) {
        const float y = r.feedRamp();
        ASSERT_NEAR(y, interpolated(r, c.expectedDelay), 1e-5f) << "tick " << n;
    }

    // Later delays are clamped against the new length.
    line.setDelay(1.0e6f);
    EXPECT_NEAR(line.delay(), c.expectedLength - 1, 1e-9);
    for (int n = 0; n < 3 * c.expectedLength; ++n) {
        const float y = r.feedRamp();
        ASSERT_NEAR(y, r.ago(c.expectedLength - 1), kTolerance) << "tick " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DelayLResize,
    ::testing::Values(ResizeCase{"shrink_below_the_read_position", 1000, 1000, 900.0f, 100, 101, 100.0},
                      ResizeCase{"shrink_keeps_a_shorter_delay", 1000, 1000, 40.0f, 100, 101, 40.0},
                      ResizeCase{"grow_within_the_memory", 368, 2000, 300.0f, 2000, 2001, 300.0},
                      ResizeCase{"grow_past_the_memory_is_limited", 368, 1000, 2000.0f, 5000, 1001, 1000.0},
                      ResizeCase{"same_length_starts_afresh", 368, 368, 200.0f, 368, 369, 200.0},
                      ResizeCase{"fractional_delay_survives", 1000, 1000, 50.5f, 500, 501, 50.5}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DelayL, ResizeToNothingLeavesOneCell)
{
    DelayL line(100);
    line.setDelay(50.0f);
    line.resize(-5);
    EXPECT_FLOAT_EQ(line.tick(0.4f), 0.4f);
    EXPECT_EQ(line.length(), 1);
}

TEST(DelayL, ADelayAfterAResizeIsClampedAgainstTheNewLength)
{
    DelayL line(100, 1000);
    line.setDelay(0.0f);
    line.tick(0.5f);
    ASSERT_EQ(line.output(), 0.5f);
    line.resize(1000);
    line.setDelay(800.0f);  // against the new length, not the old 101 cells
    EXPECT_EQ(line.length(), 1001);
    EXPECT_NEAR(line.delay(), 800.0, 1e-9);
    EXPECT_EQ(line.output(), 0.0f);
}

TEST(DelayL, TheLastOfSeveralResizesHolds)
{
    DelayL line(100, 1000);
    line.resize(1000);
    line.resize(10);
    line.resize(500);
    line.tick(0.0f);
    EXPECT_EQ(line.length(), 501);
}

// Resizes of every kind between the ticks, the delay moving too: every output is one of the inputs,
// the start value or a blend of two of them, never memory outside the line. The allocation is
// exactly the largest length, so the address sanitizer sees any read beyond it.
TEST(DelayL, ResizesBetweenTicksKeepReadsInTheLine)
{
    constexpr std::int32_t kLargest = 4000;
    DelayL line(100, kLargest);
    bool inRange = true;
    int lengthChanges = 0;
    std::int32_t lastLength = line.length();
    for (int n = 0; inRange && n < 200000; ++n) {
        if (n % 2999 == 0)
            line.resize((n / 2999 * 997) % (kLargest + 200) - 100);  // also below 0 and above the memory
        if (n % 3 == 0)
            line.setDelay(static_cast<float>((n % 5000) * 7919 % 5000) * 0.9f - 100.0f);
        const float y = line.tick(rampValue(n));
        inRange = std::isfinite(y) && y >= -0.41f && y <= 0.6f;
        if (line.length() != lastLength) {
            lastLength = line.length();
            ++lengthChanges;
        }
    }
    EXPECT_TRUE(inRange);
    EXPECT_GE(lengthChanges, 50);
    EXPECT_GE(line.length(), 1);
    EXPECT_LE(line.length(), kLargest + 1);
    EXPECT_GE(line.delay(), 0.0);
    EXPECT_LT(line.delay(), line.length());
}

}  // namespace
