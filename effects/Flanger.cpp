// Flanger: the mono voice sum through two swept, fed-back delay lines, a short one left and a long one right.
#include "effects/Flanger.h"

#include <algorithm>
#include <cmath>

#include "dsp/Flush.h"
#include "dsp/Simd.h"

namespace effects {

namespace {

// Construction lengths: a margin of 100 samples over the longest sweep of each line.
constexpr std::int32_t kLineMargin = 100;
constexpr double kShortLineSeconds = 0.00608;
constexpr double kLongLineSeconds = 0.0266;
constexpr std::int32_t kLargestLineDelay = static_cast<std::int32_t>(Flanger::kMaxSampleRate);

// Delay times per unit of sweep, in seconds: b = 2 (comb mode) gives 6.4 ms and 28 ms.
constexpr float kShortDelayScale = 0.0032f;
constexpr float kLongDelayScale = 0.014f;
constexpr float kCombSweep = 2.0f;
constexpr std::int32_t kUpdateEvery = 3;  // ticks between delay-time updates
constexpr int kLivePass = 256;            // frames whose sweep the block form works out ahead

// Depth law: c = 0.4 v + 0.5, feedback 0.5 (c + 0.119), sweep 0.4 / (c + 1.1) Hz.
constexpr float kDepthRange = 0.4f;
constexpr float kDepthFloor = 0.5f;
constexpr float kFeedbackScale = 0.5f;
constexpr float kFeedbackOffset = 0.119f;
constexpr float kSweepIncrementScale = 1.6f;  // 4 ticks per cycle × 0.4 Hz
constexpr float kSweepDepthOffset = 1.1f;

// The short line's output must rise above this to count as signal. It is the value of a cell
// not yet written, so a line that has only its start cells to give counts as quiet.
constexpr float kAudibleLevel = DelayL::kStartValue;

std::int32_t lineDelay(double seconds, float rate)
{
    return kLineMargin + static_cast<std::int32_t>(seconds * rate);
}

}  // namespace

Flanger::Flanger(float rate)
    : rate_(dsp::usableRate(rate)),
      lineRate_(rate_),
      rateInt_(static_cast<std::int32_t>(lineRate_)),
      silenceLimit_(static_cast<float>(rateInt_ - 1)),
      lineA_(lineDelay(kShortLineSeconds, lineRate_), kLargestLineDelay),
      lineB_(lineDelay(kLongLineSeconds, lineRate_), kLargestLineDelay)
{
    oscillator_.setWaveform(LFOx::kSineOfTriangle);
}

void Flanger::setDepth(float v)
{
    if (rate_ != lineRate_) {
        lineRate_ = rate_;
        rateInt_ = static_cast<std::int32_t>(rate_);
        // One second each, within the memory the lines already have: nothing is allocated here.
        lineA_.resize(rateInt_);
        lineB_.resize(rateInt_);
        silenceLimit_ = static_cast<float>(rateInt_ - 1);
    }

    // Outside 0 … 1 the feedback could reach 1 and the line ring for ever; a NaN would poison it.
    if (!(v >= 0.0f))
        v = 0.0f;
    else if (v > 1.0f)
        v = 1.0f;

    const float c = kDepthRange * v + kDepthFloor;
    depth_ = c;
    feedback_ = kFeedbackScale * (c + kFeedbackOffset);
    oscillator_.setIncrement(kSweepIncrementScale / (lineRate_ * (c + kSweepDepthOffset)));
}

void Flanger::keep(const Lines& s)
{
    lineA_.keep(s.a);
    lineB_.keep(s.b);
    outA_ = s.outA;
    outB_ = s.outB;
    silenceCount = s.silenceCount;
    updateCounter_ = s.updateCounter;
}

template <bool Full, dsp::Flushing F, typename Sweep>
Flanger::Output Flanger::flange(Lines& s, float x, float feedback, float rate, Sweep sweep)
{
    // The sweep is slow; moving the read positions every third sample is smooth enough.
    if (++s.updateCounter >= kUpdateEvery) {
        const float b = sweep();
        s.a.setDelay(b * kShortDelayScale * rate);
        s.b.setDelay(b * kLongDelayScale * rate);
        s.updateCounter = 0;
    }

    const float inA = dsp::flushedIf<F>(x + s.outA * feedback);
    const float inB = dsp::flushedIf<F>(x + s.outB * feedback);

    if (s.outA > kAudibleLevel)
        s.silenceCount = 0;
    else
        ++s.silenceCount;  // stops at the limit + 1: from there on the tick returns early

    s.outA = dsp::flushedIf<F>(s.a.tick<Full>(inA));
    s.outB = dsp::flushedIf<F>(s.b.tick<Full>(inB));
    return {s.outA, s.outB};
}

// One tick with the lines' lengths as they stand.
template <bool Full>
Flanger::Output Flanger::step(float x, bool combMode)
{
    if (x > 0.0f)
        silenceCount = 0;
    if (isQuiet()) {
        // The feedback memory goes with the outputs, so that waking starts from silence.
        outA_ = 0.0f;
        outB_ = 0.0f;
        return {0.0f, 0.0f};
    }

    // In comb mode the oscillator is not ticked: it keeps its phase for when the sweep resumes.
    const float b = combMode ? kCombSweep : oscillator_.tick() * depth_ + 1.0f;
    sweep_ = b;
    Lines s = lines();
    const Output out = flange<Full, dsp::Flushing::each>(s, x, feedback_, static_cast<float>(rateInt_), [b] { return b; });
    keep(s);
    return out;
}

int Flanger::process(float* left, float* right, int n, bool combMode, float mix, dsp::Flushing flushing)
{
    // Lines not yet full read their unwritten cells as the start value, frame by frame; a full
    // line stays full through the block.
    if (!lineA_.full() || !lineB_.full()) {
        const int quietAt = run<false>(left, right, n, combMode, mix);
        return quietAt > 0 ? quietAt : n;
    }
    int firstQuiet = n;
    bool live = false;
    for (int done = 0; done < n;) {
        const int m = std::min(n - done, kLivePass);
        // Not quiet now, and m frames without signal cannot take the count past the limit: every
        // frame of the pass is live.
        if (static_cast<float>(std::int64_t{silenceCount} + m) <= silenceLimit_) {
            live = true;
            if (flushing == dsp::Flushing::each)
                runLive<dsp::Flushing::each>(left + done, right + done, m, combMode, mix);
            else
                runLive<dsp::Flushing::byArithmetic>(left + done, right + done, m, combMode, mix);
        } else {
            const int quietAt = run<true>(left + done, right + done, m, combMode, mix);
            if (quietAt > 0 && firstQuiet == n)
                firstQuiet = done + quietAt;
        }
        done += m;
    }
    // Left unflushed, an infinity or a NaN that reached a line (from the input, or from the
    // feedback) comes out within a turn of the longer line: the lines start afresh then.
    if (live && flushing == dsp::Flushing::byArithmetic && !(dsp::allFinite(left, n) && dsp::allFinite(right, n))) {
        lineA_.resize(rateInt_);
        lineB_.resize(rateInt_);
        outA_ = 0.0f;
        outB_ = 0.0f;
    }
    return firstQuiet;
}

template <bool Full>
int Flanger::run(float* left, float* right, int n, bool combMode, float mix)
{
    const float dry = 2.0f * mix - 1.0f;
    int quietAt = 0;
    for (int i = 0; i < n; ++i) {
        const Output wet = step<Full>(left[i], combMode);
        left[i] = dry * left[i] + mix * wet.outA;
        right[i] = dry * right[i] + mix * wet.outB;
        if (quietAt == 0 && isQuiet())
            quietAt = i + 1;
    }
    return quietAt;
}

template <dsp::Flushing F>
void Flanger::runLive(float* left, float* right, int n, bool combMode, float mix)
{
    // step with nothing to decide about silence: the oscillator's phases a pass ahead, the
    // settings, the lines' positions and the feedback memories in locals. The oscillator's value
    // is wanted only where the delays move, every third frame, and at the end.
    const std::int32_t waveform = oscillator_.waveform();
    float phases[kLivePass];
    if (!combMode)
        oscillator_.stepPhases(phases, n);
    const float dry = 2.0f * mix - 1.0f;
    const float depth = depth_;
    const float feedback = feedback_;
    const auto rate = static_cast<float>(rateInt_);
    const auto sweepAt = [&](int i) { return combMode ? kCombSweep : LFOx::valueAt(waveform, phases[i]) * depth + 1.0f; };
    Lines s = lines();
    for (int i = 0; i < n; ++i) {
        const float x = left[i];
        if (x > 0.0f)
            s.silenceCount = 0;
        const Output wet = flange<true, F>(s, x, feedback, rate, [&] { return sweepAt(i); });
        left[i] = dry * x + mix * wet.outA;
        right[i] = dry * right[i] + mix * wet.outB;
    }
    keep(s);
    sweep_ = sweepAt(n - 1);
}

}  // namespace effects
