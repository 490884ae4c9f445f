// Sample player: reading the zone at its position, sample by sample and a stretch at a time.
#include "engine/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

float Wavetable::render() noexcept
{
    if (isDisabled() || loadFailed_ || !soundSet_)
        return 0.0f;

    if (looping_) {
        wrapLoop();
    } else if (position_ >= static_cast<double>(lastIndex_)) {
        // The sample has ended; a change waiting for the voice is applied without a dip.
        if (pendingZone_ >= kFadingIn) {
            switchPending();
            pendingZone_ = kNothingPending;
        }
        output_ = 0.0f;
        return 0.0f;
    }

    if (glideTime_ > 0.0f)
        retune();

    output_ = readSample(soundSet_->chunk(zone_));
    position_ += increment_;

    if (pendingZone_ == kNothingPending) {
        if (gain_ < 1.0f) {
            gain_ = std::min(1.0f, std::max(0.0f, gain_ + fadeStep_));
            output_ *= gain_;
        }
        return output_;
    }
    if (pendingZone_ >= 0 && pendingZone_ == zone_ && !restartPending_ &&
        (gain_ <= 0.0f || gain_ >= 1.0f)) {
        // A change within the zone happens at once. Scaled by the gain, which is 1 here, or 0
        // at the bottom of a dip, where an unscaled sample would be a full-level click.
        switchPending();
        pendingZone_ = kNothingPending;
        return output_ * gain_;
    }
    if (pendingZone_ == kFadingIn) {
        gain_ = std::max(0.0f, gain_ + fadeStep_);
        if (gain_ >= 1.0f) {
            gain_ = 1.0f;
            pendingZone_ = kNothingPending;
        }
        return output_ * gain_;
    }
    // Another zone, a restart, or a dip already under way: fade out, then jump.
    gain_ = std::min(1.0f, gain_ - fadeStep_);
    if (gain_ <= 0.0f) {
        gain_ = 0.0f;
        switchPending();
    }
    return output_ * gain_;
}

void Wavetable::wrapLoop() noexcept
{
    const double loopEnd = loopEnd_;
    if (position_ < loopEnd)
        return;
    // The loop covers loopStart … loopEnd inclusive. Loop points that are reversed (which the
    // reader refuses, but nothing here relies on that) count as a one-frame loop, so the
    // position still moves back instead of running on.
    const double length =
        std::max(1.0, static_cast<double>(loopEnd_) - static_cast<double>(loopStart_) + 1.0);
    position_ -= length;
    if (position_ >= loopEnd) {
        // The increment is longer than the loop (a high pitch over a short loop): fold the whole
        // overshoot into the loop, instead of letting the position creep to the zone's end.
        const double first = loopEnd - length;
        position_ = first + std::fmod(position_ - first, length);
    }
    if (position_ < 0.0)
        position_ = 0.0;
    if (position_ >= static_cast<double>(lastIndex_))
        position_ = static_cast<double>(lastIndex_);
}

float Wavetable::readSample(const library::SampleChunk& chunk) const noexcept
{
    if (!chunk.data || chunk.capacity < kMinPlayableFrames)
        return 0.0f;
    // Frames k and k + 1 must both lie in the allocation. For a zone as the reader leaves it the
    // loop and end handling keep the position there by themselves (guard samples follow every
    // zone); the clamp covers loop points past the data and positions carried over from a
    // longer zone or set before the file changed.
    const double highest = static_cast<double>(chunk.capacity - 2);
    double p = position_;
    if (!(p > 0.0))
        p = 0.0;
    if (p > highest)
        p = highest;
    const auto k = static_cast<std::int32_t>(p);
    const float t = static_cast<float>(p - k);
    const float a = chunk.data[k];
    const float b = chunk.data[k + 1];
    return a + (b - a) * t;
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
    if (pendingZone_ != kNothingPending || gain_ < 1.0f)
        return 0;
    const library::SampleChunk& c = soundSet_->chunk(zone_);
    // Reading a position below the end (or the loop end, where the loop wraps to at most the last
    // index) needs no clamp when those bounds leave the next frame inside the allocation, as they
    // do for every zone the reader makes; other zones go through the clamping read.
    const std::int64_t highest = static_cast<std::int64_t>(c.capacity) - 2;
    if (!c.data || c.capacity < kMinPlayableFrames || lastIndex_ > highest || (looping_ && loopEnd_ > highest) ||
        !(position_ >= 0.0))
        return 0;
    return glideTime_ > 0.0f ? readSteady<true>(c.data, out, n) : readSteady<false>(c.data, out, n);
}

template <bool kGlide>
int Wavetable::readSteady(const float* data, float* out, int n) noexcept
{
    const double end = looping_ ? static_cast<double>(loopEnd_) : static_cast<double>(lastIndex_);
    double p = position_;
    double increment = increment_;
    bool retuned = false;
    for (int i = 0; i < n; ++i) {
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
        if constexpr (kGlide) {
            // The first sample retunes in full; after it only the glide moves the frequency.
            if (!retuned) {
                retune();
                retuned = true;
                increment = increment_;
            } else if (glideCurrent_ != glideTarget_) {
                setFrequencyFrom(glideStep());
                increment = increment_;
            }
        }
        const auto k = static_cast<std::int32_t>(p);
        const float t = static_cast<float>(p - k);
        const float a = data[k];
        const float b = data[k + 1];
        out[i] = a + (b - a) * t;
        p += increment;
    }
    position_ = p;
    output_ = out[n - 1];
    return n;
}

}  // namespace engine
