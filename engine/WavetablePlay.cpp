// Sample player: reading the zone at its position, sample by sample and a stretch at a time.
#include "engine/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "dsp/Interpolation.h"
#include "dsp/SincKernel.h"
#include "dsp/Simd.h"

namespace engine {

namespace {

/// The zone's sample at position p (at least 0): frames k = trunc(p) and k + 1 interpolated at
/// the fraction p − k. Every read of the player is this one.
inline float readAt(const float* data, double p) noexcept
{
    const auto k = static_cast<std::int32_t>(p);
    const float t = static_cast<float>(p - k);
    return dsp::interpolateLinear(data[k], data[k + 1], t);
}

/// One frame of the outgoing head's fade; true once its gain is 0.
inline bool fadeOutStep(float& gain, float fadeStep) noexcept
{
    gain = std::min(1.0f, gain - fadeStep);
    if (!(gain <= 0.0f))
        return false;
    gain = 0.0f;
    return true;
}

/// One frame of the fade in after a jump; true once the gain is full (1).
inline bool fadeInStep(float& gain, float fadeStep) noexcept
{
    gain = std::max(0.0f, gain + fadeStep);
    if (!(gain >= 1.0f))
        return false;
    gain = 1.0f;
    return true;
}

}  // namespace

float Wavetable::render() noexcept
{
    if (isDisabled() || loadFailed_ || !soundSet_)
        return 0.0f;
    if (readsOnlySilence()) {
        output_ = 0.0f;
        return 0.0f;
    }
    takePending();
    if (isDisabled())
        return 0.0f;  // the change chose a zone too short to play
    const float outgoing = anyOutgoing() ? renderOutgoing() : 0.0f;
    return renderCurrent() + outgoing;
}

void Wavetable::takePending() noexcept
{
    if (pendingZone_ < 0)
        return;
    if (pendingZone_ == zone_ && !restartPending_) {
        // A change within the zone happens at once: the head plays on at the new pitch, and a fade
        // in under way goes on.
        outgoingShare_ = 1.0f;
        switchPending();
        pendingZone_ = gain_ < 1.0f ? kFadingIn : kNothingPending;
        return;
    }
    // A jump waits for an outgoing head to fall silent when both sound.
    OutgoingHead* free = nullptr;
    for (OutgoingHead& h : outgoing_)
        if (!(h.gain > 0.0f))
            free = &h;
    if (!free)
        return;
    if (currentHead().ended()) {
        // Nothing sounds any more: the new head starts at once.
        switchPending();
        pendingZone_ = kNothingPending;
        return;
    }
    // The head sounding now fades out from its gain where it stands; the new one rises from 0.
    const float share = std::exchange(outgoingShare_, 1.0f);
    *free = {currentHead(), zone_, gain_, fadeStep_};
    gain_ = 0.0f;
    switchPending();
    if (bridgesInto(soundSet_->chunk(zone_))) {
        free->gain *= share;
        free->step = outgoingFadeStep_;
    }
}

float Wavetable::renderCurrent() noexcept
{
    if (looping_) {
        wrapLoop();
    } else if (position_ >= static_cast<double>(lastIndex_)) {
        // The sample has ended: silence, and no fade in left to finish.
        if (pendingZone_ == kFadingIn)
            pendingZone_ = kNothingPending;
        output_ = 0.0f;
        return 0.0f;
    }

    if (glideTime_ > 0.0f)
        retune();

    output_ = readHead(soundSet_->chunk(zone_), currentHead());
    position_ += increment_;
    if (gain_ < 1.0f) {
        if (fadeInStep(gain_, fadeStep_) && pendingZone_ == kFadingIn)
            pendingZone_ = kNothingPending;
        return output_ * gain_;
    }
    if (pendingZone_ == kFadingIn)
        pendingZone_ = kNothingPending;
    return output_;
}

float Wavetable::renderOutgoing() noexcept
{
    float sum = 0.0f;
    for (OutgoingHead& outgoing : outgoing_) {
        if (!(outgoing.gain > 0.0f))
            continue;
        Head& head = outgoing.head;
        if (head.looping) {
            head.wrapLoop();
        } else if (head.ended()) {
            outgoing.gain = 0.0f;
            continue;
        }
        const float sample = readHead(soundSet_->chunk(outgoing.zone), head);
        head.position += head.increment;
        fadeOutStep(outgoing.gain, outgoing.step);
        sum += sample * outgoing.gain;
    }
    return sum;
}

void Wavetable::wrapLoop() noexcept
{
    Head head = currentHead();
    head.wrapLoop();
    position_ = head.position;
}

void Wavetable::Head::wrapLoop() noexcept
{
    const double end = loopEnd;
    if (position < end)
        return;
    // The loop covers loopStart … loopEnd inclusive. Loop points that are reversed (which the
    // reader refuses, but nothing here relies on that) count as a one-frame loop, so the
    // position still moves back instead of running on.
    const double length = std::max(1.0, static_cast<double>(loopEnd) - static_cast<double>(loopStart) + 1.0);
    position -= length;
    if (position >= end) {
        // The increment is longer than the loop (a high pitch over a short loop): fold the whole
        // overshoot into the loop, instead of letting the position creep to the zone's end.
        const double first = end - length;
        position = first + std::fmod(position - first, length);
    }
    if (position < 0.0)
        position = 0.0;
    if (position >= static_cast<double>(lastIndex))
        position = static_cast<double>(lastIndex);
}

float Wavetable::readSample(const library::SampleChunk& chunk, double position) noexcept
{
    if (!chunk.data || chunk.capacity < kMinPlayableFrames)
        return 0.0f;
    // Frames k and k + 1 must both lie in the allocation. For a zone as the reader leaves it the
    // loop and end handling keep the position there by themselves (guard samples follow every
    // zone); the clamp covers loop points past the data and positions carried over from a
    // longer zone or set before the file changed.
    const double highest = static_cast<double>(chunk.capacity - 2);
    double p = position;
    if (!(p > 0.0))
        p = 0.0;
    if (p > highest)
        p = highest;
    return readAt(chunk.data, p);
}

float Wavetable::readSinc(const library::SampleChunk& chunk, const Head& head) noexcept
{
    if (!chunk.data || chunk.capacity < kMinPlayableFrames)
        return 0.0f;
    // The position as the linear read clamps it, so that both read the same frames' neighbourhood.
    const double highest = static_cast<double>(chunk.capacity - 2);
    double p = head.position;
    if (!(p > 0.0))
        p = 0.0;
    if (p > highest)
        p = highest;
    const auto k = static_cast<std::int32_t>(p);
    const float t = static_cast<float>(p - k);
    const dsp::SincKernel& kernel = dsp::SincKernel::kernel();
    const std::int32_t first = k - dsp::SincKernel::kBefore, last = first + dsp::SincKernel::kTaps - 1;
    // Within the zone, and inside a loop the position is in: the frames as they lie.
    const bool inLoop = head.looping && k >= head.loopStart && head.loopStart <= head.loopEnd;
    const std::int32_t low = inLoop ? head.loopStart : 0;
    const std::int32_t high = head.looping ? std::min(head.loopEnd, chunk.capacity - 1) : chunk.capacity - 1;
    if (first >= low && last <= high)
        return kernel.read(chunk.data + first, t);
    // Around a loop's ends the loop goes on: the frames past its end are its first ones, and for a
    // position inside it those before its start are its last ones. Outside the zone: silence.
    const std::int64_t loopLength =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(head.loopEnd) - head.loopStart + 1);
    float frames[dsp::SincKernel::kTaps];
    for (int i = 0; i < dsp::SincKernel::kTaps; ++i) {
        std::int64_t j = static_cast<std::int64_t>(first) + i;
        if (head.looping && j > head.loopEnd)
            j = head.loopStart + (j - head.loopEnd - 1) % loopLength;
        else if (inLoop && j < head.loopStart)
            j = head.loopEnd - (head.loopStart - 1 - j) % loopLength;
        frames[i] = j >= 0 && j < chunk.capacity ? chunk.data[j] : 0.0f;
    }
    return kernel.read(frames, t);
}

