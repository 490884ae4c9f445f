// Flanger, block form: the frames of the frame-by-frame oracle with the render loop's mix, and where it reports falling quiet.
#include "effects/Flanger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "FlangerOracle.h"
#include "dsp/Simd.h"

namespace {

using effects::Flanger;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Two tones for `loud` frames, one bad sample among them, then silence.
std::vector<float> tonesThenSilence(int loud, int total)
{
    std::vector<float> x(static_cast<std::size_t>(total), 0.0f);
    for (int n = 0; n < loud; ++n)
        x[static_cast<std::size_t>(n)] = 0.3f * std::sin(0.031f * static_cast<float>(n)) + 0.3f * std::sin(0.0471f * static_cast<float>(n));
    x[5000] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

struct Case {
    bool combMode;
    float mix;
    std::vector<int> blockSizes;
};

// The block form against the oracle's ticks followed by the render loop's mix, bit for bit,
// through a note, its tail, the fall into quiet (reported at the frame where the oracle first
// leaves it quiet) and a wake-up; then a new rate adopted between two blocks.
TEST(FlangerBlock, GivesTheFramesOfTickWithTheMixAndReportsTheFirstQuietFrame)
{
    const Case cases[] = {
        {false, 0.2f, {512}},
        {false, 1.0f, {1, 7, 300, 4096}},
        {true, 0.5f, {64, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "comb " << c.combMode << ", mix " << c.mix);
        test::FlangerOracle byTick;
        Flanger byBlock;
        byTick.setDepth(0.7f);
        byBlock.setDepth(0.7f);
        std::vector<float> left = tonesThenSilence(30000, 120000);
        left[100000] = 0.5f;  // wakes the quiet flanger
        std::vector<float> right(left.size());
        for (std::size_t i = 0; i < right.size(); ++i)
            right[i] = 0.5f * left[i];

        std::vector<float> tickLeft = left, tickRight = right;
        int firstQuiet = -1;
        const float dry = 2.0f * c.mix - 1.0f;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (i == 110000) {
                byTick.setSampleRate(48000.0f);
                byTick.setDepth(0.7f);
            }
            const auto wet = byTick.tick(left[i], c.combMode);
            tickLeft[i] = dry * left[i] + c.mix * wet.outA;
            tickRight[i] = dry * right[i] + c.mix * wet.outB;
            if (firstQuiet < 0 && byTick.isQuiet())
                firstQuiet = static_cast<int>(i);
        }
        ASSERT_GT(firstQuiet, 30000);
        ASSERT_LT(firstQuiet, 100000);

        int reported = -1;
        std::size_t done = 0;
        for (std::size_t k = 0; done < left.size(); ++k) {
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(c.blockSizes[k % c.blockSizes.size()]), left.size() - done);
            if (done < 110000)
                n = std::min<std::size_t>(n, 110000 - done);
            else if (done == 110000) {
                byBlock.setSampleRate(48000.0f);
                byBlock.setDepth(0.7f);
            }
            const int ran = byBlock.process(left.data() + done, right.data() + done, static_cast<int>(n), c.combMode, c.mix);
            if (reported < 0 && ran < static_cast<int>(n))
                reported = static_cast<int>(done) + ran - 1;
            else if (reported < 0 && byBlock.isQuiet())
                reported = static_cast<int>(done + n) - 1;
            done += n;
        }
        EXPECT_EQ(reported, firstQuiet);
        int differing = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            differing += !sameBits(left[i], tickLeft[i]) || !sameBits(right[i], tickRight[i]);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(byBlock.silenceCount, byTick.silenceCount);
        EXPECT_EQ(byBlock.oscillator().phase(), byTick.oscillator().phase());
        EXPECT_EQ(byBlock.oscillator().output(), byTick.oscillator().output());
        EXPECT_EQ(byBlock.sweep(), byTick.sweep());
        EXPECT_EQ(byBlock.lineB().delay(), byTick.lineB().delay());
        EXPECT_EQ(byBlock.lineA().length(), byTick.lineA().length());
    }
}

// Where the arithmetic flushes (inside a denormal guard, as the plug-in renders) the block form
// leaves its flushes to it: the oracle's values with the mix on a clean signal; and an unusable
// input sample, which then reaches the lines, starts them afresh at the end of its block instead
// of ringing there.
TEST(FlangerBlock, LeavesTheFlushesToTheArithmeticUnderTheDenormalGuard)
{
    dsp::DenormalGuard guard;
    constexpr float kMix = 0.4f;
    for (bool poisoned : {false, true}) {
        SCOPED_TRACE(poisoned ? "a NaN in the input" : "a clean input");
        test::FlangerOracle byTick;
        Flanger byBlock;
        byTick.setDepth(0.7f);
        byBlock.setDepth(0.7f);
        std::vector<float> left = tonesThenSilence(30000, 40000);
        if (!poisoned)
            left[5000] = 0.0f;
        std::vector<float> right(left.size(), 0.0f);
        std::vector<float> tickLeft = left, tickRight = right;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const auto wet = byTick.tick(left[i], false);
            tickLeft[i] = (2.0f * kMix - 1.0f) * left[i] + kMix * wet.outA;
            tickRight[i] = (2.0f * kMix - 1.0f) * right[i] + kMix * wet.outB;
        }
        for (std::size_t done = 0; done < left.size(); done += 500)
            byBlock.process(left.data() + done, right.data() + done, 500, false, kMix, guard.flushing());
        int differing = 0;
        for (std::size_t i = poisoned ? 5500 : 0; i < left.size(); ++i) {
            if (poisoned)
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
            else
                differing += left[i] != tickLeft[i] || right[i] != tickRight[i];
        }
        EXPECT_EQ(differing, 0);
        // Afresh, the lines give their echoes again: the long line's output is the right channel.
        EXPECT_GT(*std::max_element(right.begin() + 6000, right.end()), 0.05f);
    }
}

}  // namespace
