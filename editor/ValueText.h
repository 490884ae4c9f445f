// What the window's value displays show: the formulas of the two displays that combine
// parameters, and the value-to-text procedures of the others. Pure functions of their arguments;
// any thread.
#pragma once

namespace editor {

/// Total transposition in semitones: trunc(24·P − 12) + (2·F − 1) for the live `Pitch Tune` P and
/// `Fine Tune` F (the display keeps it within −12 ... 12).
float totalTuning(float pitchTune, float fineTune);
/// The pitch envelope's offset: 10·O − 5 for the live `PitchEnveOffset` O.
float pitchEnvelopeOffset(float offset);

// Value-to-text procedures of the kit's form: write text for value, return true.
/// Bend range in semitones, as the engine bends: trunc(12·v) + 1, 1 ... 13.
bool bendRangeText(float value, char* text, void* userData);
/// Drone fine tuning in cents: trunc(200·v − 100), −100 ... 100.
bool droneCentsText(float value, char* text, void* userData);
/// Drone transposition as a note name: trunc(11·v − 5) = −5 ... 6 gives "G" ... "F#".
bool droneNoteText(float value, char* text, void* userData);
/// Scale root as a note name: trunc(v) = 0 ... 11 gives "C" ... "B".
bool rootNoteText(float value, char* text, void* userData);

/// The twelve note names from C.
extern const char* const kNoteNames[12];

/// trunc(v) as an int; NaN and values beyond the int range give -1 (no menu position).
int wholePart(float value);

}  // namespace editor
