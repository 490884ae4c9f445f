// The reverb's block form: the arithmetic of the frame-by-frame reverb, frame for frame, with the combs four to a register.
//
// A pass of up to kPass frames runs stage by stage: the scaled input sum for every frame, then the
// combs, four to a register, a channel's eight side by side (four frames of each comb are loaded
// from its own delay memory and turned round into four frames of four combs), then each channel's
// four all-passes in series, four frames to a register, then the wet and dry mix. That order gives the same values as the frame
// by frame form because every delay is longer than a pass: no filter reads, within a pass, a cell
// it wrote in the same pass. The comb outputs are added in comb order, as the frame-by-frame form
// adds them (tests/ReverberOracle.h), and every product and sum is the same single float
// operation, so the bits are the same too.
#include "effects/Reverber.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/Simd.h"

namespace effects {

namespace {

using dsp::Float4;

// Frames per pass: the shortest delay of any filter, so that no filter reads back, within a pass,
// what it wrote in the same pass.
constexpr int kPass = *std::min_element(reverb_detail::kAllPassLengths.begin(), reverb_detail::kAllPassLengths.end());
static_assert(kPass <= *std::min_element(reverb_detail::kCombLengths.begin(), reverb_detail::kCombLengths.end()));
static_assert(kPass % 4 == 0);

constexpr int kCombsPerGroup = 4;

// Frames a filter can run before its position turns back to 0: at least the cell it is at.
int framesBeforeTurn(std::int32_t length, std::int32_t index) { return std::max(1, length - index); }

// Four combs with their coefficients and low-pass memories in registers, for one call.
struct CombGroup {
    explicit CombGroup(ReverbComb* first) : comb(first)
    {
        const ReverbComb* c = comb;
        feedback = dsp::set4(c[0].feedback, c[1].feedback, c[2].feedback, c[3].feedback);
        damp1 = dsp::set4(c[0].damp1, c[1].damp1, c[2].damp1, c[3].damp1);
        damp2 = dsp::set4(c[0].damp2, c[1].damp2, c[2].damp2, c[3].damp2);
        store = dsp::set4(c[0].store, c[1].store, c[2].store, c[3].store);
    }

    void keepStores()
    {
        float s[kCombsPerGroup];
        dsp::store4(s, store);
        for (int k = 0; k < kCombsPerGroup; ++k)
            comb[k].store = s[k];
    }

    // One step of the four combs: y the four echoes read back (flushed), x the input; returns
    // what goes into the four delay memories.
    template <dsp::Flushing F>
    Float4 step(Float4 y, Float4 x)
    {
        return ReverbComb::feed<F>(y, x, store, damp1, damp2, feedback);
    }

