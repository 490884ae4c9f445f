// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#pragma once

#include "dsp/Flush.h"
#include "dsp/SampleRate.h"
#include "dsp/Simd.h"

namespace engine {

class FilterOneP {
public:
    enum Mode : int { LowPass = 0, HighPass = 1 };

    /// 2π as the engine writes it in every cutoff coefficient.
    static constexpr float kTwoPi = 6.28319f;

    /// The largest coefficient setCutoff gives: a pole at −0.97, so the memory's distance to a
    /// steady input still shrinks by 3 % a sample. 2π × hertz / rate stays as it is below it (for
    /// the 10 kHz note-start cutoff, at every rate from 31.9 kHz up); at 2 and above, which that
    /// cutoff reaches below 31.4 kHz, the filter would ring ever louder at half the sample rate.
    static constexpr float kMaxStableCoefficient = 1.97f;

    /// The rate the cutoffs are computed for (dsp::usableRate of the argument); 44100 until set.
    /// The coefficient in force stays until the next setCutoff or setTone.
    void setSampleRate(float rate) { rate_ = dsp::usableRate(rate); }
    float sampleRate() const { return rate_; }

    /// The law of one step, for one filter or four side by side (T float or dsp::Float4): the
    /// memory moves by the coefficient's fraction of its distance d to the input, to y.
    template <typename T>
    struct Step {
        T distance;
        T moved;
    };
    template <typename T>
    static Step<T> step(T x, T state, T coefficient)
    {
        const T d = x - state;
        return {d, state + d * coefficient};
    }

    /// One sample in, one out. LowPass returns the new memory, HighPass the distance before the move.
    float tick(float x)
    {
        const auto [d, y] = step(x, state_, coefficient_);
        output_ = mode_ == HighPass ? d : y;
        // Subnormal, infinite and NaN memories are cleared (dsp/Flush.h says why).
        state_ = dsp::flushed(y);
        return output_;
    }

    /// n samples of x through the filter, in place, each as tick gives it. Where the arithmetic
    /// flushes (flushing byArithmetic) the memory is not flushed sample by sample but looked at
    /// once at the end, and cleared if it is infinite or NaN. Arithmetic only.
    void run(float* x, int n, dsp::Flushing flushing);

    /// Coefficient for the tone controls, cubic in u and limited to [0.02, 1].
    void setTone(float u);

    /// Coefficient 2π × hertz / rate, limited to kMaxStableCoefficient. Between 1 and that limit
    /// (a cutoff above rate / 2π) the filter overshoots, which the envelope smoother uses for a
    /// one-sample kick at note start.
    void setCutoff(float hertz);

    /// The coefficient in force, as given: no limit applies (setTone and setCutoff limit theirs).
    void setCoefficient(float coefficient) { coefficient_ = coefficient; }
    float coefficient() const { return coefficient_; }

    /// LowPass or HighPass; a fresh filter is a low-pass.
    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }

    /// The memory (the low-pass value) and the last sample tick gave.
    float state() const { return state_; }
    float output() const { return output_; }

    /// Takes the memory and last output a block form left after running the law with step(), or
    /// a memory to start from, as given (the next tick flushes what needs it).
    void setMemory(float state, float output)
    {
        state_ = state;
        output_ = output;
    }

private:
    float state_ = 0.0f;
    float coefficient_ = 1.0f;  // a fresh filter passes its input straight through
    int mode_ = LowPass;
    float output_ = 0.0f;
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace engine
