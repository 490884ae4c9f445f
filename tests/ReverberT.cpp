// Reverb: filter steps (tests/ReverberOracle.h over the filters' laws), impulse timing, mix and space laws, mute, flushing of subnormals and bad values, and the silence count.
#include "effects/Reverber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ReverberOracle.h"

namespace {

using effects::Reverber;
using effects::ReverbAllPass;
using effects::ReverbComb;

constexpr float kTolerance = 1e-6f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

// About 120 KB of delay memory: on the heap, not on the test's stack.
std::unique_ptr<Reverber> makeReverb() { return std::make_unique<Reverber>(); }

// One frame through the reverb: a one-frame call of its block form.
Reverber::Frame frame(Reverber& reverb, float inL, float inR)
{
    float left = inL, right = inR;
    reverb.process(&left, &right, 1);
    return {left, right};
}

bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

// A short tone burst: enough to fill every comb with a dense tail.
float burst(int n) { return n < 4000 ? 0.8f * std::sin(0.05f * static_cast<float>(n)) : 0.0f; }

// White noise within ±0.5 from a fixed seed: every comb resonance is excited alike.
class Noise {
public:
    float next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }

private:
    std::uint32_t state_ = 12345u;
};

struct Response {
    std::vector<float> left;
    std::vector<float> right;
};

// The frame (inL, inR) followed by silence, for n frames.
Response impulseResponse(Reverber& reverb, int n, float inL = 1.0f, float inR = 1.0f)
{
    Response r;
    for (int i = 0; i < n; ++i) {
        const Reverber::Frame f = i == 0 ? frame(reverb, inL, inR) : frame(reverb, 0.0f, 0.0f);
        r.left.push_back(f.left);
        r.right.push_back(f.right);
    }
    return r;
}

template <typename Visit>
void forEachMemory(const Reverber& reverb, Visit visit)
{
    for (const auto* combs : {&reverb.combsLeft, &reverb.combsRight})
        for (const ReverbComb& comb : *combs) {
            visit(comb.store);
            for (float cell : comb.buffer)
                visit(cell);
        }
    for (const auto* allPasses : {&reverb.allPassesLeft, &reverb.allPassesRight})
        for (const ReverbAllPass& allPass : *allPasses)
            for (float cell : allPass.buffer)
                visit(cell);
}

bool allMemoriesZero(const Reverber& reverb)
{
    bool zero = true;
    forEachMemory(reverb, [&](float x) { zero = zero && x == 0.0f; });
    return zero;
}

bool allDelayCellsZero(const Reverber& reverb)
{
    for (const auto* combs : {&reverb.combsLeft, &reverb.combsRight})
        for (const ReverbComb& comb : *combs)
            for (float cell : comb.buffer)
                if (cell != 0.0f)
                    return false;
    for (const auto* allPasses : {&reverb.allPassesLeft, &reverb.allPassesRight})
        for (const ReverbAllPass& allPass : *allPasses)
            for (float cell : allPass.buffer)
                if (cell != 0.0f)
                    return false;
    return true;
}

// --- construction ---

TEST(Reverber, StartsWithItsSettingsAndSilentMemories)
{
    const auto reverb = makeReverb();
    EXPECT_FLOAT_EQ(reverb->roomSize, 0.84f);
    EXPECT_FLOAT_EQ(reverb->damping, 0.2f);
    EXPECT_FLOAT_EQ(reverb->wet, 1.0f);
    EXPECT_FLOAT_EQ(reverb->dry, 0.0f);
    EXPECT_EQ(reverb->silenceCount, 0);
    EXPECT_FALSE(reverb->quiet());
    for (const auto* combs : {&reverb->combsLeft, &reverb->combsRight})
        for (const ReverbComb& comb : *combs) {
            EXPECT_FLOAT_EQ(comb.feedback, 0.84f);
            EXPECT_FLOAT_EQ(comb.damp1, 0.2f);
            EXPECT_FLOAT_EQ(comb.damp2, 0.8f);
            EXPECT_EQ(comb.index, 0);
        }
    for (const auto* allPasses : {&reverb->allPassesLeft, &reverb->allPassesRight})
        for (const ReverbAllPass& allPass : *allPasses) {
            EXPECT_FLOAT_EQ(allPass.feedback, 0.5f);
            EXPECT_EQ(allPass.index, 0);
        }
    EXPECT_TRUE(allMemoriesZero(*reverb));
}

