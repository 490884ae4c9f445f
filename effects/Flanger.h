// Flanger: the mono voice sum through two swept, fed-back delay lines, a short one left and a long one right.
//
// One sine-of-triangle oscillator sweeps both delay times together; in comb mode the sweep stops
// and both lines sit at fixed lengths, a static comb filter. The caller mixes the two outputs with
// the dry signal. Once the input has stayed at or below 0 and the short line's output at or below
// 0.001 for rateInt ticks, the flanger reports itself quiet, returns (0, 0) and stands still,
// so that the render loop can skip it; an input above 0, or silenceCount set to 0, wakes it.
// The fed-back inputs and the lines' outputs are flushed (dsp/Flush.h) where the arithmetic does
// not flush by itself; where it does (the caller says so, once per process call), process looks
// once for an infinity or a NaN in its outputs instead and starts both lines afresh on one.
//
// Threads. All of it belongs to the audio thread, as the engine that owns it does (the plug-in
// hands parameter changes made elsewhere to the next block). Every delay time passes the lines'
// own clamping, so no value setDepth writes can take a read outside a line.
//
// Memory. Each line is given, at construction, room for one second at kMaxSampleRate. A new
// host rate resizes the lines within that room; above it the lines stay at that size, which
// still holds every delay the sweep asks for (at most 28 ms).
#pragma once

#include <cstdint>

#include "dsp/Simd.h"
#include "effects/DelayL.h"
#include "effects/LFOx.h"
#include "dsp/SampleRate.h"

namespace effects {

class Flanger {
public:
    /// The highest rate for which the lines hold a full second.
    static constexpr float kMaxSampleRate = 192000.0f;

    /// Outputs of one tick: outA from the short line (left), outB from the long line (right).
    struct Output {
        float outA;
        float outB;
    };

    /// Lines sized for the rate (100 + trunc(0.00608 × rate) and 100 + trunc(0.0266 × rate)
    /// samples; dsp::usableRate of the argument), depth 0.3, no feedback, oscillator standing until
    /// the first setDepth.
    explicit Flanger(float rate = dsp::kDefaultSampleRate);

    Flanger(const Flanger&) = delete;
    Flanger& operator=(const Flanger&) = delete;

    /// v is the FlangerDepth value, 0 … 1 (outside values are limited to it, NaN counts as 0).
    /// Also adopts a rate changed by setSampleRate: both lines become one second long.
    void setDepth(float v);

    /// The owner's rate (dsp::usableRate of the argument); the next setDepth adopts it.
    void setSampleRate(float rate) { rate_ = dsp::usableRate(rate); }

    /// n frames, one tick each, with the render loop's mix: left[i] is the mono input x of frame
    /// i; combMode holds the delays fixed (Combi Fx above 0.5). With dry = 2 mix − 1 each frame
    /// becomes left = dry × x + mix × outA, right = dry × right + mix × outB (right is the right
    /// channel as it arrives; left and right distinct), outA and outB the lines' outputs of the
    /// tick, which outA() and outB() give after it. Returns the number of frames up to and
    /// including the first one at whose end the flanger was quiet, n when there was none: a
    /// render loop with no effect after the flanger falls silent after it. Arithmetic only: no
    /// allocation, no lock.
    /// flushing: what the caller's floating-point environment leaves to the arithmetic.
    int process(float* left, float* right, int n, bool combMode, float mix,
                dsp::Flushing flushing = dsp::Flushing::each);

    /// True while the flanger is quiet and its tick does nothing (count above the limit).
    bool isQuiet() const { return static_cast<float>(silenceCount) > silenceLimit_; }

    /// Ticks without signal; the note start sets it to 0 to wake the flanger.
    std::int32_t silenceCount = 0;

    float depth() const { return depth_; }
    float feedback() const { return feedback_; }
    /// Sweep value b of the last live tick: delay A is b × 0.0032 × rateInt samples, delay B
    /// b × 0.014 × rateInt.
    float sweep() const { return sweep_; }
    float lineRate() const { return lineRate_; }
    std::int32_t rateInt() const { return rateInt_; }
    float silenceLimit() const { return silenceLimit_; }
    float outA() const { return outA_; }
    float outB() const { return outB_; }
    const LFOx& oscillator() const { return oscillator_; }
    const DelayL& lineA() const { return lineA_; }
    const DelayL& lineB() const { return lineB_; }

private:
    // What a tick changes besides the oscillator, as plain values a loop keeps in registers.
    struct Lines {
        DelayL::Ring a;
        DelayL::Ring b;
        float outA;
        float outB;
        std::int32_t silenceCount;
        std::int32_t updateCounter;
    };
    Lines lines() const { return {lineA_.ring(), lineB_.ring(), outA_, outB_, silenceCount, updateCounter_}; }
    void keep(const Lines& s);
    // The law of one tick that is not quiet, once the input has had its say on the silence count:
    // every third tick the delays move to the sweep value sweep() gives (asked for only then),
    // the fed-back inputs go in, the count towards quiet moves on, the lines give their outputs.
    template <bool Full, dsp::Flushing F, typename Sweep>
    [[gnu::always_inline]] static inline Output flange(Lines& s, float x, float feedback, float rate, Sweep sweep);
    // One tick with the lines' lengths as they stand, silence test and oscillator included.
    template <bool Full>
    [[gnu::always_inline]] inline Output step(float x, bool combMode);
    // process frame by frame over lines that are, or are not yet, full; returns the frames up to
    // and including the first one that ends quiet, 0 when none does.
    template <bool Full>
    int run(float* left, float* right, int n, bool combMode, float mix);
    // process over full lines for at most kLivePass frames none of which can end quiet.
    template <dsp::Flushing F>
    void runLive(float* left, float* right, int n, bool combMode, float mix);

    // Declared in this order on purpose: the lines are sized from the rate members.
    float rate_;
    float lineRate_;
    std::int32_t rateInt_;
    float silenceLimit_;
    DelayL lineA_;
    DelayL lineB_;
    LFOx oscillator_;
    float depth_ = 0.3f;
    float feedback_ = 0.0f;
    float outA_ = 0.0f;
    float outB_ = 0.0f;
    float sweep_ = 0.0f;
    std::int32_t updateCounter_ = 0;
};

}  // namespace effects
