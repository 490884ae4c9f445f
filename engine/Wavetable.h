// Sample player: one voice reading the key- and velocity-chosen zone of a sample file.
//
// The voice reads its zone at a fractional position with linear interpolation (or, set so, the
// 8-tap windowed sinc of dsp/SincKernel.h, which leaves no images above a low note), loops it or stops
// at its end, and turns a MIDI note plus its pitch offsets into a playback increment. A zone is
// played at its recorded speed when noteIndex (note − rootKey + 60) is 60, at a 44100 Hz output
// rate. A sounding voice that must jump (to another zone, or back to frame 0) crossfades: the new
// read head rises from 0 over 6 ms (a click-free start), while an outgoing head plays on where the
// old one stood, at its zone and increment, its gain falling to 0. Into a sustained (looped) zone
// it falls over the same 6 ms, so the two gains add up to where they stood and the new note speaks
// at once. Into a plucked one (a one-shot recording, whose loop is its silent tail) it falls at
// the rate that takes a full gain down in 60 ms, from the level the owner's envelope gave it: long enough to bridge the quiet first
// milliseconds such recordings begin with, as the last note's release does in a polyphonic
// instrument (shorter fades leave a dip there, longer ones smear the old pitch). Two outgoing heads may sound at once (a grace note and its main note); a
// jump asked for while both still sound waits until one has faded. An optional glide slides the
// pitch linearly in hertz.
//
// Threads. All of it belongs to the audio thread, as the engine that owns the voice does (the
// plug-in hands parameter changes made elsewhere to the next block): plain arithmetic on plain
// members, no lock, nothing allocated. attach() must not overlap a render() of this voice (the
// owner re-attaches between blocks).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "dsp/NoteFrequencies.h"
#include "dsp/SampleRate.h"
#include "library/QUORsnd.h"

namespace engine {

class Wavetable {
public:
    // pendingZone states besides a zone index.
    static constexpr int kNothingPending = -2;
    static constexpr int kFadingIn = -1;
    static constexpr int kNoZone = -1;
    static constexpr int kNoNote = -1;

    static constexpr int kCentreNoteIndex = 60;         // noteIndex of recorded speed
    static constexpr float kRateNumerator = 4045.476f;  // 24 × 44100 / dsp::noteFreq[60]
    static constexpr float kOneOver24 = 0.0416666679f;
    static constexpr float kFadeTime = 0.006f;          // seconds of a new head's fade in
    static constexpr float kOutgoingFadeTime = 0.060f;  // seconds of the bridging fade out
    static constexpr int kOutgoingHeads = 2;
    static constexpr float kMinFrequency = 1e-12f;      // a negative pitch plays (almost) stopped
    static constexpr float kMaxFrequency = dsp::noteFreq[dsp::kHighestNote];
    static constexpr float kMaxDeviation = 12.0f;
    static constexpr int kDeviationSpan = 12;           // deviation 1 = one octave up
    static constexpr float kDefaultBendRange = 2.0f;  // semitones
    static constexpr int kMinPlayableFrames = 2;
    /// Frames before the one at its position that a read may take (the linear read takes that
    /// frame and the next; one more for a wider interpolator): what readsOnlySilence() keeps clear
    /// of the audible frames.
    static constexpr int kQuietReach = 1;

    /// How a fractional position is read: between two frames, or through the windowed sinc.
    enum class Interpolation { Linear, High };

    /// soundSet may be null; the voice is then silent until attach(soundSet).
    explicit Wavetable(const library::QUORsnd* soundSet = nullptr) noexcept;

    /// Start values; the voice is disabled until attach().
    void init() noexcept;

    /// The output rate (dsp::usableRate of the argument), 44100 until set. The increment and the
    /// fade step follow it at the next retune, a glide's step size at the next glide set-up.
    void setSampleRate(float rate) noexcept { rate_ = dsp::usableRate(rate); }
    float sampleRate() const noexcept { return rate_; }

