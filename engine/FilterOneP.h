// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#pragma once

#include "dsp/QuorMain.h"
#include "dsp/SampleRate.h"

namespace engine {

class FilterOneP : public QuorMain {
public:
    enum Mode : int { LowPass = 0, HighPass = 1 };

    /// 2π as the engine writes it in every cutoff coefficient.
    static constexpr float kTwoPi = 6.28319f;

    /// The rate the cutoffs are computed for (dsp::usableRate of the argument); 44100 until set.
    /// The coefficient in force stays until the next setCutoff or setTone.
    void setSampleRate(float rate) { rate_ = dsp::usableRate(rate); }
    float sampleRate() const { return rate_; }

    /// One sample in, one out. The memory moves by the coefficient's fraction of its distance to
    /// the input; LowPass returns the new memory, HighPass the distance before the move.
    float tick(float x);

    /// Coefficient for the tone controls, cubic in u and limited to [0.02, 1].
    void setTone(float u);

    /// Coefficient 2π × hertz / rate. Deliberately not limited: above rate / 2π the filter
    /// overshoots, which the envelope smoother uses for a one-sample kick at note start.
    void setCutoff(float hertz);

    float state = 0.0f;
    float coefficient = 1.0f;  // a fresh filter passes its input straight through
    int mode = LowPass;
    float output = 0.0f;

private:
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace engine
