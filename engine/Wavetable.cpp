// Sample player: zone choice, the switch behind the 6 ms crossfade of jumps, glide, pitch.
#include "engine/Wavetable.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/SemitoneRatio.h"

namespace engine {

namespace {

// note − rootKey + 60 for any rootKey a file may hold, kept inside int.
int noteIndexFor(int note, std::int32_t rootKey) noexcept
{
    const long long index =
        static_cast<long long>(note) - rootKey + Wavetable::kCentreNoteIndex;
    return static_cast<int>(std::clamp<long long>(index, INT_MIN, INT_MAX));
}

}  // namespace

Wavetable::Wavetable(const library::QUORsnd* soundSet) noexcept : soundSet_(soundSet)
{
    init();
}

void Wavetable::init() noexcept
{
    output_ = 0.0f;
    setDisabled(true);
    lastIndex_ = 0;
    position_ = 0.0;
    noteIndex_ = 0;
    note_ = 0;
    transpose_ = 0;
    fineFactor_ = 1.0f;
    tuningFactor_ = 1.0f;
    deviation_ = 0.0f;
    envelopeOffset_ = 0.0f;
    bendAmount_ = 0.0f;
    bendOffset_ = 0.0f;
    bendRange_ = kDefaultBendRange;
    vibratoOffset_ = 0.0f;
    glideCurrent_ = 0.0f;
    glideStepSize_ = 0.0f;
    looping_ = false;
    quietPosition_ = std::numeric_limits<double>::infinity();
    loopStart_ = -1;
    loopEnd_ = 0;
    glideTarget_ = 0.0f;
    glideTime_ = 0.0f;
    zone_ = 0;
    prevRoot_ = -1;
    restartPending_ = false;
    pendingZone_ = kNothingPending;
    pendingNote_ = kNoNote;
    glideFirst_ = true;
    gain_ = 1.0f;
    fadeTime_ = kFadeTime;
    glideOn_ = false;
    firstTrigger_ = true;
    fileSizeError_ = false;
    outgoing_ = {};
    outgoingShare_ = 1.0f;
    offsetInputs_ = {};
    retune();  // rateFactor, fadeStep, the offsets, frequency and increment of the start values
}

void Wavetable::attach(const library::QUORsnd* soundSet) noexcept
{
    soundSet_ = soundSet;
    attach();
}

void Wavetable::attach() noexcept
{
    if (!soundSet_ || soundSet_->chunkCount() <= 0)
        return;

    glideCurrent_ = 0.0f;
    glideTarget_ = 0.0f;
    setDisabled(true);
    zone_ = kNoZone;
    pendingZone_ = 0;
    pendingNote_ = note_;
    restartPending_ = true;
    glideFirst_ = true;
    position_ = 0.0;
    output_ = 0.0f;
    gain_ = 0.0f;
    outgoing_ = {};  // its zone was the last file's
    switchPending();  // zone 0 at the current note, from frame 0

    pendingZone_ = kNothingPending;
    firstTrigger_ = true;
    setDisabled(!playable(soundSet_->chunk(0)));
}

void Wavetable::trigger(bool restart, int note, int velocity, bool immediate) noexcept
{
    if (isDisabled() || loadFailed_ || !soundSet_)
        return;
    const int count = soundSet_->chunkCount();
    if (count <= 0)
        return;
    // A legato change to a voice whose sample has ended is dropped.
    if (!restart && !looping_ && position_ >= static_cast<double>(lastIndex_))
        return;

    if (count <= 1) {
        pendingZone_ = 0;
    } else {
        // The last zone that answers wins; when none does, whatever was pending stays pending.
        for (int z = 0; z < count; ++z) {
            const library::SampleChunk& c = soundSet_->chunk(z);
            if (c.keyLow <= note && note <= c.keyHigh && c.velocityLow <= velocity &&
                velocity <= c.velocityHigh)
                pendingZone_ = z;
        }
    }
    restartPending_ = restart;
    pendingNote_ = note;
    // Whatever is applied now leaves no head behind: the share waits for a jump render() makes.
    const float share = std::exchange(outgoingShare_, 1.0f);

    if (firstTrigger_) {
        switchPending();
        gain_ = 1.0f;
        firstTrigger_ = false;
        pendingZone_ = kNothingPending;
        return;
    }
    if (glideOn_ && !restart) {
        pendingZone_ = zone_;  // gliding legato keeps its zone
        switchPending();
        pendingZone_ = kNothingPending;
        return;
    }
    if (immediate) {
        // Nothing is heard of the voice: no old head to fade out.
        forgetOutgoing();
        switchPending();
        pendingZone_ = kNothingPending;
        return;
    }
    // Otherwise render() performs the change, through a crossfade when it must jump.
    outgoingShare_ = share;
}

void Wavetable::switchPending() noexcept
{
    if (pendingZone_ < 0 || loadFailed_ || !soundSet_)
        return;
    const library::SampleChunk& c = soundSet_->chunk(pendingZone_);

    if (pendingZone_ != zone_) {
        zone_ = pendingZone_;
        // lastIndex stays 0 for an empty zone rather than wrapping round to 2^32 − 1.
        lastIndex_ = c.sampleCount > 0 ? static_cast<std::uint32_t>(c.sampleCount - 1) : 0u;
        loopStart_ = c.loopStart;
        loopEnd_ = c.loopEnd;
        looping_ = loopEnd_ > 0;
        // A wrap takes the position back to a frame before the loop start at the least.
        const double quiet = static_cast<double>(c.quietFrom) + kQuietReach;
        quietPosition_ = looping_ && loopStart_ - 1.0 >= quiet ? quiet : std::numeric_limits<double>::infinity();
        if (!playable(c)) {
            setDisabled(true);
            // No message box here: this runs on the audio thread. The owner is told instead.
            fileSizeError_ = true;
        }
        if (position_ >= static_cast<double>(lastIndex_))
            position_ = looping_ ? static_cast<double>(loopEnd_) : static_cast<double>(lastIndex_);
    }

    noteIndex_ = noteIndexFor(pendingNote_, c.rootKey);
    note_ = pendingNote_;

    if (restartPending_) {
        restartPending_ = false;
        position_ = 0.0;
        output_ = 0.0f;
    }

    if (glideTime_ > 0.0f) {
        if (glideFirst_) {
            glideCurrent_ = 0.0f;
            glideTarget_ = 0.0f;
            glideFirst_ = false;
        } else if (prevRoot_ != c.rootKey) {
            // The new zone was sampled from another root: say where the glide stands in the new
            // zone's note scale.
            int i = 0;
            for (int j = 0; j < dsp::kNoteCount; ++j) {
                if (dsp::noteFreq[dsp::wrapNoteIndex(static_cast<long long>(transpose_) + j)] >= glideCurrent_) {
                    i = j;
                    break;
                }
            }
            const long long shifted =
                static_cast<long long>(transpose_) + i + prevRoot_ - static_cast<long long>(c.rootKey);
            glideCurrent_ = glideTarget_ = dsp::noteFreq[dsp::wrapNoteIndex(shifted)];
        }
        prevRoot_ = c.rootKey;
        setGlideTarget(tableFrequency());
    }

    retune();
    pendingNote_ = kNoNote;
    pendingZone_ = kFadingIn;
}

void Wavetable::retune() noexcept
{
    // The offsets, the rate factor and the fade step change only with what they are computed
    // from: a retune with the same inputs (the glide's steps, the vibrato's moves) keeps them.
    const OffsetInputs inputs{bendAmount_, bendRange_, deviation_, centreIndex(), rate_, fadeTime_};
    if (!(inputs == offsetInputs_)) {
        bendOffset_ = bendOffsetOf(bendAmount_, bendRange_);
        deviationOffset_ = pitchOffset(deviation_, kDeviationSpan);
        rateFactor_ = kRateNumerator / rate_;
        fadeStep_ = 1.0f / (rate_ * fadeTime_);
        outgoingFadeStep_ = 1.0f / (rate_ * kOutgoingFadeTime);
        offsetInputs_ = inputs;
    }

    float base = tableFrequency();  // the index wraps modulo 128
    if (glideTime_ > 0.0f) {
        // Glide switched on under a sounding note has no glide state yet: start it at the note
        // instead of gliding from 0 Hz.
        if (glideTarget_ == 0.0f)
            glideCurrent_ = glideTarget_ = base;
        base = glideStep();
    }

    setFrequencyFrom(base);
}

float Wavetable::pitchOffset(float x, int span) const noexcept
{
    // Every look-up is clamped to the table, whatever the centre or the span.
    const long long centre = dsp::clampNoteIndex(centreIndex());
    const float here = dsp::noteFreq[static_cast<std::size_t>(centre)];
    if (x > 0.0f)
        return x * dsp::noteFreq[dsp::clampNoteIndex(centre + span)] - x * here;
    if (x < 0.0f) {
        const float amount = -x;
        return amount * dsp::noteFreq[dsp::clampNoteIndex(centre - span)] - amount * here;
    }
    return 0.0f;  // 0, and NaN
}

float Wavetable::bendOffsetOf(float amount, float semitones) const noexcept
{
    const float interval = amount * semitones;
    if (!(interval > 0.0f || interval < 0.0f))  // no bend, and NaN
        return 0.0f;
    const float here = dsp::noteFreq[static_cast<std::size_t>(dsp::clampNoteIndex(centreIndex()))];
    return static_cast<float>(static_cast<double>(here) * (dsp::semitoneRatio(interval) - 1.0));
}

void Wavetable::setDeviation(float s) noexcept
{
    deviation_ = std::isnan(s) ? 0.0f : std::clamp(s, -kMaxDeviation, kMaxDeviation);
}

void Wavetable::setEnvelopeOffset(float x, int span) noexcept
{
    envelopeOffset_ = pitchOffset(x, span);
}

void Wavetable::setVibratoOffset(float x, int span) noexcept
{
    vibratoOffset_ = pitchOffset(x, span);
}

void Wavetable::setBend(float amount, float semitones) noexcept
{
    bendAmount_ = amount;
    bendRange_ = semitones;
    retune();
}

void Wavetable::setTuning(int transpose, float fineFactor) noexcept
{
    transpose_ = transpose;
    fineFactor_ = fineFactor;
    if (glideTime_ > 0.0f) {
        setGlideTarget(tableFrequency());
        retune();
    }
    retune();
}

void Wavetable::setGlideTime(float seconds, bool on) noexcept
{
    glideTime_ = seconds > 0.0f ? seconds : 0.0f;  // a negative or NaN time means no glide
    if (glideTime_ == 0.0f) {
        glideCurrent_ = 0.0f;
        glideTarget_ = 0.0f;
    }
    glideOn_ = on;
}

void Wavetable::setGlideTarget(float f) noexcept
{
    const float distance = glideCurrent_ != 0.0f ? std::fabs(f - glideCurrent_) : 0.0f;
    if (glideTarget_ == 0.0f) {
        glideCurrent_ = glideTarget_ = f;  // no glide under way since the last reset
    } else {
        const float steps = glideTime_ * rate_;
        glideStepSize_ = steps > 0.0f ? distance / steps : distance;
        glideTarget_ = f;
    }
    glideStep();
}

bool Wavetable::playable(const library::SampleChunk& chunk) noexcept
{
    return chunk.data != nullptr && chunk.sampleCount >= kMinPlayableFrames &&
           chunk.capacity >= kMinPlayableFrames;
}

}  // namespace engine