void Wavetable::render(float* out, int n) noexcept
{
    int i = 0;
    while (i < n) {
        const int steady = renderSteady(out + i, n - i);
        i += steady;
        // A dip, a fade, or a zone the steady read does not cover: one sample as render() gives it.
        if (steady == 0)
            out[i++] = render();
    }
}

int Wavetable::renderSteady(float* out, int n) noexcept
{
    if (isDisabled() || loadFailed_ || !soundSet_) {
        std::fill_n(out, n, 0.0f);
        return n;
    }
    if (readsOnlySilence()) {
        std::fill_n(out, n, 0.0f);
        output_ = 0.0f;
        return n;
    }
    // A fade in with no outgoing head, or the steady state; a change to take, a crossfade and a
    // glide's fade in go sample by sample.
    const bool glide = glideTime_ > 0.0f;
    const bool fadingIn = gain_ < 1.0f;
    if (pendingZone_ >= 0 || anyOutgoing() || (fadingIn && glide))
        return 0;
    const library::SampleChunk& c = soundSet_->chunk(zone_);
    // Reading a position below the end (or the loop end, where the loop wraps to at most the last
    // index) needs no clamp when those bounds leave the next frame inside the allocation, as they
    // do for every zone the reader makes; other zones go through the clamping read.
    const std::int64_t highest = static_cast<std::int64_t>(c.capacity) - 2;
    if (!c.data || c.capacity < kMinPlayableFrames || lastIndex_ > highest || (looping_ && loopEnd_ > highest) ||
        !(position_ >= 0.0))
        return 0;
    if (interpolation_ == Interpolation::High)
        return fadingIn || glide ? 0 : readSteadySinc(c, out, n);
    if (fadingIn)
        return readFadingIn(c.data, out, n);
    const int gliding = glide ? readGliding(c.data, out, n) : 0;
    return gliding + readSteady(c.data, out + gliding, n - gliding);
}

