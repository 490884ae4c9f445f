// What each parameter means to the engine: the snapshot the render loop reads, and what a write recomputes.
#include "engine/ParameterEffects.h"

#include <cmath>

#include "dsp/NoteFrequencies.h"
#include "dsp/Truncate.h"
#include "engine/Engine.h"

namespace engine {

namespace param = qrv::param;

namespace {

constexpr float kPitchDeviation[] = {0.0f, 0.005f, 0.012f, 0.032f};  // none, low, medium, high
constexpr float kToneDeviation[] = {0.0f, 0.18f, 0.32f, 0.62f};

// Whole numbers taken from parameter values, which a bank may hold as anything: wide enough that
// every value beyond them means what the bound means.
constexpr int kModeBound = 3;            // trunc(3·v): 3 and above all count as the third mode
constexpr int kKeyBound = 1000;          // keys, split notes and transpositions far outside 0 … 127
constexpr int kDeviationCodeBound = 6;   // codes 2 … 5 name a depth, every other one none

/// trunc(v) for a parameter value; see the bounds above.
int whole(float v, int bound) { return dsp::truncatedInto(v, -bound, bound); }

/// The option index of a deviation parameter (2 none … 5 high) as a table position; 0 for others.
int deviationLevel(float code)
{
    const int level = whole(code, kDeviationCodeBound) - 2;
    return level >= 1 && level <= 3 && code == std::trunc(code) ? level : 0;
}

}  // namespace

int bendSemitonesOf(float pitchBend) { return whole(12.0f * pitchBend, kKeyBound) + 1; }

namespace {

/// Release time of the string envelopes for a Release value: 14·(v² + 0.06)² seconds.
float releaseSecondsOf(float v)
{
    const float l = v * v + 0.06f;
    return 14.0f * l * l;
}

/// The factor a fine-tune value (0 … 1, ½ in tune) detunes by.
float fineFactor(float fine) { return 1.0f + (2.0f * fine - 1.0f) / dsp::kTuningUnit; }

}  // namespace

// --- what the render loop and the note handling read ---

void ParameterSnapshot::read(const ParameterView& p)
{
    volume = p[param::Volume];
    droneLevel = p[param::Drone];
    droneOn = droneLevel > 0.0f;
    sympatheticLevel = p[param::Sympathetic];

    monoMode = whole(3.0f * p[param::MonoType], kModeBound);
    sympatheticFollowsMain = monoMode == Legato;
    const float droneType = p[param::DroneType];
    droneMode = whole(3.0f * droneType, kModeBound);
    splitReleasesDrone = whole(3.0f * droneType + 0.5f, kModeBound) >= ToSplit;
    splitNote = whole(p[param::DroneSplitNote], kKeyBound) + kSplitNoteOffset;

    toneOn = p[param::ToneSwitch] > 0.0f;
    const float toneDeviation = p[param::ToneDeviation];
    toneDeviates = toneOn && toneDeviation > 0.0f;
    toneCentre = 1.0f - p[param::ToneFreq];
    toneBand = p[param::ToneBand];
    toneDeviationDepth = kToneDeviation[deviationLevel(toneDeviation)];

    pitchDeviationDepth = kPitchDeviation[deviationLevel(p[param::PitchDeviation])];
    const float offset = p[param::PitchEnveOffset];
    pitchModulates = offset != 0.5f && p[param::PitchEnvTime] > 0.0f;
    modulationAmount = 2.0f * offset - 1.0f;
    const float vibFx = p[param::VibFx];
    envelopeBends = vibFx < 0.5f;
    pressureVibrato = vibFx > 0.5f;
    bendSemitones = bendSemitonesOf(p[param::PitchBend]);
    releaseSeconds = releaseSecondsOf(p[param::Release]);

    flangerOn = p[param::FlangerOn] > 0.0f;
    flangerWet = p[param::FlangerMix];
    flangerCombined = p[param::CombiFx] > 0.5f;
    reverbOn = p[param::ReverberOn] > 0.0f;
}

// --- what a write recomputes ---

void Engine::applyParameter(int index)
{
    snapshot_.read(parameters_);
    const float v = parameters_[index];
    switch (index) {
    case param::PitchEnvTime:
        pitchEnvelope.setDecayTime((0.1f * v) * (0.1f * v) * 10.0f);
        pitchEnvelope.update();
        mainVoice.setEnvelopeOffset(0.0f, 0);
        mainVoice.setVibratoOffset(0.0f, 0);
        mainVoice.retune();
        vibrato.setFrequency(10.0f * v);
        break;
    case param::PitchEnvVelocity:
        pitchEnvelope.setVelocityDepth(0.998f * v + 0.001f);
        break;
    case param::MonoType:
    case param::DroneType:
        droneVoice.trigger(true, kDroneKey, 127, true);
        resetVoices();
        break;
    case param::FineTune:
    case param::PitchTune: {
        const int transpose = whole(24.0f * parameters_[param::PitchTune] - 12.0f, kKeyBound);
        const float fine = fineFactor(parameters_[param::FineTune]);
        for (auto& voice : sympatheticVoices)
            voice.setTuning(transpose, fine);
        mainVoice.setTuning(transpose, fine);
        break;
    }
    case param::Release:
        for (ADSR* envelope : stringEnvelopes()) {
            envelope->setReleaseTime(snapshot_.releaseSeconds);
            envelope->update();
        }
        break;
    case param::ToneFreq:
    case param::ToneBand:
        setToneFilters(1.0f, silent);
        break;
    case param::Velocity:
        for (ADSR* envelope : stringEnvelopes())
            envelope->setVelocityDepth(0.998f * v + 0.001f);
        break;
    case param::Drone:
        if (v == 0.0f) {
            droneEnvelope.jumpTo(AdsrStage::Idle, 0.0f);
        }
        break;
    case param::DroneFine:
    case param::DroneTone:
        droneVoice.setTuning(whole(11.0f * parameters_[param::DroneTone] - 5.0f, kKeyBound),
                             fineFactor(parameters_[param::DroneFine]));
        break;
    case param::Glide:
        mainVoice.setGlideTime(v * v, v != 0.0f);
        break;
    case param::FlangerDepth:
        flanger.setDepth(v);
        break;
    case param::ReverberOn:
        // Off clears the reverb's memory; it is clear still when the reverb has not run since.
        if (v == 0.0f && !reverbClear_)
            clearReverb();
        break;
    case param::ReverberMix:
        reverb.setMix(v);
        break;
    case param::ReverberSpace:
        reverb.setSpace(v);
        break;
    case param::PitchBend:
        followBendParameter();
        break;
    // Read through the snapshot alone: Volume, Drone's and Sympathetic's levels, ToneSwitch, the
    // deviations, DroneSplitNote, PitchEnveOffset, Vib FX, FlangerOn, FlangerMix, Combi Fx.
    // The plug-in's own: SoundSet, MicroTuningRoot, VolumeType.
    default:
        break;
    }
}

}  // namespace engine
