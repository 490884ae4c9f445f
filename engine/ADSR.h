// Amplitude envelope: linear attack and decay, sustain, exponential release, velocity curve, smoother.
#pragma once

#include "engine/FilterOneP.h"
#include "dsp/SampleRate.h"

namespace engine {

enum class AdsrStage : int { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Idle = 4, PreFade = 5 };

class ADSR {
public:
    /// Smoother cutoff for the first sample of a fresh note: above rate / 2π, so the first output
    /// overshoots the peak (1.42476 × peak at 44100 Hz) and gives the pluck its edge.
    static constexpr float kFreshNoteCutoff = 10000.0f;
    /// Below this the envelope counts as finished, in Release and in PreFade.
    static constexpr float kEndLevel = 0.001f;

    ADSR();

    /// The rate of the owner (dsp::usableRate of the argument; 44100 until set), adopted at once:
    /// sampleRate, the stages' rates, the release constants and the smoother's coefficient in force
    /// follow it. Each trigger copies it into sampleRate again.
    void setSampleRate(float rate);

    /// Recomputes peak, rates, sustainTarget and the release constants; call after writing a time,
    /// a level, velocityGain or sampleRate.
    void update();
    /// Starts a note; velocity 0 … 127.
    void trigger(int velocity);
    /// Ends a note from whatever stage it is in.
    void release();
    /// Advances one sample and returns the envelope value.
    float tick();
    /// The next n values into out, each as tick() gives it, bit for bit, up to and including the
    /// sample after which the envelope is idle; how many it wrote (0 for an idle envelope). A
    /// sustain is written at once: its value stays, or (smoothed) stays once the smoother settles.
    int render(float* out, int n);

    /// Sets the smoother up for a fresh note: fast coefficient now, the settle cutoff at the first
    /// Decay sample. Note start calls it when the envelope is Idle.
    void primeSmoother();

    bool idle() const { return stage == AdsrStage::Idle; }
    /// Every tick gives level until the next event: a sustain without smoothing.
    bool holdsLevel() const { return stage == AdsrStage::Sustain && !smoothing; }

    float attackTime = 0.001f;    // seconds from 0 to peak
    float decayTime = 0.0f;       // seconds for a fall of one peak
    float sustainLevel = 1.0f;    // fraction of peak
    float releaseTime = 0.001f;   // seconds per fall of the release distance by a factor of just under 11
    float attackRate = 0.01f;     // level per sample
    float decayRate = 0.01f;      // level per sample
    float velocityGain = 1.0f;    // from the velocity curve, [0.001, 1]
    float level = 0.0f;
    AdsrStage stage = AdsrStage::Idle;
    float velocityDepth = 1.0f;   // 0 ignores velocity, 1 applies the whole curve
    double sampleRate = 44100.0;  // the rate update() computes for: the owner's, as of the last setSampleRate or trigger
    float sustainTarget = 1.0f;   // sustainLevel × peak
    float peak = 1.0f;            // level at the end of Attack
    bool noRetriggerFade = false;
    FilterOneP smoother;
    bool smoothing = false;
    int settleCutoff = 20;        // hertz, installed in the smoother at the first Decay sample
    bool settlePending = true;
    float releaseMultiplier = 1.0f;
    float releaseOffset = 0.0f;

private:
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace engine