    ReverbComb* comb;
    Float4 feedback;
    Float4 damp1;
    Float4 damp2;
    Float4 store;
};

// The combs of a channel, two groups of four, run side by side so that their chains of low-pass
// steps overlap in time; the two channels' in turn, which leaves what a step needs in registers.
constexpr int kGroupsPerChannel = 2;
constexpr int kCombsPerChannel = kGroupsPerChannel * kCombsPerGroup;
constexpr int kAllCombs = 2 * kCombsPerChannel;

// Runs every comb over frames of input; sum[0] and sum[1] get the outputs of the left and right
// combs, added in comb order.
template <dsp::Flushing F>
void runCombs(CombGroup* group, const float* input, float* const* sum, int frames)
{
    ReverbComb* comb[kAllCombs];
#pragma GCC unroll 16
    for (int k = 0; k < kAllCombs; ++k)
        comb[k] = group[k / kCombsPerGroup].comb + k % kCombsPerGroup;
    for (int t = 0; t < frames;) {
        int run = frames - t;
        float* p[kAllCombs];
#pragma GCC unroll 16
        for (int k = 0; k < kAllCombs; ++k) {
            run = std::min(run, framesBeforeTurn(comb[k]->length, comb[k]->index));
            p[k] = comb[k]->buffer.data() + comb[k]->index;
        }
        const float* x = input + t;
        int i = 0;
        // Four frames of sixteen combs, a channel's eight at a time (what the registers hold): rows
        // of one comb in, turned into columns of one frame for the steps, and back.
        for (; i + 4 <= run; i += 4) {
            Float4 xj[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                xj[j] = dsp::splat4(x[i + j]);
#pragma GCC unroll 2
            for (int c = 0; c < 2; ++c) {
                float* const* pc = p + c * kCombsPerChannel;
                CombGroup* gc = group + c * kGroupsPerChannel;
                Float4 y[kCombsPerChannel];
#pragma GCC unroll 8
                for (int k = 0; k < kCombsPerChannel; ++k)
                    y[k] = dsp::flushedIf<F>(dsp::load4(pc[k] + i));
                Float4 acc = y[0];  // 0 + y is y, up to the sign of a zero
#pragma GCC unroll 8
                for (int k = 1; k < kCombsPerChannel; ++k)
                    acc = acc + y[k];
                dsp::store4(sum[c] + t + i, acc);
#pragma GCC unroll 2
                for (int g = 0; g < kGroupsPerChannel; ++g) {
                    Float4* yg = y + g * kCombsPerGroup;
                    dsp::transpose4(yg[0], yg[1], yg[2], yg[3]);
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j)
                        yg[j] = gc[g].template step<F>(yg[j], xj[j]);
                    dsp::transpose4(yg[0], yg[1], yg[2], yg[3]);
                }
#pragma GCC unroll 8
                for (int k = 0; k < kCombsPerChannel; ++k)
                    dsp::store4(pc[k] + i, y[k]);
            }
        }
        // The last frames before a comb turns round, one at a time.
        for (; i < run; ++i) {
            float y[kAllCombs];
            float w[kAllCombs];
            const Float4 xi = dsp::splat4(x[i]);
            for (int g = 0; g < 4; ++g) {
                float* const* q = p + g * kCombsPerGroup;
                const Float4 yg = dsp::flushedIf<F>(dsp::set4(q[0][i], q[1][i], q[2][i], q[3][i]));
                dsp::store4(y + g * kCombsPerGroup, yg);
                dsp::store4(w + g * kCombsPerGroup, group[g].template step<F>(yg, xi));
            }
            for (int c = 0; c < 2; ++c) {
                const float* yc = y + c * kCombsPerChannel;
                float acc = yc[0];
                for (int k = 1; k < kCombsPerChannel; ++k)
                    acc += yc[k];
                sum[c][t + i] = acc;
            }
            for (int k = 0; k < kAllCombs; ++k)
                p[k][i] = w[k];
        }
        for (ReverbComb* c : comb) {
            c->index += run;
            if (c->index >= c->length)
                c->index = 0;
        }
        t += run;
    }
}

// Runs the four all-passes of one channel in series over frames of x, in place: four frames to a
// register, each set of frames through all four before the next.
template <dsp::Flushing F>
void runAllPasses(ReverbAllPass* allPass, float* x, int frames)
{
    constexpr int kSeries = static_cast<int>(reverb_detail::kAllPassLengths.size());
    float feedback[kSeries];
    Float4 feedback4[kSeries];
    for (int k = 0; k < kSeries; ++k) {
        feedback[k] = allPass[k].feedback;
        feedback4[k] = dsp::splat4(feedback[k]);
    }
    for (int t = 0; t < frames;) {
        int run = frames - t;
        float* p[kSeries];
#pragma GCC unroll 4
        for (int k = 0; k < kSeries; ++k) {
            run = std::min(run, framesBeforeTurn(allPass[k].length, allPass[k].index));
            p[k] = allPass[k].buffer.data() + allPass[k].index;
        }
        float* v = x + t;
        int i = 0;
        for (; i + 4 <= run; i += 4) {
            Float4 signal = dsp::load4(v + i);
#pragma GCC unroll 4
            for (int k = 0; k < kSeries; ++k) {
                const Float4 b = dsp::flushedIf<F>(dsp::load4(p[k] + i));
                Float4 written;
                signal = ReverbAllPass::pass(b, signal, feedback4[k], written);
                dsp::store4(p[k] + i, written);
            }
            dsp::store4(v + i, signal);
        }
        for (; i < run; ++i) {
            float signal = v[i];
            for (int k = 0; k < kSeries; ++k) {
                signal = ReverbAllPass::pass(dsp::flushedIf<F>(p[k][i]), signal, feedback[k], p[k][i]);
            }
            v[i] = signal;
        }
        for (int k = 0; k < kSeries; ++k) {
            allPass[k].index += run;
            if (allPass[k].index >= allPass[k].length)
                allPass[k].index = 0;
        }
        t += run;
    }
}

// Loudness of four frames, one bit per frame (frame 0 in bit 0): |x| above the level.
int loudBits(Float4 x, Float4 level)
{
    return dsp::maskBits(dsp::greaterThan(dsp::abs4(x), level));
}

}  // namespace

int Reverber::process(float* left, float* right, int n, dsp::Flushing flushing)
{
    if (flushing == dsp::Flushing::each)
        return run<dsp::Flushing::each>(left, right, n);
    const int done = run<dsp::Flushing::byArithmetic>(left, right, n);
    // A memory that holds an infinity or a NaN shows it in the outputs within one turn of the
    // longest comb; what this call handed out goes through the owner's output guard.
    if (!dsp::allFinite(left, done) || !dsp::allFinite(right, done)) {
        mute();
        for (auto* combs : {&combsLeft, &combsRight})
            for (ReverbComb& comb : *combs)
                comb.store = 0.0f;
        output = {};
    }
    return done;
}

template <dsp::Flushing F>
int Reverber::run(float* left, float* right, int n)
{
    // Bits of loud input and loud output, four frames to an entry.
    constexpr int kGroups = kPass / 4;
    alignas(16) float input[kPass];
    alignas(16) float sumL[kPass];
    alignas(16) float sumR[kPass];
    std::uint8_t loudIn[kGroups];
    std::uint8_t loudOut[kGroups];

    float* const sums[] = {sumL, sumR};
    CombGroup combs[] = {CombGroup(&combsLeft[0]), CombGroup(&combsLeft[4]), CombGroup(&combsRight[0]),
                         CombGroup(&combsRight[4])};
    static_assert(kCombs == kCombsPerChannel);
    const Float4 gain = dsp::splat4(kInputGain);
    const Float4 wet4 = dsp::splat4(wet);
    const Float4 dry4 = dsp::splat4(dry);
    const Float4 loudInput = dsp::splat4(kLoudInput);
    const Float4 audible = dsp::splat4(kAudibleOutput);
    const float wet1 = wet;
    const float dry1 = dry;

    int done = 0;
    while (done < n) {
        // A pass ends where the count could first pass the limit, so that the call stops there.
        const std::int64_t untilQuiet = std::max<std::int64_t>(1, std::int64_t{kSilenceLimit} + 1 - silenceCount);
        const int m = static_cast<int>(std::min<std::int64_t>({n - done, kPass, untilQuiet}));
        float* l = left + done;
        float* r = right + done;
        const int whole = m & ~3;

        for (int i = 0; i < whole; i += 4) {
            const Float4 x = inputOf(dsp::load4(l + i), dsp::load4(r + i), gain);
            dsp::store4(input + i, x);
            loudIn[i / 4] = static_cast<std::uint8_t>(loudBits(x, loudInput));
        }
        if (whole < m)
            loudIn[whole / 4] = 0;
        for (int i = whole; i < m; ++i) {
            input[i] = inputOf(l[i], r[i], kInputGain);
            if (std::fabs(input[i]) > kLoudInput)
                loudIn[i / 4] = static_cast<std::uint8_t>(loudIn[i / 4] | 1 << (i & 3));
        }

        runCombs<F>(combs, input, sums, m);
        runAllPasses<F>(allPassesLeft.data(), sumL, m);
        runAllPasses<F>(allPassesRight.data(), sumR, m);

        for (int i = 0; i < whole; i += 4) {
            const Float4 finalL = outputOf<F>(dsp::load4(sumL + i), dsp::load4(l + i), wet4, dry4);
            const Float4 finalR = outputOf<F>(dsp::load4(sumR + i), dsp::load4(r + i), wet4, dry4);
            dsp::store4(l + i, finalL);
            dsp::store4(r + i, finalR);
            loudOut[i / 4] = static_cast<std::uint8_t>(loudBits(finalL, audible) | loudBits(finalR, audible));
        }
        if (whole < m)
            loudOut[whole / 4] = 0;
        for (int i = whole; i < m; ++i) {
            const float finalL = outputOf<F>(sumL[i], l[i], wet1, dry1);
            const float finalR = outputOf<F>(sumR[i], r[i], wet1, dry1);
            l[i] = finalL;
            r[i] = finalR;
            if (std::fabs(finalL) > kAudibleOutput || std::fabs(finalR) > kAudibleOutput)
                loudOut[i / 4] = static_cast<std::uint8_t>(loudOut[i / 4] | 1 << (i & 3));
        }

        // The count as the frames would leave it: from the last loud frame on (a loud output
        // leaves 0, a loud input alone 1), or the old count plus the pass, saturating.
        int last = -1;
        bool lastLoudOut = false;
        for (int g = (m - 1) / 4; g >= 0 && last < 0; --g) {
            const int bits = loudIn[g] | loudOut[g];
            if (bits != 0) {
                const int j = 31 - std::countl_zero(static_cast<std::uint32_t>(bits));
                last = 4 * g + j;
                lastLoudOut = (loudOut[g] >> j & 1) != 0;
            }
        }
        if (last >= 0)
            silenceCount = (lastLoudOut ? 0 : 1) + (m - 1 - last);
        else if (silenceCount > std::numeric_limits<std::int32_t>::max() - m)
            silenceCount = std::numeric_limits<std::int32_t>::max();
        else
            silenceCount += m;

        output = {l[m - 1], r[m - 1]};
        done += m;
        if (quiet())
            break;
    }
    for (CombGroup& group : combs)
        group.keepStores();
    return done;
}

}  // namespace effects