    /// Binds the voice to its sample file just (re)loaded: zone 0 at the current note, restarted,
    /// gain 0, the next trigger applied at once. Stays disabled (and raises takeFileSizeError)
    /// when zone 0 has fewer than two frames. A file without zones leaves the voice as it was.
    /// Real-time safe: the owner may re-attach on the audio thread between blocks.
    void attach() noexcept;
    /// The same for another sample file, which the voice plays from now on.
    void attach(const library::QUORsnd* soundSet) noexcept;

    /// Requests a note. restart plays the sample from frame 0; immediate applies the change now
    /// instead of through a 6 ms crossfade (for a voice whose envelope is idle).
    void trigger(bool restart, int note, int velocity, bool immediate) noexcept;

    /// The voice as cut off: gain 0 and no outgoing head, so that the next note rises from silence
    /// instead of crossfading from what was cut. Position, zone and what is pending stay.
    void cut() noexcept
    {
        gain_ = 0.0f;
        forgetOutgoing();
    }

    /// The share of the sounding head's gain the head the next bridging jump leaves keeps, 0 … 1
    /// (1 until set, and again after each jump): the owner's envelope level before the note over
    /// its level after it, so that a note restarted over a released one does not lift the old head
    /// back up for the 60 ms of the bridge.
    void setOutgoingShare(float share) noexcept { outgoingShare_ = share >= 0.0f ? std::min(share, 1.0f) : 0.0f; }

    /// Applies the pending zone and note.
    void switchPending() noexcept;

    /// The next output sample; 0, and the position left where it is, while readsOnlySilence().
    float render() noexcept;
    /// The next n output samples into out, each as render() would give it, bit for bit. What stays
    /// the same over the stretch (zone, bounds, increment, flags) is looked up once; the samples of
    /// a crossfade, and zones whose bounds need the read clamp, go sample by sample.
    void render(float* out, int n) noexcept;

    /// True when nothing this voice can still read, as it stands, is audible: it loops at full
    /// gain over frames behind its zone's quietFrom (the silent tail behind a one-shot recording),
    /// with nothing pending, no outgoing head and no glide under way. Its output then stays below −150 dBFS at every
    /// level the instrument reaches, so its owner may leave it out; render gives zeros without
    /// moving the position (which no later read can tell from a moved one: every frame the loop
    /// reaches is as quiet).
    bool readsOnlySilence() const noexcept;

    /// Recomputes frequency and increment from all pitch inputs; advances a glide by one step.
    void retune() noexcept;

    /// Random pitch deviation as a fraction of the way to the note an octave away; no retune.
    void setDeviation(float s) noexcept;
    /// Pitch-envelope offset: x = ±1 moves to the note span semitones above/below; no retune.
    void setEnvelopeOffset(float x, int span) noexcept;
    /// Vibrato offset, same rule as the envelope offset; no retune.
    void setVibratoOffset(float x, int span) noexcept;
    /// Pitch bend amount (−1 … 1, 0 exactly no bend) over a range in semitones (fractions are
    /// cents), then retune. The bend moves the pitch by amount × range semitones: equal steps of
    /// the wheel are equal intervals, as MIDI files assume. A NaN amount or range bends nothing.
    void setBend(float amount, float semitones) noexcept;
    /// Transposition in semitones and fine-tuning factor, then retune.
    void setTuning(int transpose, float fineFactor) noexcept;
    /// Glide time in seconds (0: no glide); on makes legato changes keep the zone and glide.
    void setGlideTime(float seconds, bool on) noexcept;
    /// Starts a glide towards f (hertz, in the current zone's note scale).
    void setGlideTarget(float f) noexcept;
    /// Advances the glide one step; the frequency reached.
    float glideStep() noexcept;

    /// Microtuning factor of the next note, written by the note start before a trigger.
    void setTuningFactor(float factor) noexcept { tuningFactor_ = factor; }
    /// The next glide set-up starts from the new note without a slide.
    void setGlideFirst() noexcept { glideFirst_ = true; }

    /// Linear (the default, the instrument's own sound) or High: about ten times the reading work
    /// of a voice-sample (BM_VoiceSteadyHigh), images above a slowed-down sample more than 70 dB
    /// below it. Set between renders.
    void setInterpolation(Interpolation mode) noexcept { interpolation_ = mode; }
    Interpolation interpolation() const noexcept { return interpolation_; }