TEST(Reverber, FilterLengthsAreFixedAndTheRightChannelIs23Longer)
{
    const std::int32_t combLeft[] = {1115, 1188, 1277, 1355, 1422, 1491, 1556, 1616};
    const std::int32_t combRight[] = {1138, 1211, 1300, 1378, 1445, 1514, 1579, 1639};
    const std::int32_t allPassLeft[] = {555, 440, 340, 224};
    const std::int32_t allPassRight[] = {578, 463, 363, 247};

    // Lengths are in samples: the reverb knows no rate.
    const auto reverb = makeReverb();

    for (std::size_t i = 0; i < Reverber::kCombs; ++i) {
        EXPECT_EQ(reverb->combsLeft[i].length, combLeft[i]) << "comb " << i + 1;
        EXPECT_EQ(reverb->combsRight[i].length, combRight[i]) << "comb " << i + 1;
        EXPECT_LE(static_cast<std::size_t>(combRight[i]), reverb->combsRight[i].buffer.size());
    }
    for (std::size_t i = 0; i < Reverber::kAllPasses; ++i) {
        EXPECT_EQ(reverb->allPassesLeft[i].length, allPassLeft[i]) << "all-pass " << i + 1;
        EXPECT_EQ(reverb->allPassesRight[i].length, allPassRight[i]) << "all-pass " << i + 1;
        EXPECT_LE(static_cast<std::size_t>(allPassRight[i]), reverb->allPassesRight[i].buffer.size());
    }
}

// --- the two filters on their own ---

// Length 3, feedback 0.5, damping 0.25, a unit impulse: the echo returns after 3 steps, and the
// low-pass memory (0.75, then 0.1875, 0.046875, …) writes 0.375, 0.09375, 0.0234375 back in.
TEST(ReverbComb, ReturnsItsInputOneLengthLaterThroughTheDampedLoop)
{
    ReverbComb comb;
    comb.length = 3;
    comb.feedback = 0.5f;
    comb.damp1 = 0.25f;
    comb.damp2 = 0.75f;
    const float expected[] = {0, 0, 0, 1, 0, 0, 0.375f, 0.09375f, 0.0234375f};
    for (std::size_t n = 0; n < std::size(expected); ++n)
        EXPECT_NEAR(test::combStep(comb, n == 0 ? 1.0f : 0.0f), expected[n], kTolerance) << "step " << n;
    EXPECT_NEAR(comb.store, 0.0234375f * 0.75f + 0.1435546875f * 0.25f, kTolerance);
}

// Length 2, feedback 0.5, a unit impulse: the direct path inverts (−1), then the echo comes back
// every 2 steps, halved each time.
TEST(ReverbAllPass, InvertsTheDirectPathAndHalvesEachEcho)
{
    ReverbAllPass allPass;
    allPass.length = 2;
    const float expected[] = {-1, 0, 1, 0, 0.5f, 0, 0.25f, 0, 0.125f};
    for (std::size_t n = 0; n < std::size(expected); ++n)
        EXPECT_NEAR(test::allPassStep(allPass, n == 0 ? 1.0f : 0.0f), expected[n], kTolerance) << "step " << n;
}

struct FlushCase {
    const char* name;
    float cell;
};

std::ostream& operator<<(std::ostream& os, const FlushCase& c) { return os << c.name; }

class FilterMemoryFlush : public ::testing::TestWithParam<FlushCase> {};