namespace {

/// Frames from position p, moving by increment, that all stay below end: the read needs no end
/// check for them. Each addition rounds the position by at most half a unit in the last place, a
/// drift that the margin of two increments covers while an increment outweighs the drift of n
/// additions; a slower one (a pitch near 0 Hz) gets the checked read.
int framesBelow(double p, double end, double increment, int n)
{
    const double drift = n * end * 0x1p-52;
    if (!(increment > drift))
        return 0;
    const double frames = (end - p) / increment - 2.0;
    return frames >= n ? n : frames > 0.0 ? static_cast<int>(frames) : 0;
}

/// out[i] for n frames from position p at a steady increment, none at or past the end; the next
/// position. Four frames at a time: the position of each frame takes one more addition of the
/// increment than the frame before it, as the frame-by-frame sum does, so every position,
/// fraction and sample is the same bits; the reads of four frame pairs are the only scalar part.
double readRun(const float* data, float* out, int n, double p, double increment) noexcept
{
    int i = 0;
    if (n >= 4) {
        const dsp::Double2 step = dsp::splat2(increment);
        dsp::Double2 first = dsp::set2(p, p + increment);  // frames j and j + 1
        // Four frames from first, readAt's law lane by lane; first moves on to frames j + 4, j + 5.
        const auto four = [&](float* to) {
            const dsp::Double2 second = first + step + step;  // frames j + 2, j + 3
            const dsp::Int2 k01 = dsp::truncate2(first);
            const dsp::Int2 k23 = dsp::truncate2(second);
            const dsp::Float4 t = dsp::narrow4(first - dsp::toDouble2(k01), second - dsp::toDouble2(k23));
            dsp::Float4 a, b;
            dsp::loadPairs4(data, k01, k23, a, b);
            dsp::store4(to, dsp::interpolateLinear(a, b, t));
            first = second + step + step;
        };
        for (; i + 8 <= n; i += 8) {
            four(out + i);
            four(out + i + 4);
        }
        if (i + 4 <= n) {
            four(out + i);
            i += 4;
        }
        p = dsp::lane<0>(first);
    }
    for (; i < n; ++i) {
        out[i] = readAt(data, p);
        p += increment;
    }
    return p;
}

}  // namespace

