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
    smoother.setCutoff(kFreshNoteCutoff);
}

void ADSR::setSampleRate(float rate)
{
    rate_ = dsp::usableRate(rate);
    // Every value made from the rate is made anew for it, a sounding note's included: the stages'
    // rates and the release, and the smoother's coefficient in force (without it the first note's
    // kick would come at the rate the envelope was made at).
    sampleRate = rate_;
    update();
    smoother.setSampleRate(rate_);
    smoother.setCutoff(settlePending ? kFreshNoteCutoff : static_cast<float>(settleCutoff));
}

void ADSR::update()
{
    peak = velocityGain;
    attackRate = ratePerSample(peak, attackTime, sampleRate);
    decayRate = ratePerSample(peak, decayTime, sampleRate);
    sustainTarget = sustainLevel * peak;

    const double releaseSamples = releaseTime * sampleRate;
    const double multiplier =
        releaseSamples > 0.0 ? std::exp(-std::log(kReleaseFactor) / releaseSamples) : 0.0;
    releaseMultiplier = static_cast<float>(multiplier);
    releaseOffset = static_cast<float>(kReleaseFloor * (1.0 - multiplier));
}

void ADSR::trigger(int velocity)
{
    sampleRate = rate_;
    stage = AdsrStage::Attack;
    // The attack rate of the previous update decides, before this note's gain changes it.
    if (!noRetriggerFade && level > 0.0f && attackRate < kPreFadeBelowAttackRate)
        stage = AdsrStage::PreFade;

    const float v = static_cast<float>(velocity) * kVelocityScale;
    float gain = v * v * velocityDepth + (1.0f - velocityDepth);
    // Written so that a NaN depth gives the quiet end, not a NaN envelope.
    if (!(gain >= kMinVelocityGain))
        gain = kMinVelocityGain;
    if (gain > kMaxVelocityGain)
        gain = kMaxVelocityGain;
    velocityGain = gain;

    update();
}

void ADSR::release()
{
    if (level > 0.0f) {
        stage = AdsrStage::Release;
    } else {
        level = 0.0f;
        stage = AdsrStage::Idle;
    }
}

void ADSR::primeSmoother()
{
    smoother.setCutoff(kFreshNoteCutoff);
    settlePending = true;
}

float ADSR::tick()
{
    if (stage == AdsrStage::Sustain)
        return smoothing ? smoother.tick(level) : level;

    switch (stage) {
    case AdsrStage::Attack:
        if (attackStep(level, attackRate, peak))
            stage = AdsrStage::Decay;
        break;
    case AdsrStage::Decay:
        if (decayStep(level, decayRate, sustainTarget))
            stage = AdsrStage::Sustain;
        // The fast note-start coefficient has done its work after one sample; from here the
        // smoother only rounds off steps.
        if (settlePending) {
            smoother.setCutoff(static_cast<float>(settleCutoff));
            settlePending = false;
        }
        break;
    case AdsrStage::Release:
        // A smoothed envelope ends only when its output has followed the level down.
        if (releaseStep(level, releaseMultiplier, releaseOffset) && !smoothing)
            stage = AdsrStage::Idle;
        break;
    case AdsrStage::PreFade:
        if (preFadeStep(level))
            stage = AdsrStage::Attack;
        break;
    case AdsrStage::Sustain:
    case AdsrStage::Idle:
        break;
    }

    if (!smoothing)
        return level;
    const float y = smoother.tick(level);
    if (stage == AdsrStage::Release && y <= kEndLevel) {
        stage = AdsrStage::Idle;
        level = 0.0f;
    }
    return y;
}

int ADSR::render(float* out, int n)
{
    int i = 0;
    while (i < n) {
        if (stage == AdsrStage::Idle)
            return i;
        if (!smoothing && stage == AdsrStage::Attack) {
            // Up to the peak, the level in a local (out may not alias it, but the compiler cannot know).
            float l = level;
            for (; i < n; ++i) {
                if (attackStep(l, attackRate, peak)) {
                    stage = AdsrStage::Decay;
                    out[i++] = l;
                    break;
                }
                out[i] = l;
            }
            level = l;
            continue;
        }
        if (!smoothing && stage == AdsrStage::Release) {
            float l = level;
            for (; i < n; ++i) {
                if (releaseStep(l, releaseMultiplier, releaseOffset)) {
                    stage = AdsrStage::Idle;
                    out[i++] = l;
                    break;
                }
                out[i] = l;
            }
            level = l;
            continue;
        }
        if (stage != AdsrStage::Sustain) {
            out[i++] = tick();
            continue;
        }
        // Sustain lasts until the next event, so the rest of the stretch is sustain.
        if (!smoothing) {
            stretch::fill(out + i, n - i, level);
            return n;
        }
        for (; i < n; ++i) {
            // Once a sample leaves the smoother's memory as it was, every later one is the same.
            const float before = smoother.state();
            out[i] = smoother.tick(level);
            if (smoother.state() == before) {
                stretch::fill(out + i + 1, n - i - 1, out[i]);
                return n;
            }
        }
    }
    return n;
}

}  // namespace engine