    /// While disabled, render() gives 0 and trigger() does nothing. A voice is disabled until an
    /// attach() binds a playable zone 0, and again after a switch to a zone of fewer than two frames.
    void setDisabled(bool disabled) noexcept { disabled_ = disabled; }
    bool isDisabled() const noexcept { return disabled_; }

    /// Set by the owner when a file of the sound set it attached failed to load: the voice then
    /// renders silence and ignores triggers, until the owner attaches a set that loaded cleanly.
    void setLoadFailed(bool failed) noexcept { loadFailed_ = failed; }
    bool loadFailed() const noexcept { return loadFailed_; }

    /// True once after a switch (in attach or during play) selected a zone of fewer than two
    /// frames; the voice then went silent until the next attach. The player shows no message, as
    /// it runs on the audio thread: an owner that shows "File Size Error!" ("Error!") does so from
    /// its own thread when this says so.
    bool takeFileSizeError() noexcept { return std::exchange(fileSizeError_, false); }

    // Read access for the owner, the editor and tests.
    const library::QUORsnd* soundSet() const noexcept { return soundSet_; }
    float output() const noexcept { return output_; }
    int note() const noexcept { return note_; }
    int noteIndex() const noexcept { return noteIndex_; }
    int zone() const noexcept { return zone_; }
    int pendingZone() const noexcept { return pendingZone_; }
    double position() const noexcept { return position_; }
    float increment() const noexcept { return increment_; }
    float frequency() const noexcept { return frequency_; }
    float gain() const noexcept { return gain_; }
    /// The gains of the heads jumps left, falling to 0, added up; 0 when no head fades out.
    float outgoingGain() const noexcept
    {
        float sum = 0.0f;
        for (const OutgoingHead& h : outgoing_)
            sum += h.gain;
        return sum;
    }
    float fadeStep() const noexcept { return fadeStep_; }
    float outgoingFadeStep() const noexcept { return outgoingFadeStep_; }
    float rateFactor() const noexcept { return rateFactor_; }
    bool looping() const noexcept { return looping_; }
    std::uint32_t lastIndex() const noexcept { return lastIndex_; }
    int transpose() const noexcept { return transpose_; }
    float fineFactor() const noexcept { return fineFactor_; }
    float tuningFactor() const noexcept { return tuningFactor_; }
    float deviation() const noexcept { return deviation_; }
    float deviationOffset() const noexcept { return deviationOffset_; }
    float envelopeOffset() const noexcept { return envelopeOffset_; }
    float vibratoOffset() const noexcept { return vibratoOffset_; }
    float bendOffset() const noexcept { return bendOffset_; }
    float bendAmount() const noexcept { return bendAmount_; }
    float bendRange() const noexcept { return bendRange_; }
    float glideCurrent() const noexcept { return glideCurrent_; }
    float glideTarget() const noexcept { return glideTarget_; }
    float glideStepSize() const noexcept { return glideStepSize_; }
    float glideTime() const noexcept { return glideTime_; }
    bool glideOn() const noexcept { return glideOn_; }

private:
    /// One step of a glide from current towards target by stepSize hertz: the last step lands on
    /// the target. (Stepping past it and back would leave the glide up to a step short for good,
    /// and a glide shorter than one step would never move at all.)
    static float glidedTowards(float current, float target, float stepSize) noexcept;

    /// The pitch law: what the pitch inputs as the last retune left them make of a base frequency.
    /// The retune and the block form's glide both play through it.
    struct PitchLaw {
        float fineFactor, tuningFactor;
        float deviationOffset, vibratoOffset, bendOffset, envelopeOffset;
        float rateFactor;
        /// base × fine × tuning plus the offsets, within kMinFrequency … kMaxFrequency.
        float frequency(float base) const noexcept;
        /// The playback increment, in frames of the zone per output frame, of a frequency.
        float increment(float frequency) const noexcept { return frequency * rateFactor * kOneOver24; }
    };
    PitchLaw pitchLaw() const noexcept
    {
        return {fineFactor_, tuningFactor_, deviationOffset_, vibratoOffset_, bendOffset_, envelopeOffset_, rateFactor_};
    }

