// The render loop: the block cut at its events into stretches, each voice rendered over a stretch, then mix and effects.
//
// Every sample comes out as the frame-by-frame forms compute it, one frame after another: a voice
// renders the frames of a stretch in one call, but each frame as its per-sample form gives it, and
// the sums add the voices in the same order. A stretch ends before the next event, after at most
// kStretchFrames frames, at the latest frame at which the effect that decides the silence could
// fall quiet (a silent engine stops the voices where they are, so none may run past it), and at
// each step of a move of the tone filters, which counts its frames from the move's start.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "dsp/Flush.h"
#include "dsp/Simd.h"
#include "engine/Engine.h"
#include "engine/FilterChain.h"
#include "engine/StretchMath.h"

namespace engine {

namespace {

constexpr int kStretchFrames = 256;    // frames of one stretch: the voices' buffers on the stack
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

void Engine::renderBlock(float* const* outputs, int n, float outputGain, dsp::Flushing flushing)
{
    flushing_ = flushing;
    snapshot_.read(parameters_);
    if (reverbMutePending_.exchange(false, std::memory_order_acquire))
        clearReverb();
    if (snapshot_.droneMode == Free)
        checkFreeDroneTransport();

    for (int frame = 1; frame <= n;) {
        // The oscillator's value of a frame is taken before the frame's events.
        const float firstVibrato = vibrato.tick();
        dispatchEvents(frame);
        float* const left = outputs[0] + (frame - 1);
        float* const right = outputs[1] + (frame - 1);
        if (silent) {
            // Nothing runs until an event wakes the engine but the vibrato's oscillator; the tone
            // filters, which nothing passes now, take their new setting at once.
            settleToneFilters();
            const int length = std::min(n + 1 - frame, framesToNextEvent(frame));
            vibrato.tick(nullptr, length - 1);
            stretch::fill(left, length, 0.0f);
            stretch::fill(right, length, 0.0f);
            frame += length;
            continue;
        }
        stepToneFilters();
        const int length =
            std::min({n + 1 - frame, framesToNextEvent(frame), framesBeforeSilence(), framesToToneStep()});
        renderStretch(left, right, length, firstVibrato, outputGain);
        if (toneMove_.stepsLeft > 0)
            toneMove_.framesToStep -= length;
        frame += length;
    }
    // Events beyond the block's end are dropped with it.
    pending_ = nullptr;
}

int Engine::framesToNextEvent(int frame)
{
    const MidiEvent* next = pending_ ? pending_->next() : nullptr;
    if (!next)
        return INT_MAX;
    // dispatchEvents has taken every event up to this frame.
    return static_cast<int>(std::max<std::int64_t>(1, std::int64_t{next->frame} - frame));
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
    float vibratoPhases[kStretchFrames];
    vibratoPhases[0] = firstVibrato;
    vibrato.tick(vibratoPhases + 1, n - 1);

    // The voices: each sum holds, frame by frame, what the per-sample loop would have added up.
    float mainSum[kStretchFrames], droneSum[kStretchFrames], sympatheticSum[kStretchFrames];
    const int active =
        std::max({renderMain(mainSum, vibratoPhases, n), renderDrone(droneSum, n), renderSympathetic(sympatheticSum, n)});

    mixVoices(left, mainSum, droneSum, sympatheticSum, active, outputGain);
    stretch::fill(left + active, n - active, 0.0f);
    std::copy_n(left, n, right);

    // The effects, each over the stretch. The one that decides silence can fall quiet at the last
    // frame at the earliest (framesBeforeSilence), and without effects silence comes with the
    // first frame without a voice, which is 0 already: every frame of the stretch runs.
    const ParameterSnapshot& p = snapshot_;
    if (p.flangerOn)
        flanger.process(left, right, n, p.flangerCombined, p.flangerWet, flushing_);
    int ran = n;
    if (p.reverbOn) {
        reverbClear_ = false;
        ran = std::max(1, reverb.process(left, right, n, flushing_));
    }
    // The last guard of the output; frames after a silence are 0.
    stretch::guardOutput(left, ran);
    stretch::guardOutput(right, ran);
    stretch::fill(left + ran, n - ran, 0.0f);
    stretch::fill(right + ran, n - ran, 0.0f);
    silent = p.reverbOn ? reverb.quiet() : p.flangerOn ? flanger.isQuiet() : active < n;
}

namespace {

/// The mix of one frame, or of four (T is float or dsp::Float4): (drone · its sum · ½ + the
/// sympathetic level · their sum · ½) + the main string, times the volume and the output gain.
template <typename T>
inline T mixFrame(T droneLevel, T droneSum, T sympatheticLevel, T sympatheticSum, T mainSum, T volume, T outputGain,
                  T half)
{
    const T mix = (droneLevel * droneSum * half + sympatheticLevel * sympatheticSum * half) + mainSum;
    return volume * mix * outputGain;
}

}  // namespace

void Engine::mixVoices(float* out, const float* mainSum, const float* droneSum, const float* sympatheticSum, int n,
                       float outputGain)
{
    // The sympathetic strings' level, frame by frame where it follows the main string's.
    const float sympatheticLevel = snapshot_.sympatheticLevel;
    float levels[kStretchFrames];
    if (snapshot_.sympatheticFollowsMain) {
        for (int i = 0; i < n; ++i)
            levels[i] = std::fabs(mainSum[i]);
        follower.run(levels, n, flushing_);
        for (int i = 0; i < n; ++i)
            levels[i] = sympatheticLevel * (levels[i] + kSympatheticFollowerFloor);
    } else {
        stretch::fill(levels, n, sympatheticLevel);
    }
    // The mix, four frames at a time and then one by one.
    const float droneLevel = snapshot_.droneLevel;
    const float volume = snapshot_.volume;
    int i = 0;
    const dsp::Float4 drone4 = dsp::splat4(droneLevel), half4 = dsp::splat4(0.5f);
    const dsp::Float4 volume4 = dsp::splat4(volume), gain4 = dsp::splat4(outputGain);
    for (; i + 4 <= n; i += 4)
        dsp::store4(out + i, mixFrame(drone4, dsp::load4(droneSum + i), dsp::load4(levels + i),
                                      dsp::load4(sympatheticSum + i), dsp::load4(mainSum + i), volume4, gain4, half4));
    for (; i < n; ++i)
        out[i] = mixFrame(droneLevel, droneSum[i], levels[i], sympatheticSum[i], mainSum[i], volume, outputGain, 0.5f);
    if (snapshot_.toneOn) {
        // What the four tone filters pass in series is taken out of the mix.
        float passed[kStretchFrames];
        runChain(toneFilters, out, passed, n, flushing_);
        stretch::subtract(out, passed, n);
    }
}

int Engine::renderMain(float* sum, const float* vibratoPhases, int n)
{
    float envelope[kStretchFrames], samples[kStretchFrames];
    const int m = mainEnvelope.render(envelope, n);
    // The pitch modulation moves every 12th frame the main string sounds: the voice renders the
    // frames between those moves in one call each.
    for (int i = 0; i < m;) {
        int run;
        if (modCounter >= kModulationPeriod) {
            modulatePitch(vibratoPhases[i]);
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
    stretch::products(sum, envelope, samples, m);
    stretch::fill(sum + m, n - m, 0.0f);
    return m;
}

int Engine::renderDrone(float* sum, int n)
{
    if (droneEnvelope.idle() || sampleLoadFailed_) {
        // A drone whose files failed holds the voices active without sounding or moving.
        stretch::fill(sum, n, 0.0f);
        return droneEnvelope.idle() ? 0 : n;
    }
    float envelope[kStretchFrames], samples[kStretchFrames];
    const int m = droneEnvelope.render(envelope, n);
    if (droneVoice.readsOnlySilence()) {
        stretch::fill(sum, n, 0.0f);
        return m;
    }
    droneVoice.render(samples, m);
    stretch::products(sum, envelope, samples, m);
    stretch::fill(sum + m, n - m, 0.0f);
    return m;
}

int Engine::renderSympathetic(float* sum, int n)
{
    stretch::fill(sum, n, 0.0f);
    int active = 0;
    float envelope[kStretchFrames], samples[kStretchFrames];
    // A string that reads only its silent tail adds nothing a listener could hear: left out.
    for (int j = 0; j < kSympatheticPlayed; ++j) {
        Wavetable& voice = sympatheticVoices[j];
        if (sympatheticEnvelopes[j].holdsLevel()) {
            active = n;
            if (voice.readsOnlySilence())
                continue;
            voice.render(samples, n);
            stretch::addScaled(sum, sympatheticEnvelopes[j].level(), samples, n);
            continue;
        }
        const int m = sympatheticEnvelopes[j].render(envelope, n);
        if (m == 0)
            continue;
        active = std::max(active, m);
        if (voice.readsOnlySilence())
            continue;
        voice.render(samples, m);
        stretch::addProducts(sum, envelope, samples, m);
    }
    return active;
}

void Engine::modulatePitch(float vibratoPhase)
{
    if (snapshot_.pitchModulates) {
        const float e = pitchEnvelope.tick();
        const float a = snapshot_.modulationAmount;
        if (snapshot_.envelopeBends)
            mainVoice.setEnvelopeOffset(a * e, kEnvelopeSpan);
        else
            mainVoice.setVibratoOffset(
                (a + 2.0f * aftertouchVibrato) * (1.0f + aftertouchVibrato + e) * (vibratoPhase * kVibratoDepth * 0.5f),
                kVibratoSpan);
        mainVoice.retune();
    }
}

}  // namespace engine
