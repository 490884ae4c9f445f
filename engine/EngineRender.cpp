// The render loop: the block cut at its events into stretches, each voice rendered over a stretch, then mix and effects.
//
// Every sample comes out as the engine has always computed it, one frame after another: a voice
// renders the frames of a stretch in one call, but each frame as its per-sample form gives it, and
// the sums add the voices in the same order. A stretch ends before the next event, after at most
// kStretchFrames frames, and at the latest frame at which the effect that decides the silence
// could fall quiet: a silent engine stops the voices where they are, so none may run past it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "dsp/Flush.h"
#include "engine/Engine.h"

namespace engine {

namespace {

constexpr int kStretchFrames = 128;    // frames of one stretch: the voices' buffers on the stack
constexpr float kSympatheticFollowerFloor = 0.04f;
constexpr int kModulationPeriod = 11;  // the pitch modulation is updated every 12th active sample
constexpr int kEnvelopeSpan = 5;       // semitones the pitch envelope reaches at full depth
constexpr int kVibratoSpan = 1;

/// Frames up to and including the first at whose end a count of quiet frames, now at count and
/// rising by at most one a frame, could stand above limit; 1 when it already does.
int framesBeforeQuiet(std::int64_t count, std::int64_t limit)
{
    return static_cast<int>(std::clamp<std::int64_t>(limit - count + 1, 1, kStretchFrames));
}

}  // namespace

void Engine::renderBlock(float* const* outputs, int n, float outputGain)
{
    snapshot_.read(parameters_);
    if (reverbMutePending_.exchange(false, std::memory_order_acquire))
        clearReverb();
    if (snapshot_.droneMode == Free)
        checkFreeDroneTransport();

    for (int frame = 1; frame <= n;) {
        // The oscillator's value of a frame is taken before the frame's events.
        const float firstVibrato = vibrato.tick() * kVibratoDepth * 0.5f;
        dispatchEvents(frame);
        const int length = std::min({n + 1 - frame, framesToNextEvent(frame), framesBeforeSilence()});
        renderStretch(outputs[0] + (frame - 1), outputs[1] + (frame - 1), length, firstVibrato, outputGain);
        frame += length;
    }
    pendingEvents = nullptr;
    pendingCount = 0;
    nextEventIndex = -1;
}

int Engine::framesToNextEvent(int frame) const
{
    if (nextEventIndex < 0 || !pendingEvents || nextEventIndex >= pendingCount)
        return INT_MAX;
    // dispatchEvents has taken every event up to this frame.
    return static_cast<int>(std::max<std::int64_t>(1, std::int64_t{pendingEvents[nextEventIndex].frame} - frame));
}

int Engine::framesBeforeSilence() const
{
    // The later effect decides; without either, silence comes only once every voice is idle.
    if (snapshot_.reverbOn)
        return framesBeforeQuiet(reverb.silenceCount, effects::Reverber::kSilenceLimit);
    if (snapshot_.flangerOn)
        return framesBeforeQuiet(flanger.silenceCount, static_cast<std::int64_t>(flanger.silenceLimit()));
    return kStretchFrames;
}

void Engine::renderStretch(float* left, float* right, int n, float firstVibrato, float outputGain)
{
    float vibratoValues[kStretchFrames];
    vibratoValues[0] = firstVibrato;
    for (int i = 1; i < n; ++i)
        vibratoValues[i] = vibrato.tick() * kVibratoDepth * 0.5f;
    vibratoValue = vibratoValues[n - 1];
    if (silent) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        return;
    }

    // The voices: each sum holds, frame by frame, what the per-sample loop would have added up.
    float mainSum[kStretchFrames], droneSum[kStretchFrames], sympatheticSum[kStretchFrames];
    const int active =
        std::max({renderMain(mainSum, vibratoValues, n), renderDrone(droneSum, n), renderSympathetic(sympatheticSum, n)});