    float pitchOffset(float x, int span) const noexcept;
    /// The bend's offset in hertz: the clamped centre note's frequency × (2^(amount·range/12) − 1).
    float bendOffsetOf(float amount, float semitones) const noexcept;
    long long centreIndex() const noexcept { return static_cast<long long>(noteIndex_) + transpose_; }
    float tableFrequency() const noexcept { return dsp::noteFreq[dsp::wrapNoteIndex(centreIndex())]; }
    /// Where a head reads: its zone's bounds, and its position and increment.
    struct Head {
        double position = 0.0;
        float increment = 0.0f;
        bool looping = false;
        int loopStart = -1;
        int loopEnd = 0;
        std::uint32_t lastIndex = 0;
        /// Moves a position at or past the loop end back into the loop.
        void wrapLoop() noexcept;
        bool ended() const noexcept { return !looping && position >= static_cast<double>(lastIndex); }
    };
    /// The head a jump left: where it reads, its zone and its falling gain (0: none).
    struct OutgoingHead {
        Head head;
        int zone = kNoZone;
        float gain = 0.0f;
        float step = 0.0f;  // its fall per frame
    };
    /// Whether a jump into the zone just switched to leaves the long, bridging fade: a zone that
    /// does not loop, or whose loop lies in its inaudible tail.
    bool bridgesInto(const library::SampleChunk& chunk) const noexcept
    {
        return !looping_ || chunk.loopStart >= chunk.quietFrom;
    }
    /// The head playing now, as a Head.
    Head currentHead() const noexcept { return {position_, increment_, looping_, loopStart_, loopEnd_, lastIndex_}; }
    static float readSample(const library::SampleChunk& chunk, double position) noexcept;
    /// A head's sample by the interpolation set: the linear read, or the windowed sinc, whose frames
    /// past a loop's end are the loop's first ones again and those outside the zone 0.
    float readHead(const library::SampleChunk& chunk, const Head& head) const noexcept
    {
        return interpolation_ == Interpolation::High ? readSinc(chunk, head) : readSample(chunk, head.position);
    }
    static float readSinc(const library::SampleChunk& chunk, const Head& head) noexcept;
    /// Frames of the steady state through the windowed sinc, one by one.
    int readSteadySinc(const library::SampleChunk& chunk, float* out, int n) noexcept;
    void wrapLoop() noexcept;
    /// Takes a pending change before a frame: a change within the zone at once, a jump as the start
    /// of a crossfade once no old head sounds any more.
    void takePending() noexcept;
    /// The current head's next frame, faded in where its gain is below 1.
    float renderCurrent() noexcept;
    /// The outgoing heads' next frame at their falling gains, added up.
    float renderOutgoing() noexcept;
    bool anyOutgoing() const noexcept { return outgoing_[0].gain > 0.0f || outgoing_[1].gain > 0.0f; }
    void forgetOutgoing() noexcept
    {
        for (OutgoingHead& h : outgoing_)
            h.gain = 0.0f;
    }
    /// Frequency and increment from a base frequency and the offsets as the last retune set them.
    void setFrequencyFrom(float base) noexcept;
    /// The frequency a sum of base and offsets plays at: within kMinFrequency … kMaxFrequency.
    static float clampedFrequency(float f) noexcept;
    /// The position at which a read stops: the loop end of a looping zone, else the last index.
    double readEnd() const noexcept
    {
        return looping_ ? static_cast<double>(loopEnd_) : static_cast<double>(lastIndex_);
    }
    /// Samples of a stretch in which nothing is pending and the gain is 1; how many it rendered.
    int renderSteady(float* out, int n) noexcept;
    /// Frames of a fade in without an outgoing head, up to and including the one at full gain.
    int readFadingIn(const float* data, float* out, int n) noexcept;
    /// Frames while a glide moves the increment, up to and including the one that reaches the target.
    int readGliding(const float* data, float* out, int n) noexcept;
    /// Frames at a steady increment.
    int readSteady(const float* data, float* out, int n) noexcept;
    static bool playable(const library::SampleChunk& chunk) noexcept;

