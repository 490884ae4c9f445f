// Reverb, block form: the same frames as the frame-by-frame form (tests/ReverberOracle.h), the same stop at silence, and the textbook filters' values.
#include "effects/Reverber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ReverberOracle.h"
#include "dsp/Simd.h"

namespace {

using effects::Reverber;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

std::unique_ptr<Reverber> makeReverb(float space, float mix)
{
    auto reverb = std::make_unique<Reverber>();
    reverb->setSpace(space);
    reverb->setMix(mix);
    return reverb;
}

// Two channels of white noise within ±0.5 from a fixed seed for `loud` frames, then silence.
struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

Signal noiseThenSilence(int loud, int total)
{
    Signal s{std::vector<float>(static_cast<std::size_t>(total)), std::vector<float>(static_cast<std::size_t>(total))};
    std::uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    };
    for (int i = 0; i < loud; ++i) {
        s.left[static_cast<std::size_t>(i)] = next();
        s.right[static_cast<std::size_t>(i)] = next();
    }
    return s;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Frame by frame, up to the frame after which the reverb is quiet.
int runFrames(Reverber& reverb, Signal& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        const Reverber::Frame f = test::reverbFrame(reverb, s.left[i], s.right[i]);
        s.left[i] = f.left;
        s.right[i] = f.right;
        if (reverb.quiet())
            return static_cast<int>(i + 1);
    }
    return static_cast<int>(s.left.size());
}

// In blocks whose sizes take turns through `sizes`, until the reverb is quiet.
int runBlocks(Reverber& reverb, Signal& s, const std::vector<int>& sizes, dsp::Flushing flushing = dsp::Flushing::each)
{
    const int total = static_cast<int>(s.left.size());
    int done = 0;
    for (std::size_t k = 0; done < total; ++k) {
        const int n = std::min(sizes[k % sizes.size()], total - done);
        const int ran = reverb.process(s.left.data() + done, s.right.data() + done, n, flushing);
        EXPECT_GE(ran, 1);
        done += ran;
        if (ran < n || reverb.quiet())
            break;
    }
    return done;
}

// The block form against the frame form, bit for bit, through a whole note's life: noise with a
// few unusable samples in it, the tail, and the stop once the reverb is quiet; then every memory
// and count they leave. Block sizes cross the pass length, the filters' turning points and odd
// remainders.
TEST(ReverberBlock, GivesTheFrameFormsBitsAndStopsWhereItFallsQuiet)
{
    const std::vector<std::vector<int>> blockSizes = {{512}, {1}, {3, 224, 7, 225, 1000}, {64, 1115, 2}};
    for (const auto& sizes : blockSizes) {
        SCOPED_TRACE(::testing::Message() << "first block size " << sizes[0]);
        auto byFrame = makeReverb(0.6f, 0.4f);
        auto byBlock = makeReverb(0.6f, 0.4f);
        Signal a = noiseThenSilence(30000, 150000);
        std::size_t at = 1000;
        for (float bad : {kNaN, kInfinity, -kInfinity, kSubnormal, -kSubnormal}) {
            a.left[at] = bad;
            a.right[at + 3] = bad;
            at += 2777;
        }
        Signal b = a;

        const int framesA = runFrames(*byFrame, a);
        const int framesB = runBlocks(*byBlock, b, sizes);
        ASSERT_EQ(framesB, framesA);
        ASSERT_LT(framesA, 150000) << "the reverb should have fallen quiet";
        int differing = 0;
        for (int i = 0; i < framesA; ++i) {
            const auto u = static_cast<std::size_t>(i);
            differing += !sameBits(a.left[u], b.left[u]) || !sameBits(a.right[u], b.right[u]);
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(byBlock->silenceCount, byFrame->silenceCount);
        EXPECT_TRUE(byBlock->quiet());
        EXPECT_TRUE(sameBits(byBlock->output.left, byFrame->output.left));
        EXPECT_TRUE(sameBits(byBlock->output.right, byFrame->output.right));
        for (std::size_t c = 0; c < Reverber::kCombs; ++c) {
            for (auto side : {&Reverber::combsLeft, &Reverber::combsRight}) {
                const auto& x = ((*byFrame).*side)[c];
                const auto& y = ((*byBlock).*side)[c];
                EXPECT_EQ(x.index, y.index);
                EXPECT_TRUE(sameBits(x.store, y.store));
                EXPECT_EQ(std::memcmp(x.buffer.data(), y.buffer.data(), sizeof x.buffer), 0) << "comb " << c;
            }
        }
        for (std::size_t i = 0; i < Reverber::kAllPasses; ++i) {
            for (auto side : {&Reverber::allPassesLeft, &Reverber::allPassesRight}) {
                const auto& x = ((*byFrame).*side)[i];
                const auto& y = ((*byBlock).*side)[i];
                EXPECT_EQ(x.index, y.index);
                EXPECT_EQ(std::memcmp(x.buffer.data(), y.buffer.data(), sizeof x.buffer), 0) << "all-pass " << i;
            }
        }
    }
}

// Where the arithmetic flushes (inside a denormal guard, as the plug-in renders) the block form
// leaves its flushes to it: the frame form's values through a note's life down to quiet; and an
// unusable input sample, which then reaches the memories, clears them at the end of its block
// instead of ringing there.
TEST(ReverberBlock, LeavesTheFlushesToTheArithmeticUnderTheDenormalGuard)
{
    dsp::DenormalGuard guard;
    auto byFrame = makeReverb(0.6f, 0.4f);
    auto byBlock = makeReverb(0.6f, 0.4f);
    Signal a = noiseThenSilence(30000, 150000);
    Signal b = a;
    const int frames = runFrames(*byFrame, a);
    ASSERT_EQ(runBlocks(*byBlock, b, {512}, guard.flushing()), frames);
    int differing = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i)
        differing += a.left[i] != b.left[i] || a.right[i] != b.right[i];
    EXPECT_EQ(differing, 0);

    for (float bad : {kNaN, kInfinity}) {
        auto poisoned = makeReverb(0.6f, 0.4f);
        Signal c = noiseThenSilence(10000, 20000);
        c.left[1000] = bad;
        runBlocks(*poisoned, c, {512}, guard.flushing());
        float tail = 0.0f;  // what rings once the input has stopped: the wet part alone
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            if (i == 1000)
                continue;  // the bad frame's own dry part, for the owner's output guard
            ASSERT_TRUE(std::isfinite(c.left[i]) && std::isfinite(c.right[i])) << "frame " << i;
            if (i >= 10000)
                tail = std::max(tail, std::fabs(c.left[i]));
        }
        EXPECT_GT(tail, 0.01f);  // the reverb rings again behind the cleared block
    }
}

