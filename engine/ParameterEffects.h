// What the engine does with each parameter: the values it derives from them for the render loop and
// the note handling, and (Engine::applyParameter, in ParameterEffects.cpp) what a write recomputes.
//
// The render loop and the note handling read the parameters only through a ParameterSnapshot: taken
// from the owner's ParameterView at the start of every block and again after every write the engine
// follows (applyParameter), so a value changed by an event inside the block counts from that event on,
// and one changed by another thread from the next block on. Both derivations stand in
// ParameterEffects.cpp, parameter by parameter, beside each other.
// Threads: the audio thread's alone. Memory: plain values, nothing allocated. Units: levels and mix
// factors as the parameters give them (0 … 1), release in seconds, keys and semitones as whole numbers.
#pragma once

#include "engine/EngineInput.h"

namespace engine {

/// MonoType: how a new key treats the note sounding.
enum MonoMode { Legato = 0, Alterne = 1, Retrigger = 2 };
/// DroneType: what the drone string follows.
enum DroneMode { Sync = 0, Free = 1, ToSplit = 2 };

/// The bend wheel's range in semitones (±) a PitchBend value gives: trunc(12·v) + 1. So 0 … <1/12
/// bends ±1, 1/12 … <2/12 (0.125, say) ±2, the range MIDI files assume, 0.5 ±7 and 1 ±13. The
/// range a file sets by RPN 0 replaces it while it holds (Engine::bendRange).
int bendSemitonesOf(float pitchBend);

/// The parameters as the render loop and the note handling use them.
struct ParameterSnapshot {
    // The mix: Volume, Drone, Sympathetic.
    float volume = 0.0f;
    float droneLevel = 0.0f;
    bool droneOn = false;  // Drone above 0: a note-on strikes the drone at full strength
    float sympatheticLevel = 0.0f;
    // MonoType, DroneType, DroneSplitNote.
    int monoMode = Legato;
    bool sympatheticFollowsMain = false;  // legato: the sympathetic strings follow the main string's level
    int droneMode = Sync;
    bool splitReleasesDrone = false;  // a key-up below the split releases the drone (DroneType rounded)
    int splitNote = 0;
    // ToneSwitch, ToneFreq, ToneBand, Tone Deviation.
    bool toneOn = false;
    bool toneDeviates = false;     // the tone filters are on and a note-on draws a new tone deviation
    float toneCentre = 0.0f;       // 1 − ToneFreq, before the deviation scales it
    float toneBand = 0.0f;
    float toneDeviationDepth = 0.0f;
    // Pitch Deviation, PitchEnveOffset, PitchEnvTime, Vib FX, PitchBend, Release.
    float pitchDeviationDepth = 0.0f;
    bool pitchModulates = false;   // an offset away from the middle and a pitch envelope time above 0
    float modulationAmount = 0.0f; // 2·PitchEnveOffset − 1
    bool envelopeBends = false;    // Vib FX below ½: the pitch envelope bends the note, no vibrato
    bool pressureVibrato = false;  // Vib FX above ½: aftertouch deepens the vibrato
    int bendSemitones = 1;         // the bend wheel's range, bendSemitonesOf(PitchBend)
    float releaseSeconds = 0.0f;
    // FlangerOn, FlangerMix, Combi Fx, ReverberOn.
    bool flangerOn = false;
    float flangerWet = 0.0f;       // FlangerMix (the flanger's block form takes its dry share from it)
    bool flangerCombined = false;
    bool reverbOn = false;

    /// Every field anew from the live values.
    void read(const ParameterView& parameters);
};

}  // namespace engine
