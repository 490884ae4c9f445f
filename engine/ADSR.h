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

    /// Recomputes the peak, the rates, the sustain target and the release constants; call after
    /// setting a time, the sustain level or the velocity gain.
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

    bool idle() const { return stage_ == AdsrStage::Idle; }
    /// Every tick gives level until the next event: a sustain without smoothing.
    bool holdsLevel() const { return stage_ == AdsrStage::Sustain && !smoothing_; }

    /// Puts the envelope in a stage at a level at once, without what trigger or release do on the
    /// way: the engine's hard stop is jumpTo(Idle, 0); tests and benchmarks start mid-stage so.
    void jumpTo(AdsrStage stage, float level)
    {
        stage_ = stage;
        level_ = level;
    }

    // The shape, read by update(): times in seconds, the sustain level a fraction of the peak.
    void setAttackTime(float seconds) { attackTime_ = seconds; }    // from 0 to the peak
    void setDecayTime(float seconds) { decayTime_ = seconds; }      // for a fall of one peak
    void setSustainLevel(float fraction) { sustainLevel_ = fraction; }
    void setReleaseTime(float seconds) { releaseTime_ = seconds; }  // per fall of the release distance by just under 11
    float attackTime() const { return attackTime_; }
    float decayTime() const { return decayTime_; }
    float sustainLevel() const { return sustainLevel_; }
    float releaseTime() const { return releaseTime_; }

    /// The peak's share of full level, [0.001, 1]; trigger sets it from the velocity curve.
    void setVelocityGain(float gain) { velocityGain_ = gain; }
    float velocityGain() const { return velocityGain_; }
    /// How much of the velocity curve trigger applies: 0 ignores velocity, 1 applies it whole.
    void setVelocityDepth(float depth) { velocityDepth_ = depth; }
    float velocityDepth() const { return velocityDepth_; }

    /// A re-attack starts from the level it finds instead of fading out first when it would be slow.
    void setNoRetriggerFade(bool on) { noRetriggerFade_ = on; }
    bool noRetriggerFade() const { return noRetriggerFade_; }
    /// The output passes through the smoother, and settleCutoff (hertz) is installed in it at the
    /// first Decay sample of a fresh note.
    void setSmoothing(bool on) { smoothing_ = on; }
    bool smoothing() const { return smoothing_; }
    void setSettleCutoff(int hertz) { settleCutoff_ = hertz; }
    int settleCutoff() const { return settleCutoff_; }

    /// Where the envelope stands: its stage and level (before the smoother).
    AdsrStage stage() const { return stage_; }
    float level() const { return level_; }

    // What update() and trigger() derived: levels per sample, the rate they were computed for.
    float attackRate() const { return attackRate_; }
    float decayRate() const { return decayRate_; }
    float peak() const { return peak_; }                    // level at the end of Attack
    float sustainTarget() const { return sustainTarget_; }  // sustain level × peak
    float releaseMultiplier() const { return releaseMultiplier_; }
    float releaseOffset() const { return releaseOffset_; }
    double sampleRate() const { return sampleRate_; }
    const FilterOneP& smoother() const { return smoother_; }
    bool settlePending() const { return settlePending_; }

private:
    float attackTime_ = 0.001f;
    float decayTime_ = 0.0f;
    float sustainLevel_ = 1.0f;
    float releaseTime_ = 0.001f;
    float attackRate_ = 0.01f;
    float decayRate_ = 0.01f;
    float velocityGain_ = 1.0f;
    float level_ = 0.0f;
    AdsrStage stage_ = AdsrStage::Idle;
    float velocityDepth_ = 1.0f;
    double sampleRate_ = 44100.0;  // the rate update() computes for: the owner's, as of the last setSampleRate or trigger
    float sustainTarget_ = 1.0f;
    float peak_ = 1.0f;
    bool noRetriggerFade_ = false;
    FilterOneP smoother_;
    bool smoothing_ = false;
    int settleCutoff_ = 20;
    bool settlePending_ = true;
    float releaseMultiplier_ = 1.0f;
    float releaseOffset_ = 0.0f;
    float rate_ = dsp::kDefaultSampleRate;
};

}  // namespace engine