// A quiet reverb runs one frame per call, as the frame form would be called once after a
// wake-up that brought no sound; a loud frame brings the count back and the call runs on.
TEST(ReverberBlock, AQuietReverbRunsOneFrameUnlessTheFrameIsLoud)
{
    auto reverb = makeReverb(0.6f, 0.1f);
    reverb->silenceCount = Reverber::kSilenceLimit + 1;
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    EXPECT_EQ(reverb->process(left.data(), right.data(), 64), 1);
    EXPECT_EQ(reverb->silenceCount, Reverber::kSilenceLimit + 2);

    left[0] = 0.5f;  // the dry part alone (0.99 × 0.5) is audible
    EXPECT_EQ(reverb->process(left.data(), right.data(), 64), 64);
    EXPECT_FALSE(reverb->quiet());
    EXPECT_EQ(reverb->process(left.data(), right.data(), 0), 0);
}

// The filters in their textbook form, in double precision and without any flushing: eight
// damped combs and four all-passes per channel, each with its own ring of cells.
class TextbookReverb {
public:
    TextbookReverb(double feedback, double damping, double wet, double dry)
        : feedback_(feedback), damping_(damping), wet_(wet), dry_(dry)
    {
        for (int side = 0; side < 2; ++side) {
            const int spread = side * Reverber::kStereoSpread;
            for (std::int32_t length : Reverber::kCombLengths)
                combs_[side].push_back({std::vector<double>(static_cast<std::size_t>(length + spread)), 0, 0.0});
            for (std::int32_t length : Reverber::kAllPassLengths)
                allPasses_[side].push_back({std::vector<double>(static_cast<std::size_t>(length + spread)), 0, 0.0});
        }
    }

    std::pair<double, double> frame(double inL, double inR)
    {
        const double x = (inL + inR) * Reverber::kInputGain;
        double out[2] = {0.0, 0.0};
        for (int side = 0; side < 2; ++side) {
            for (Ring& comb : combs_[side]) {
                double& cell = comb.cells[comb.at];
                const double echo = cell;
                comb.lowPass = echo * (1.0 - damping_) + comb.lowPass * damping_;
                cell = x + feedback_ * comb.lowPass;
                comb.at = (comb.at + 1) % comb.cells.size();
                out[side] += echo;
            }
            for (Ring& allPass : allPasses_[side]) {
                double& cell = allPass.cells[allPass.at];
                const double echo = cell;
                cell = out[side] + Reverber::kAllPassFeedback * echo;
                allPass.at = (allPass.at + 1) % allPass.cells.size();
                out[side] = echo - out[side];
            }
        }
        return {out[0] * wet_ + inL * dry_, out[1] * wet_ + inR * dry_};
    }

private:
    struct Ring {
        std::vector<double> cells;
        std::size_t at;
        double lowPass;
    };
    double feedback_, damping_, wet_, dry_;
    std::vector<Ring> combs_[2];
    std::vector<Ring> allPasses_[2];
};

// The block form's float arithmetic stays within -100 dB of the exact values (the largest
// difference against the largest output), for a long and a short room.
TEST(ReverberBlock, StaysWithinMinus100DecibelsOfTheTextbookFilters)
{
    for (float space : {1.0f, 0.0f}) {
        SCOPED_TRACE(::testing::Message() << "space " << space);
        auto reverb = makeReverb(space, 0.5f);
        TextbookReverb reference(reverb->combsLeft[0].feedback, reverb->combsLeft[0].damp1, reverb->wet, reverb->dry);
        Signal s = noiseThenSilence(20000, 30000);
        const Signal in = s;
        ASSERT_EQ(runBlocks(*reverb, s, {512}), 30000);

        double peak = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            const auto [l, r] = reference.frame(in.left[i], in.right[i]);
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            worst = std::max({worst, std::fabs(l - s.left[i]), std::fabs(r - s.right[i])});
        }
        EXPECT_GT(peak, 0.1);
        EXPECT_LT(worst, 1e-5 * peak) << "difference " << 20.0 * std::log10(worst / peak) << " dB";
    }
}

}  // namespace