int Wavetable::readSteady(const float* data, float* out, int n) noexcept
{
    if (n <= 0)
        return 0;
    const double end = readEnd();
    const double increment = increment_;
    // Where the loop reads only inaudible frames render() stops reading: so does the run.
    const double quiet = quietPosition_;
    const double bound = std::min(end, quiet);
    double p = position_;
    for (int i = 0; i < n;) {
        if (p >= quiet) {
            position_ = p;
            std::fill(out + i, out + n, 0.0f);
            output_ = 0.0f;
            return n;
        }
        if (p >= end) {
            position_ = p;
            if (!looping_) {
                // The sample has ended: silence from here, as render() gives it.
                std::fill(out + i, out + n, 0.0f);
                output_ = 0.0f;
                return n;
            }
            wrapLoop();
            p = position_;
        }
        // Up to the loop end or the quiet frames, or one checked frame when they are that close.
        const int run = std::max(1, framesBelow(p, bound, increment, n - i));
        p = readRun(data, out + i, run, p, increment);
        i += run;
    }
    position_ = p;
    output_ = out[n - 1];
    return n;
}

int Wavetable::readSteadySinc(const library::SampleChunk& chunk, float* out, int n) noexcept
{
    Head head = currentHead();
    for (int i = 0; i < n; ++i) {
        if (head.position >= quietPosition_) {
            // Only inaudible frames are left to read: render() stops reading there, and so does this.
            std::fill(out + i, out + n, 0.0f);
            position_ = head.position;
            output_ = 0.0f;
            return n;
        }
        if (head.looping) {
            head.wrapLoop();
        } else if (head.ended()) {
            // The sample has ended: silence from here, as render() gives it.
            std::fill(out + i, out + n, 0.0f);
            position_ = head.position;
            output_ = 0.0f;
            return n;
        }
        out[i] = readSinc(chunk, head);
        head.position += head.increment;
    }
    position_ = head.position;
    output_ = out[n - 1];
    return n;
}

int Wavetable::readFadingIn(const float* data, float* out, int n) noexcept
{
    const double end = readEnd();
    const double increment = increment_;
    const float fadeStep = fadeStep_;
    double p = position_;
    float gain = gain_;
    int i = 0;
    float sample = output_;
    while (i < n) {
        if (p >= end) {
            if (!looping_) {
                // The sample ended during the fade: silence, and nothing pending any more.
                position_ = p;
                gain_ = gain;
                pendingZone_ = kNothingPending;
                out[i] = 0.0f;
                output_ = 0.0f;
                return i + 1;
            }
            position_ = p;
            wrapLoop();
            p = position_;
        }
        sample = readAt(data, p);
        p += increment;
        if (fadeInStep(gain, fadeStep)) {
            // Faded in: from the next frame on the steady read.
            pendingZone_ = kNothingPending;
            out[i++] = sample * gain;
            break;
        }
        out[i++] = sample * gain;
    }
    position_ = p;
    gain_ = gain;
    output_ = sample;  // the sample before the fade's gain, as render() keeps it
    return i;
}

int Wavetable::readGliding(const float* data, float* out, int n) noexcept
{
    if (n <= 0)
        return 0;
    const double end = readEnd();
    double p = position_;
    if (p >= end) {
        if (!looping_) {
            // The sample has ended: silence from here, as render() gives it, and no retune.
            std::fill(out, out + n, 0.0f);
            output_ = 0.0f;
            return n;
        }
        wrapLoop();
        p = position_;
    }
    // The first frame retunes in full; after it only the glide moves the frequency, with the
    // glide, the offsets and the increment in locals (out may not alias them, but the compiler
    // cannot know).
    retune();
    const PitchLaw law = pitchLaw();
    const float target = glideTarget_, stepSize = glideStepSize_;
    float current = glideCurrent_;
    float frequency = frequency_;
    float increment = increment_;
    bool ended = false;
    int i = 0;
    for (;;) {
        out[i] = readAt(data, p);
        p += increment;
        ++i;
        // Arrived: the frames after this one keep its increment, as their retunes would.
        if (current == target || i == n)
            break;
        if (p >= end) {
            position_ = p;
            if (!looping_) {
                std::fill(out + i, out + n, 0.0f);
                ended = true;
                break;
            }
            wrapLoop();
            p = position_;
        }
        // glideStep() and setFrequencyFrom() on the locals.
        current = glidedTowards(current, target, stepSize);
        frequency = law.frequency(current);
        increment = law.increment(frequency);
    }
    glideCurrent_ = current;
    frequency_ = frequency;
    increment_ = increment;
    position_ = p;
    if (ended) {
        output_ = 0.0f;
        return n;
    }
    output_ = out[i - 1];
    return i;
}

}  // namespace engine