    const ParameterSnapshot& p = snapshot_;
    for (int i = 0; i < n; ++i) {
        float l = 0.0f;
        float r = 0.0f;
        if (i < active) {
            float g = p.sympatheticLevel;
            if (p.sympatheticFollowsMain)
                g *= follower.tick(std::fabs(mainSum[i])) + kSympatheticFollowerFloor;
            const float mix = (p.droneLevel * droneSum[i] * 0.5f + g * sympatheticSum[i] * 0.5f) + mainSum[i];
            l = p.volume * mix * outputGain;
            if (p.toneOn)
                l -= toneFilters[3].tick(toneFilters[2].tick(toneFilters[1].tick(toneFilters[0].tick(l))));
            r = l;
        } else {
            silent = true;  // the effects still run for this sample, and the later one decides
        }
        if (p.flangerOn) {
            const auto wet = flanger.tick(l, p.flangerCombined);
            l = p.flangerDry * l + p.flangerWet * wet.outA;
            r = p.flangerDry * r + p.flangerWet * wet.outB;
            silent = flanger.isQuiet();
        }
        if (p.reverbOn) {
            reverbClear_ = false;
            const auto wet = reverb.process(l, r);
            l = wet.left;
            r = wet.right;
            silent = reverb.quiet();
        }
        // The last guard of the output (a silent frame is 0 and needs none).
        left[i] = dsp::safeOutput(l);
        right[i] = dsp::safeOutput(r);
        if (silent) {
            // From the next frame on nothing runs until an event wakes the engine.
            std::fill(left + i + 1, left + n, 0.0f);
            std::fill(right + i + 1, right + n, 0.0f);
            return;
        }
    }
}

int Engine::renderMain(float* sum, const float* vibratoValues, int n)
{
    float envelope[kStretchFrames], samples[kStretchFrames];
    const int m = mainEnvelope.render(envelope, n);
    // The pitch modulation moves every 12th frame the main string sounds: the voice renders the
    // frames between those moves in one call each.
    for (int i = 0; i < m;) {
        int run;
        if (modCounter >= kModulationPeriod) {
            vibratoValue = vibratoValues[i];
            modulatePitch();
            modCounter = 0;
            run = std::min(m - i, 1 + kModulationPeriod);
            modCounter += run - 1;
        } else {
            run = std::min(m - i, kModulationPeriod - modCounter);
            modCounter += run;
        }
        mainVoice.render(samples + i, run);
        i += run;
    }
    vibratoValue = vibratoValues[n - 1];
    for (int i = 0; i < m; ++i)
        sum[i] = 0.0f + envelope[i] * samples[i];
    std::fill(sum + m, sum + n, 0.0f);
    return m;
}

int Engine::renderDrone(float* sum, int n)
{
    if (droneEnvelope.idle() || sampleLoadFailed_) {
        // A drone whose files failed holds the voices active without sounding or moving.
        std::fill_n(sum, n, 0.0f);
        return droneEnvelope.idle() ? 0 : n;
    }
    float envelope[kStretchFrames], samples[kStretchFrames];
    const int m = droneEnvelope.render(envelope, n);
    droneVoice.render(samples, m);
    for (int i = 0; i < m; ++i)
        sum[i] = 0.0f + envelope[i] * samples[i];
    std::fill(sum + m, sum + n, 0.0f);
    return m;
}

int Engine::renderSympathetic(float* sum, int n)
{
    std::fill_n(sum, n, 0.0f);
    int active = 0;
    float envelope[kStretchFrames], samples[kStretchFrames];
    for (int j = 0; j < kSympatheticPlayed; ++j) {
        const int m = sympatheticEnvelopes[j].render(envelope, n);
        if (m == 0)
            continue;
        sympatheticVoices[j].render(samples, m);
        for (int i = 0; i < m; ++i)
            sum[i] += envelope[i] * samples[i];
        active = std::max(active, m);
    }
    return active;
}

void Engine::modulatePitch()
{
    if (snapshot_.pitchModulates) {
        const float e = pitchEnvelope.tick();
        const float a = snapshot_.modulationAmount;
        if (snapshot_.envelopeBends)
            mainVoice.setEnvelopeOffset(a * e, kEnvelopeSpan);
        else
            mainVoice.setVibratoOffset((a + 2.0f * aftertouchVibrato) * (1.0f + aftertouchVibrato + e) * vibratoValue,
                                       kVibratoSpan);
        mainVoice.retune();
    }
}

}  // namespace engine
