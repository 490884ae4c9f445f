// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#pragma once

#include "engine/QuorMain.h"

namespace engine {

class FilterOneP : public QuorMain {
public:
    enum Mode : int { LowPass = 0, HighPass = 1 };

    /// 2π as the engine writes it in every cutoff coefficient.
    static constexpr float kTwoPi = 6.28319f;

    /// The shared rate, or the start rate of 44100 should the shared one not be positive, so that
    /// no coefficient comes from a division by zero.
    static float currentRate()
    {
        constexpr float kFallbackRate = 44100.0f;
        const float rate = sharedSampleRate.load();
        return rate > 0.0f ? rate : kFallbackRate;
    }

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
};

}  // namespace engine
