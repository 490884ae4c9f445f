// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#pragma once

#include "dsp/Flush.h"
#include "dsp/SampleRate.h"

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
        const auto [d, y] = step(x, state, coefficient);
        output = mode == HighPass ? d : y;
        // Subnormal, infinite and NaN memories are cleared (dsp/Flush.h says why).
        state = dsp::flushed(y);
        return output;
    }

    /// Coefficient for the tone controls, cubic in u and limited to [0.02, 1].
    void setTone(float u);

    /// Coefficient 2π × hertz / rate, limited to kMaxStableCoefficient. Between 1 and that limit
    /// (a cutoff above rate / 2π) the filter overshoots, which the envelope smoother uses for a
    /// one-sample kick at note start.
    void setCutoff(float hertz);

    float state = 0.0f;
    float coefficient = 1.0f;  // a fresh filter passes its input straight through
    int mode = LowPass;
    float output = 0.0f;

private:
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace engine
