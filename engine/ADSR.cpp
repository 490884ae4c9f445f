// Amplitude envelope: linear attack and decay, sustain, exponential release, velocity curve, smoother.
#include "engine/ADSR.h"

#include <cmath>

#include "engine/StretchMath.h"

namespace engine {

namespace {

// The release distance shrinks by this factor every releaseTime seconds.
constexpr double kReleaseFactor = 10.99999985098839;
// The release aims a little below zero, so that it crosses kEndLevel in finite time.
constexpr double kReleaseFloor = -0.0001;

constexpr float kVelocityScale = 0.007874016f;  // 1 / 127 as a float
constexpr float kMinVelocityGain = 0.001f;
constexpr float kMaxVelocityGain = 1.0f;

// A re-attack slower than this per sample would start under the old note's level, and the jump
// would click: such an envelope fades out first.
constexpr float kPreFadeBelowAttackRate = 0.1f;
constexpr float kPreFadeStep = 0.01f;  // per sample: 1 to silence in 100 samples

// One sample of each stage's law, on the level (and the stage's constants) given: true when the
// stage ends there, the level then at its end value. tick and the block form both step through them.
inline bool attackStep(float& level, float rate, float peak)
{
    level += rate;
    if (!(level >= peak))
        return false;
    level = peak;
    return true;
}

inline bool decayStep(float& level, float rate, float target)
{
    level -= rate;
    if (!(level <= target))
        return false;
    level = target;
    return true;
}

inline bool releaseStep(float& level, float multiplier, float offset)
{
    level = level * multiplier + offset;
    if (!(level <= ADSR::kEndLevel))
        return false;
    level = 0.0f;
    return true;
}

inline bool preFadeStep(float& level)
{
    level -= kPreFadeStep;
    if (!(level <= ADSR::kEndLevel))
        return false;
    level = 0.0f;
    return true;
}

// Rate per sample for a stage of the given length; a stage without length passes in one sample.
float ratePerSample(float amount, float seconds, double rate)
{
    const double samples = seconds * rate;
    return samples > 0.0 ? static_cast<float>(amount / samples) : 1.0f;
}

}  // namespace

ADSR::ADSR()
{
    smoother_.setCutoff(kFreshNoteCutoff);
}

void ADSR::setSampleRate(float rate)
{
    rate_ = dsp::usableRate(rate);
    // Every value made from the rate is made anew for it, a sounding note's included: the stages'
    // rates and the release, and the smoother's coefficient in force (without it the first note's
    // kick would come at the rate the envelope was made at).
    sampleRate_ = rate_;
    update();
    smoother_.setSampleRate(rate_);
    smoother_.setCutoff(settlePending_ ? kFreshNoteCutoff : static_cast<float>(settleCutoff_));
}

void ADSR::update()
{
    peak_ = velocityGain_;
    attackRate_ = ratePerSample(peak_, attackTime_, sampleRate_);
    decayRate_ = ratePerSample(peak_, decayTime_, sampleRate_);
    sustainTarget_ = sustainLevel_ * peak_;

    const double releaseSamples = releaseTime_ * sampleRate_;
    const double multiplier =
        releaseSamples > 0.0 ? std::exp(-std::log(kReleaseFactor) / releaseSamples) : 0.0;
    releaseMultiplier_ = static_cast<float>(multiplier);
    releaseOffset_ = static_cast<float>(kReleaseFloor * (1.0 - multiplier));
}

void ADSR::trigger(int velocity)
{
    sampleRate_ = rate_;
    stage_ = AdsrStage::Attack;
    // The attack rate of the previous update decides, before this note's gain changes it.
    if (!noRetriggerFade_ && level_ > 0.0f && attackRate_ < kPreFadeBelowAttackRate)
        stage_ = AdsrStage::PreFade;

    const float v = static_cast<float>(velocity) * kVelocityScale;
    float gain = v * v * velocityDepth_ + (1.0f - velocityDepth_);
    // Written so that a NaN depth gives the quiet end, not a NaN envelope.
    if (!(gain >= kMinVelocityGain))
        gain = kMinVelocityGain;
    if (gain > kMaxVelocityGain)
        gain = kMaxVelocityGain;
    velocityGain_ = gain;

    update();
}

void ADSR::release()
{
    if (level_ > 0.0f) {
        stage_ = AdsrStage::Release;
    } else {
        level_ = 0.0f;
        stage_ = AdsrStage::Idle;
    }
}

void ADSR::primeSmoother()
{
    smoother_.setCutoff(kFreshNoteCutoff);
    settlePending_ = true;
}

float ADSR::tick()
{
    if (stage_ == AdsrStage::Sustain)
        return smoothing_ ? smoother_.tick(level_) : level_;

    switch (stage_) {
    case AdsrStage::Attack:
        if (attackStep(level_, attackRate_, peak_))
            stage_ = AdsrStage::Decay;
        break;
    case AdsrStage::Decay:
        if (decayStep(level_, decayRate_, sustainTarget_))
            stage_ = AdsrStage::Sustain;
        // The fast note-start coefficient has done its work after one sample; from here the
        // smoother only rounds off steps.
        if (settlePending_) {
            smoother_.setCutoff(static_cast<float>(settleCutoff_));
            settlePending_ = false;
        }
        break;
    case AdsrStage::Release:
        // A smoothed envelope ends only when its output has followed the level down.
        if (releaseStep(level_, releaseMultiplier_, releaseOffset_) && !smoothing_)
            stage_ = AdsrStage::Idle;
        break;
    case AdsrStage::PreFade:
        if (preFadeStep(level_))
            stage_ = AdsrStage::Attack;
        break;
    case AdsrStage::Sustain:
    case AdsrStage::Idle:
        break;
    }

    if (!smoothing_)
        return level_;
    const float y = smoother_.tick(level_);
    if (stage_ == AdsrStage::Release && y <= kEndLevel) {
        stage_ = AdsrStage::Idle;
        level_ = 0.0f;
    }
    return y;
}

int ADSR::render(float* out, int n)
{
    int i = 0;
    while (i < n) {
        if (stage_ == AdsrStage::Idle)
            return i;
        if (!smoothing_ && stage_ == AdsrStage::Attack) {
            // Up to the peak, the level in a local (out may not alias it, but the compiler cannot know).
            float l = level_;
            for (; i < n; ++i) {
                if (attackStep(l, attackRate_, peak_)) {
                    stage_ = AdsrStage::Decay;
                    out[i++] = l;
                    break;
                }
                out[i] = l;
            }
            level_ = l;
            continue;
        }
        if (!smoothing_ && stage_ == AdsrStage::Release) {
            float l = level_;
            for (; i < n; ++i) {
                if (releaseStep(l, releaseMultiplier_, releaseOffset_)) {
                    stage_ = AdsrStage::Idle;
                    out[i++] = l;
                    break;
                }
                out[i] = l;
            }
            level_ = l;
            continue;
        }
        if (stage_ != AdsrStage::Sustain) {
            out[i++] = tick();
            continue;
        }
        // Sustain lasts until the next event, so the rest of the stretch is sustain.
        if (!smoothing_) {
            stretch::fill(out + i, n - i, level_);
            return n;
        }
        for (; i < n; ++i) {
            // Once a sample leaves the smoother's memory as it was, every later one is the same.
            const float before = smoother_.state();
            out[i] = smoother_.tick(level_);
            if (smoother_.state() == before) {
                stretch::fill(out + i + 1, n - i - 1, out[i]);
                return n;
            }
        }
    }
    return n;
}

}  // namespace engine