    const library::QUORsnd* soundSet_ = nullptr;
    float rate_ = dsp::kDefaultSampleRate;
    float output_ = 0.0f;
    bool disabled_ = true;
    bool loadFailed_ = false;
    std::uint32_t lastIndex_ = 0;
    float rateFactor_ = 0.0f;
    double position_ = 0.0;
    float increment_ = 0.0f;
    int noteIndex_ = 0;
    int note_ = 0;
    int transpose_ = 0;
    float fineFactor_ = 1.0f;
    float tuningFactor_ = 1.0f;
    float deviation_ = 0.0f;
    float envelopeOffset_ = 0.0f;
    float bendAmount_ = 0.0f;
    float bendOffset_ = 0.0f;
    float bendRange_ = kDefaultBendRange;
    float vibratoOffset_ = 0.0f;
    float glideCurrent_ = 0.0f;
    float glideStepSize_ = 0.0f;
    float frequency_ = 0.0f;
    bool looping_ = false;
    // The position from which the zone's loop reads only inaudible frames; +inf where it reaches
    // audible ones or does not loop.
    double quietPosition_ = std::numeric_limits<double>::infinity();
    int loopStart_ = -1;
    int loopEnd_ = 0;
    float glideTarget_ = 0.0f;
    float glideTime_ = 0.0f;
    float deviationOffset_ = 0.0f;
    int zone_ = 0;
    int prevRoot_ = -1;
    bool restartPending_ = false;
    int pendingZone_ = kNothingPending;
    int pendingNote_ = kNoNote;
    bool glideFirst_ = true;
    float gain_ = 1.0f;
    float fadeStep_ = 0.0f;
    float outgoingFadeStep_ = 0.0f;
    float outgoingShare_ = 1.0f;
    float fadeTime_ = kFadeTime;
    bool glideOn_ = false;
    bool firstTrigger_ = true;
    bool fileSizeError_ = false;
    Interpolation interpolation_ = Interpolation::Linear;
    std::array<OutgoingHead, kOutgoingHeads> outgoing_{};

    // What the last retune computed the offsets, the rate factor and the fade step from; a NaN
    // bend (as at the start) matches nothing, so the next retune computes them.
    struct OffsetInputs {
        float bendAmount = std::numeric_limits<float>::quiet_NaN();
        float bendRange = 0.0f;
        float deviation = 0.0f;
        long long centre = 0;
        float rate = 0.0f;
        float fadeTime = 0.0f;
        bool operator==(const OffsetInputs&) const = default;
    };
    OffsetInputs offsetInputs_;
};

inline bool Wavetable::readsOnlySilence() const noexcept
{
    return position_ >= quietPosition_ && pendingZone_ == kNothingPending && gain_ >= 1.0f && !anyOutgoing() &&
           !disabled_ && !loadFailed_ && soundSet_ && (glideTime_ <= 0.0f || glideCurrent_ == glideTarget_);
}

inline float Wavetable::glidedTowards(float current, float target, float stepSize) noexcept
{
    if (std::fabs(target - current) <= stepSize)
        return target;
    return current < target ? current + stepSize : current - stepSize;
}

inline float Wavetable::glideStep() noexcept
{
    if (glideTime_ <= 0.0f)
        return glideTarget_;
    if (glideCurrent_ == glideTarget_)
        return glideCurrent_;
    glideCurrent_ = glidedTowards(glideCurrent_, glideTarget_, glideStepSize_);
    return glideCurrent_;
}

inline float Wavetable::clampedFrequency(float f) noexcept
{
    if (!(f >= 0.0f))  // negative, or NaN from a NaN input
        f = kMinFrequency;
    if (f > kMaxFrequency)
        f = kMaxFrequency;
    return f;
}

inline float Wavetable::PitchLaw::frequency(float base) const noexcept
{
    float f = base * fineFactor * tuningFactor;
    f += deviationOffset;
    f += vibratoOffset;
    f += bendOffset;
    f += envelopeOffset;
    return clampedFrequency(f);
}

inline void Wavetable::setFrequencyFrom(float base) noexcept
{
    const PitchLaw law = pitchLaw();
    frequency_ = law.frequency(base);
    increment_ = law.increment(frequency_);
}

}  // namespace engine
