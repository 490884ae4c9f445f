// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
//
// The phase walks by the increment per tick and turns just before ±1: at a turn it steps back, so
// the value at the turn is repeated once and the phase never reaches ±1. One cycle takes about
// 4 / increment ticks (the two turns shift it by up to two), so the frequency is
// increment × rate / 4. The owner sets the increment and the waveform, or the increment through setFrequency.
#pragma once

#include <cstdint>

#include "dsp/SampleRate.h"

namespace effects {

class LFOx {
public:
    static constexpr std::int32_t kTriangle = 0;        // output = phase
    static constexpr std::int32_t kSineOfTriangle = 4;  // output = sine(phase in radians), within ±0.8415
    static constexpr float kStartPhase = -1.0f;

    /// Advances the phase by one step and returns the new value.
    float tick()
    {
        ++steps_;
        step(phase_, rising_, increment_);
        output_ = valueAt(waveform_, phase_);
        return output_;
    }

    /// One step of the phase law on a phase and direction: by increment towards the turn ahead;
    /// at a turn a step back instead, and the direction reverses. tick() and the stepped runs
    /// take every step that could reach a turn through it.
    static void step(float& phase, bool& rising, float increment)
    {
        if (rising) {
            phase += increment;
            if (phase >= 1.0f) {
                phase -= increment;
                rising = false;
            }
        } else {
            phase -= increment;
            if (phase <= -1.0f) {
                phase += increment;
                rising = true;
            }
        }
        // A negative, infinite or NaN increment written by the owner would walk the phase out of
        // [-1, 1] for good, and the vibrato or sweep with it: start the cycle again instead.
        if (!(phase >= -1.0f && phase <= 1.0f)) {
            phase = kStartPhase;
            rising = true;
        }
    }

    /// The oscillator's value at a phase for a waveform code.
    static float valueAt(std::int32_t waveform, float phase)
    {
        return waveform == kSineOfTriangle ? sine(phase) : phase;
    }

    /// The sine of x radians for |x| <= 1, the phase's range: its series to the 11th power, in
    /// place of a library call per tick. Within the float epsilon of the true sine, relative (the
    /// first term left out is below 2e-10; the rest is the float arithmetic's rounding).
    static float sine(float x)
    {
        const float x2 = x * x;
        const float p = kSine3 + x2 * (kSine5 + x2 * (kSine7 + x2 * (kSine9 + x2 * kSine11)));
        return x + x * x2 * p;
    }

    /// n steps in one call: out[i] (unless out is null) is the value of step i, each the same bits
    /// tick() would give, and the oscillator ends as n ticks leave it.
    void tick(float* out, int n);

    /// n steps in one call, as tick(out, n) takes them, but phases[i] (unless phases is null) is the
    /// phase of step i whatever the waveform; output ends as tick() would leave it. Without phases
    /// the steps cost a few operations a binade of the phase, and whole cycles nothing once the
    /// cycle's length is known (cycleSteps).
    void stepPhases(float* phases, int n);

    /// The steps after which the oscillator stands where it stood, once two turns at the top have
    /// shown it (the same phase there, the same increment); 0 until then. With a fixed increment
    /// the steps are a fixed law of the phase and direction, so a state met again repeats all
    /// that followed it. Counted only for increments of at least 2^-60, whose sums never come
    /// near the subnormals (so flush-to-zero cannot make two runs differ).
    std::int64_t cycleSteps() const { return cycle_; }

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

    /// The phase step per tick, as given: a negative, infinite or NaN one restarts the cycle at
    /// the next step (setFrequency gives none of them).
    void setIncrement(float increment)
    {
        increment_ = increment;
        forgetCycle();
    }
    float increment() const { return increment_; }

    /// kTriangle or kSineOfTriangle; any other code plays the triangle.
    void setWaveform(std::int32_t waveform) { waveform_ = waveform; }
    std::int32_t waveform() const { return waveform_; }

    /// Where the cycle stands: the phase in [-1, 1], the direction and the last value given.
    float phase() const { return phase_; }
    bool rising() const { return rising_; }
    float output() const { return output_; }

private:
    float phase_ = kStartPhase;
    bool rising_ = true;
    float increment_ = 0.0f;
    std::int32_t waveform_ = kTriangle;
    float output_ = 0.0f;
    // The cycle's length, found by the steps at which two turns at the top came.
    std::int64_t steps_ = 0;         // steps taken since the start
    std::int64_t topTurnAt_ = -1;    // the step of the last turn at the top, -1 for none
    float topTurnPhase_ = 0.0f;      // the phase it left
    std::int64_t cycle_ = 0;         // cycleSteps()

    void forgetCycle()
    {
        topTurnAt_ = -1;
        cycle_ = 0;
    }
    void noteTopTurn(float phase, std::int64_t at);

    // Coefficients of the sine's series: (-1)^k / (2k + 1)!.
    static constexpr float kSine3 = -1.0f / 6.0f;
    static constexpr float kSine5 = 1.0f / 120.0f;
    static constexpr float kSine7 = -1.0f / 5040.0f;
    static constexpr float kSine9 = 1.0f / 362880.0f;
    static constexpr float kSine11 = -1.0f / 39916800.0f;

    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace effects