// Whatever unusable value a delay cell holds, it comes back as +0 and goes no further.
TEST_P(FilterMemoryFlush, ReadsAnUnusableCellAsZero)
{
    ReverbComb comb;
    comb.length = 2;
    comb.feedback = 0.9f;
    comb.damp1 = 0.3f;
    comb.damp2 = 0.7f;
    comb.buffer[0] = GetParam().cell;
    const float y = test::combStep(comb, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_FALSE(std::signbit(y));
    EXPECT_EQ(comb.store, 0.0f);
    EXPECT_EQ(comb.buffer[0], 0.0f);

    ReverbAllPass allPass;
    allPass.length = 2;
    allPass.buffer[0] = GetParam().cell;
    const float b = test::allPassStep(allPass, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(allPass.buffer[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Reverber, FilterMemoryFlush,
                         ::testing::Values(FlushCase{"subnormal", kSubnormal}, FlushCase{"negativeSubnormal", -kSubnormal},
                                           FlushCase{"negativeZero", -0.0f}, FlushCase{"infinity", kInfinity},
                                           FlushCase{"negativeInfinity", -kInfinity}, FlushCase{"nan", kNaN}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReverbComb, FlushesASubnormalLowPassMemory)
{
    ReverbComb comb;
    comb.length = 4;
    comb.feedback = 0.5f;
    comb.damp1 = 0.5f;
    comb.damp2 = 0.5f;
    comb.store = std::numeric_limits<float>::min();  // halves into the subnormals at the next step
    test::combStep(comb, 0.0f);
    EXPECT_EQ(comb.store, 0.0f);
    EXPECT_EQ(comb.buffer[0], 0.0f);
}

TEST(ReverbComb, PassesTheSmallestNormalValue)
{
    ReverbComb comb;
    comb.length = 2;
    comb.buffer[0] = std::numeric_limits<float>::min();
    EXPECT_EQ(test::combStep(comb, 0.0f), std::numeric_limits<float>::min());
}

// --- impulse timing ---

struct Arrival {
    int sample;
    float factor;  // of 0.03 × wet
};

struct ImpulseCase {
    const char* name;
    float wet;
};

std::ostream& operator<<(std::ostream& os, const ImpulseCase& c) { return os << c.name; }

class ReverberImpulse : public ::testing::TestWithParam<ImpulseCase> {};

// The frame (1, 1) puts 2 × 0.015 = 0.03 into every comb. Comb 1 (1115 left, 1138 right) is the
// first to give it back; the four all-passes hold nothing yet, so each passes it inverted by its
// direct path and the four inversions cancel: +0.03 × wet. Every further comb adds its own +0.03
// at its length, and each all-pass 4 (224 left, 247 right) sends an echo back inverted, 224 or 247
// samples after an arrival. Nothing else comes out before the all-pass 3 echoes and comb 5.
TEST_P(ReverberImpulse, EchoesArriveAtTheFilterLengths)
{
    const float wet = GetParam().wet;
    const auto reverb = makeReverb();
    reverb->wet = wet;
    reverb->dry = 0.0f;

    constexpr int kWindowLeft = 1420;   // before comb 5 (1422) and the all-pass 3 echo (1455)
    constexpr int kWindowRight = 1440;  // before comb 5 (1445) and the all-pass 4 echo of comb 2 (1458)
    const std::vector<Arrival> left = {{1115, 1}, {1188, 1}, {1277, 1}, {1115 + 224, -1}, {1355, 1}, {1188 + 224, -1}};
    const std::vector<Arrival> right = {{1138, 1}, {1211, 1}, {1300, 1}, {1378, 1}, {1138 + 247, -1}};

    const Response r = impulseResponse(*reverb, kWindowRight);
    auto check = [&](const std::vector<float>& out, const std::vector<Arrival>& arrivals, int window, const char* side) {
        std::vector<float> expected(static_cast<std::size_t>(window), 0.0f);
        for (const Arrival& a : arrivals)
            expected[static_cast<std::size_t>(a.sample)] = 0.03f * wet * a.factor;
        for (int n = 0; n < window; ++n)
            EXPECT_NEAR(out[static_cast<std::size_t>(n)], expected[static_cast<std::size_t>(n)], kTolerance)
                << side << " sample " << n;
    };
    check(r.left, left, kWindowLeft, "left");
    check(r.right, right, kWindowRight, "right");
}

INSTANTIATE_TEST_SUITE_P(Reverber, ReverberImpulse,
                         ::testing::Values(ImpulseCase{"unitWet", 1.0f}, ImpulseCase{"fullMix", 3.0f},
                                           ImpulseCase{"lowMix", 0.27f}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Reverber, FullMixGivesTheFirstEchoesAtGainThree)
{
    const auto reverb = makeReverb();
    reverb->setMix(1.0f);  // wet 3, no dry signal
    const Response r = impulseResponse(*reverb, 1139);
    for (int n = 0; n < 1115; ++n)
        ASSERT_EQ(r.left[static_cast<std::size_t>(n)], 0.0f) << "left sample " << n;
    for (int n = 0; n < 1138; ++n)
        ASSERT_EQ(r.right[static_cast<std::size_t>(n)], 0.0f) << "right sample " << n;
    EXPECT_NEAR(r.left[1115], 0.09f, kTolerance);
    EXPECT_NEAR(r.right[1138], 0.09f, kTolerance);
}

// The reverb is fed by the sum of both inputs: one channel alone reverberates on both sides.
TEST(Reverber, BothChannelsHearTheSumOfBothInputs)
{
    struct Case {
        float inL;
        float inR;
        float sum;
    };
    for (const Case c : {Case{1.0f, 0.0f, 1.0f}, Case{0.0f, 1.0f, 1.0f}, Case{0.5f, -0.5f, 0.0f}, Case{-1.0f, -1.0f, -2.0f}}) {
        const auto reverb = makeReverb();
        const Response r = impulseResponse(*reverb, 1139, c.inL, c.inR);
        EXPECT_NEAR(r.left[1115], 0.015f * c.sum, kTolerance) << c.inL << ", " << c.inR;
        EXPECT_NEAR(r.right[1138], 0.015f * c.sum, kTolerance) << c.inL << ", " << c.inR;
    }
}

// --- mix and space ---

struct MixCase {
    float m;
    float wet;
    float dry;
};

TEST(Reverber, MixSetsWetAndDryFromItsSquare)
{
    const MixCase cases[] = {
        {0.0f, 0.0f, 1.0f},   {0.1f, 0.03f, 0.99f},  {0.5f, 0.75f, 0.75f}, {0.8f, 1.92f, 0.36f}, {1.0f, 3.0f, 0.0f},
        {-0.5f, 0.0f, 1.0f},  {2.0f, 3.0f, 0.0f},    {kNaN, 0.0f, 1.0f},   // outside [0, 1]: the nearest end
    };
    for (const MixCase& c : cases) {
        const auto reverb = makeReverb();
        reverb->setMix(c.m);
        EXPECT_NEAR(reverb->wet, c.wet, kTolerance) << "mix " << c.m;
        EXPECT_NEAR(reverb->dry, c.dry, kTolerance) << "mix " << c.m;
        // The comb settings belong to the space control alone.
        EXPECT_FLOAT_EQ(reverb->combsLeft[0].feedback, 0.84f);
        EXPECT_FLOAT_EQ(reverb->combsLeft[0].damp1, 0.2f);
    }
}

TEST(Reverber, MixZeroPassesTheInputUnchanged)
{
    const auto reverb = makeReverb();
    // A tail in the memories first, so that a wet path left open would show.
    reverb->setMix(1.0f);
    for (int n = 0; n < 3000; ++n)
        frame(*reverb, burst(n), -burst(n));
    reverb->setMix(0.0f);
    for (int n = 0; n < 5000; ++n) {
        const float inL = burst(n + 100);
        const float inR = 0.3f - 0.5f * burst(n);
        const Reverber::Frame f = frame(*reverb, inL, inR);
        ASSERT_EQ(f.left, inL) << "sample " << n;
        ASSERT_EQ(f.right, inR) << "sample " << n;
    }
}

// The reverberated part does not depend on the mix: any mix gives that part × wet + input × dry.
TEST(Reverber, OutputIsTheWetTailPlusTheDryInput)
{
    for (const float m : {0.1f, 0.45f, 0.7f, 1.0f}) {
        const auto reference = makeReverb();  // wet 1, dry 0: the tail alone
        const auto mixed = makeReverb();
        mixed->setMix(m);
        for (int n = 0; n < 8000; ++n) {
            const float inL = burst(n);
            const float inR = 0.5f * burst(n + 7);
            const Reverber::Frame tail = frame(*reference, inL, inR);
            const Reverber::Frame f = frame(*mixed, inL, inR);
            ASSERT_NEAR(f.left, tail.left * mixed->wet + inL * mixed->dry, 1e-5f) << "mix " << m << " sample " << n;
            ASSERT_NEAR(f.right, tail.right * mixed->wet + inR * mixed->dry, 1e-5f) << "mix " << m << " sample " << n;
        }
    }
}

struct SpaceCase {
    float s;
    float damping;
    float roomSize;
};

TEST(Reverber, SpaceSetsDampingAndRoomSizeOnEveryComb)
{
    const SpaceCase cases[] = {
        {0.0f, 0.0f, 0.7f}, {0.5f, 0.2f, 0.84f}, {0.6f, 0.24f, 0.868f}, {1.0f, 0.4f, 0.98f},
        {-1.0f, 0.0f, 0.7f}, {3.0f, 0.4f, 0.98f}, {kNaN, 0.0f, 0.7f},  // outside [0, 1]: the nearest end
    };
    for (const SpaceCase& c : cases) {
        const auto reverb = makeReverb();
        reverb->setSpace(c.s);
        EXPECT_NEAR(reverb->damping, c.damping, kTolerance) << "space " << c.s;
        EXPECT_NEAR(reverb->roomSize, c.roomSize, kTolerance) << "space " << c.s;
        for (const auto* combs : {&reverb->combsLeft, &reverb->combsRight})
            for (const ReverbComb& comb : *combs) {
                EXPECT_NEAR(comb.feedback, c.roomSize, kTolerance) << "space " << c.s;
                EXPECT_NEAR(comb.damp1, c.damping, kTolerance) << "space " << c.s;
                EXPECT_NEAR(comb.damp2, 1.0f - c.damping, kTolerance) << "space " << c.s;
            }
        EXPECT_FLOAT_EQ(reverb->wet, 1.0f);
        EXPECT_FLOAT_EQ(reverb->dry, 0.0f);
    }
}

struct GainCase {
    const char* name;
    float roomSize;
    float damping;
    float feedback;
    float damp1;
};

// Settings written directly are limited where a comb would ring for ever or grow.
TEST(Reverber, UpdateGainsKeepsTheCombsStable)
{
    const GainCase cases[] = {
        {"inside", 0.75f, 0.1f, 0.75f, 0.1f},     {"roomOne", 1.0f, 0.2f, 0.98f, 0.2f},
        {"roomHuge", 7.0f, 0.2f, 0.98f, 0.2f},    {"roomNegative", -0.5f, 0.2f, 0.0f, 0.2f},
        {"roomNaN", kNaN, 0.2f, 0.0f, 0.2f},      {"dampingHigh", 0.84f, 0.9f, 0.84f, 0.4f},
        {"dampingNegative", 0.84f, -2.0f, 0.84f, 0.0f}, {"dampingNaN", 0.84f, kNaN, 0.84f, 0.0f},
    };
    for (const GainCase& c : cases) {
        const auto reverb = makeReverb();
        reverb->roomSize = c.roomSize;
        reverb->damping = c.damping;
        reverb->updateGains();
        for (const auto* combs : {&reverb->combsLeft, &reverb->combsRight})
            for (const ReverbComb& comb : *combs) {
                EXPECT_NEAR(comb.feedback, c.feedback, kTolerance) << c.name;
                EXPECT_NEAR(comb.damp1, c.damp1, kTolerance) << c.name;
                EXPECT_NEAR(comb.damp2, 1.0f - c.damp1, kTolerance) << c.name;
            }
    }
}

// A larger space rings longer: the time until the reverb counts as quiet grows with it.
TEST(Reverber, LargerSpaceRingsLonger)
{
    int previous = 0;
    for (const float s : {0.0f, 0.5f, 1.0f}) {
        const auto reverb = makeReverb();
        reverb->setSpace(s);
        int n = 0;
        for (; !reverb->quiet() && n < 10'000'000; ++n)
            frame(*reverb, burst(n), burst(n));
        EXPECT_TRUE(reverb->quiet()) << "space " << s;
        EXPECT_GT(n, previous) << "space " << s;
        previous = n;
    }
}

// --- long tails, subnormals and bad values ---

struct TailCase {
    const char* name;
    float space;
    float mix;
};

std::ostream& operator<<(std::ostream& os, const TailCase& c) { return os << c.name; }

class ReverberLongTail : public ::testing::TestWithParam<TailCase> {};

// From the loudest burst the controls can ring, the tail stays finite, never yields a subnormal,
// loses energy every second, and ends in exact zeros in every memory rather than lingering in the
// subnormal range.
TEST_P(ReverberLongTail, DecaysToExactSilence)
{
    const auto reverb = makeReverb();
    reverb->setSpace(GetParam().space);
    reverb->setMix(GetParam().mix);

    constexpr int kSecond = 44100;
    constexpr int kLimit = 8'000'000;  // the largest space dies out after about 6.6 million samples
    double energy = 0.0;
    double previousEnergy = 0.0;
    bool died = false;
    int n = 0;
    for (; n < kLimit && !died; ++n) {
        const Reverber::Frame f = frame(*reverb, burst(n), burst(n));
        ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << "sample " << n;
        ASSERT_FALSE(isSubnormal(f.left) || isSubnormal(f.right)) << "sample " << n;
        energy += static_cast<double>(f.left) * f.left + static_cast<double>(f.right) * f.right;
        if ((n + 1) % kSecond != 0)
            continue;
        // The burst is over within the first second; from the second one on, each second is
        // quieter than the one before, until there is nothing left at all.
        const int second = (n + 1) / kSecond;
        if (second >= 3 && previousEnergy > 0.0) {
            ASSERT_LT(energy, previousEnergy) << "second " << second;
        }
        previousEnergy = energy;
        energy = 0.0;
        died = f.left == 0.0f && f.right == 0.0f && allMemoriesZero(*reverb);
    }
    EXPECT_TRUE(died) << "still ringing after " << n << " samples";
    bool subnormalLeft = false;
    forEachMemory(*reverb, [&](float x) { subnormalLeft = subnormalLeft || isSubnormal(x); });
    EXPECT_FALSE(subnormalLeft);
}

// A small wet gain takes even a normal tail value into the subnormals: the last case.
INSTANTIATE_TEST_SUITE_P(Reverber, ReverberLongTail,
                         ::testing::Values(TailCase{"smallestSpace", 0.0f, 1.0f}, TailCase{"programSpace", 0.6f, 1.0f},
                                           TailCase{"largestSpace", 1.0f, 1.0f}, TailCase{"faintMix", 0.6f, 0.02f}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A held input so loud that the eight combs' sum overflows: the overflowing tail is dropped, not
// sent out as an infinity.
TEST(Reverber, OverflowingTailKeepsTheOutputFinite)
{
    const auto reverb = makeReverb();
    reverb->setSpace(1.0f);
    reverb->setMix(0.5f);
    constexpr float kHuge = 3e37f;
    for (int n = 0; n < 50000; ++n) {
        const Reverber::Frame f = frame(*reverb, kHuge, kHuge);
        ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << "sample " << n;
    }
}

struct BadInputCase {
    const char* name;
    float inL;
    float inR;
};

std::ostream& operator<<(std::ostream& os, const BadInputCase& c) { return os << c.name; }

class ReverberBadInput : public ::testing::TestWithParam<BadInputCase> {};

// One unusable input frame inside a tail: that frame passes it on, the tail goes on finite and no
// memory keeps the bad value once it has come round.
TEST_P(ReverberBadInput, IsDroppedFromTheTail)
{
    const auto reverb = makeReverb();
    reverb->setMix(0.8f);
    for (int n = 0; n < 3000; ++n)
        frame(*reverb, burst(n), burst(n));
    frame(*reverb, GetParam().inL, GetParam().inR);

    float loudest = 0.0f;
    for (int n = 0; n < 4000; ++n) {
        const Reverber::Frame f = frame(*reverb, 0.0f, 0.0f);
        ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << "sample " << n;
        loudest = std::fmax(loudest, std::fabs(f.left));
    }
    EXPECT_GT(loudest, 0.01f);  // the tail was not wiped out with the bad sample
    bool bad = false;
    forEachMemory(*reverb, [&](float x) { bad = bad || !std::isfinite(x); });
    EXPECT_FALSE(bad);
}

INSTANTIATE_TEST_SUITE_P(Reverber, ReverberBadInput,
                         ::testing::Values(BadInputCase{"nanLeft", kNaN, 0.0f}, BadInputCase{"nanBoth", kNaN, kNaN},
                                           BadInputCase{"infinityRight", 0.0f, kInfinity},
                                           BadInputCase{"oppositeInfinities", kInfinity, -kInfinity},
                                           BadInputCase{"largest", std::numeric_limits<float>::max(),
                                                        std::numeric_limits<float>::max()}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- mute ---

TEST(Reverber, MuteClearsTheDelayMemoriesAndKeepsEverythingElse)
{
    const auto reverb = makeReverb();
    reverb->setMix(0.7f);
    reverb->setSpace(0.3f);
    for (int n = 0; n < 6000; ++n)
        frame(*reverb, burst(n), burst(n));
    reverb->silenceCount = 1234;
    ASSERT_FALSE(allDelayCellsZero(*reverb));

    const auto saved = std::make_unique<Reverber>(*reverb);
    const Reverber& before = *saved;
    reverb->mute();

    EXPECT_TRUE(allDelayCellsZero(*reverb));
    EXPECT_EQ(reverb->wet, before.wet);
    EXPECT_EQ(reverb->dry, before.dry);
    EXPECT_EQ(reverb->roomSize, before.roomSize);
    EXPECT_EQ(reverb->damping, before.damping);
    EXPECT_EQ(reverb->silenceCount, 1234);
    for (std::size_t i = 0; i < Reverber::kCombs; ++i) {
        for (const auto side : {&Reverber::combsLeft, &Reverber::combsRight}) {
            const ReverbComb& now = ((*reverb).*side)[i];
            const ReverbComb& was = (before.*side)[i];
            EXPECT_EQ(now.store, was.store) << "comb " << i + 1;
            EXPECT_EQ(now.index, was.index) << "comb " << i + 1;
            EXPECT_EQ(now.length, was.length) << "comb " << i + 1;
            EXPECT_EQ(now.feedback, was.feedback) << "comb " << i + 1;
            EXPECT_EQ(now.damp1, was.damp1) << "comb " << i + 1;
        }
    }
    for (std::size_t i = 0; i < Reverber::kAllPasses; ++i) {
        EXPECT_EQ(reverb->allPassesLeft[i].index, before.allPassesLeft[i].index);
        EXPECT_EQ(reverb->allPassesRight[i].index, before.allPassesRight[i].index);
        EXPECT_EQ(reverb->allPassesLeft[i].feedback, 0.5f);
    }
}

struct MuteCase {
    float space;
    bool residue;  // damping above 0 leaves the low-pass memories something to feed back
};

// After mute nothing comes out for the length of the shortest comb; then at most the faint
// residue of the combs' low-pass memories, far below the tail the reverb would have rung.
TEST(Reverber, MuteSilencesTheTail)
{
    for (const MuteCase c : {MuteCase{0.0f, false}, MuteCase{0.3f, true}, MuteCase{0.6f, true}, MuteCase{1.0f, true}}) {
        const auto muted = makeReverb();
        muted->setSpace(c.space);
        muted->setMix(1.0f);
        for (int n = 0; n < 20000; ++n)
            frame(*muted, burst(n), burst(n));
        const auto untouched = std::make_unique<Reverber>(*muted);
        muted->mute();

        double mutedEnergy = 0.0;
        double untouchedEnergy = 0.0;
        bool anyResidue = false;
        for (int n = 0; n < 44100; ++n) {
            const Reverber::Frame f = frame(*muted, 0.0f, 0.0f);
            const Reverber::Frame g = frame(*untouched, 0.0f, 0.0f);
            if (n < 1115) {
                ASSERT_EQ(f.left, 0.0f) << "space " << c.space << " sample " << n;
                ASSERT_EQ(f.right, 0.0f) << "space " << c.space << " sample " << n;
            }
            anyResidue = anyResidue || f.left != 0.0f || f.right != 0.0f;
            mutedEnergy += static_cast<double>(f.left) * f.left + static_cast<double>(f.right) * f.right;
            untouchedEnergy += static_cast<double>(g.left) * g.left + static_cast<double>(g.right) * g.right;
        }
        EXPECT_EQ(anyResidue, c.residue) << "space " << c.space;
        EXPECT_LT(mutedEnergy, 1e-3 * untouchedEnergy) << "space " << c.space;
    }
}

TEST(Reverber, MuteOnASilentReverbChangesNothingAudible)
{
    const auto reverb = makeReverb();
    reverb->mute();
    reverb->mute();
    const Response r = impulseResponse(*reverb, 1139);
    EXPECT_NEAR(r.left[1115], 0.03f, kTolerance);
    EXPECT_NEAR(r.right[1138], 0.03f, kTolerance);
}

// --- silence count ---

struct SilenceCase {
    const char* name;
    float inL;
    float inR;
    float wet;
    float dry;
    std::int32_t before;
    std::int32_t after;
};

std::ostream& operator<<(std::ostream& os, const SilenceCase& c) { return os << c.name; }

class ReverberSilenceCount : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(ReverberSilenceCount, CountsQuietFramesAndRestartsOnLoudOnes)
{
    const SilenceCase& c = GetParam();
    const auto reverb = makeReverb();  // empty memories: the output is the dry part alone
    reverb->wet = c.wet;
    reverb->dry = c.dry;
    reverb->silenceCount = c.before;
    frame(*reverb, c.inL, c.inR);
    EXPECT_EQ(reverb->silenceCount, c.after);
}

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Reverber, ReverberSilenceCount,
    ::testing::Values(
        SilenceCase{"silenceCounts", 0.0f, 0.0f, 1.0f, 0.0f, 5, 6},
        SilenceCase{"loudLeftOutputRestarts", 0.5f, 0.0f, 0.0f, 1.0f, 100, 0},
        SilenceCase{"loudRightOutputRestarts", 0.0f, -0.5f, 0.0f, 1.0f, 100, 0},
        SilenceCase{"outputAtTheThresholdCounts", 0.0001f, 0.0f, 0.0f, 1.0f, 7, 8},
        SilenceCase{"outputJustAboveRestarts", 0.00011f, 0.0f, 0.0f, 1.0f, 7, 0},
        // No dry signal: only the input check can restart, and the quiet output then counts 1.
        SilenceCase{"loudInputRestarts", 4.0f, 4.0f, 1.0f, 0.0f, 100, 1},
        SilenceCase{"loudNegativeInputRestarts", -4.0f, -4.0f, 1.0f, 0.0f, 100, 1},
        SilenceCase{"inputJustAboveTheThresholdRestarts", 3.4f, 3.4f, 1.0f, 0.0f, 100, 1},
        SilenceCase{"inputJustBelowTheThresholdDoesNot", 3.3f, 3.3f, 1.0f, 0.0f, 100, 101},
        SilenceCase{"cancellingInputsDoNot", 50.0f, -50.0f, 1.0f, 0.0f, 100, 101},
        SilenceCase{"countStopsAtItsLargestValue", 0.0f, 0.0f, 1.0f, 0.0f, kMaxCount, kMaxCount}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A burst, then silence: the reverb counts as quiet exactly 44101 samples after its last frame above
// 0.0001 on either channel.
TEST(Reverber, CountsAsQuietOneSecondAfterTheTailFades)
{
    const auto reverb = makeReverb();
    reverb->setSpace(0.6f);
    reverb->setMix(0.3f);
    int lastLoud = -1;
    int firstQuiet = -1;
    for (int n = 0; n < 2'000'000 && firstQuiet < 0; ++n) {
        const Reverber::Frame f = frame(*reverb, burst(n), burst(n));
        if (std::fabs(f.left) > 0.0001f || std::fabs(f.right) > 0.0001f)
            lastLoud = n;
        if (reverb->quiet())
            firstQuiet = n;
        EXPECT_EQ(reverb->quiet(), reverb->silenceCount > 44100);
    }
    ASSERT_GT(lastLoud, 4000);  // the tail rang on after the burst
    EXPECT_EQ(firstQuiet, lastLoud + 44101);
}

// The owner resets the count at a note start; the next quiet second starts from there.
TEST(Reverber, ResetCountStartsAnotherSecond)
{
    const auto reverb = makeReverb();
    for (int n = 0; n <= 44100; ++n)
        frame(*reverb, 0.0f, 0.0f);
    EXPECT_TRUE(reverb->quiet());
    reverb->silenceCount = 0;
    EXPECT_FALSE(reverb->quiet());
    for (int n = 0; n < 44100; ++n)
        frame(*reverb, 0.0f, 0.0f);
    EXPECT_FALSE(reverb->quiet());
    frame(*reverb, 0.0f, 0.0f);
    EXPECT_TRUE(reverb->quiet());
}

// --- the two channels ---

// Both sides hear the same mono sum; only their lengths differ, which keeps the strength of the two
// tails alike and their detail apart.
TEST(Reverber, ChannelsRingDifferentTailsOfLikeStrength)
{
    const auto reverb = makeReverb();
    Noise noise;
    double left = 0.0;
    double right = 0.0;
    double difference = 0.0;
    for (int n = 0; n < 44100; ++n) {
        const float x = n < 4000 ? noise.next() : 0.0f;
        const Reverber::Frame f = frame(*reverb, x, x);
        left += static_cast<double>(f.left) * f.left;
        right += static_cast<double>(f.right) * f.right;
        difference += static_cast<double>(f.left - f.right) * (f.left - f.right);
    }
    EXPECT_NEAR(left / right, 1.0, 0.25);
    EXPECT_GT(difference, 0.1 * left);
}

}  // namespace
