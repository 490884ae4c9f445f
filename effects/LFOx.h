// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
//
// The phase walks by `increment` per tick and turns just before ±1: at a turn it steps back, so
// the value at the turn is repeated once and the phase never reaches ±1. One cycle takes about
// 4 / increment ticks (the two turns shift it by up to two), so the frequency is
// increment × rate / 4. The owner sets increment and waveform directly, or through setFrequency.
#pragma once

#include <cstdint>

#include "dsp/QuorMain.h"
#include "dsp/SampleRate.h"

namespace effects {

class LFOx : public QuorMain {
public:
    static constexpr std::int32_t kTriangle = 0;        // output = phase
    static constexpr std::int32_t kSineOfTriangle = 4;  // output = sin(phase in radians), within ±0.8415
    static constexpr float kStartPhase = -1.0f;

    /// Advances the phase by one step and returns the new value.
    float tick();

    /// increment = 4 × hz / the sample rate: a cycle of about rate / hz ticks. A frequency that is
    /// negative or not finite stops the oscillator (increment 0) rather than running it backwards
    /// or into NaN.
    void setFrequency(float hz);

    /// The rate setFrequency computes with (dsp::usableRate of the argument), 44100 until set. The
    /// increment in force stays until the next setFrequency.
    void setSampleRate(float rate) { rate_ = dsp::usableRate(rate); }
    float sampleRate() const { return rate_; }

    /// Back to the start of a cycle: phase -1 and rising; the last output is forgotten.
    void restart();

    float phase = kStartPhase;
    bool rising = true;
    float increment = 0.0f;
    std::int32_t waveform = kTriangle;  // kTriangle or kSineOfTriangle; any other code plays the triangle
    float output = 0.0f;

private:
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace effects
