#include "editor/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gui/ParamDisplay.h"

namespace editor {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

namespace {

// Displays keep their values within their ranges; the clamps here only guard the conversions.
int truncatedWithin(float x, int lowest, int highest)
{
    if (std::isnan(x))
        return lowest;
    return static_cast<int>(std::clamp(std::trunc(x), float(lowest), float(highest)));
}

bool writeNumber(int number, char* text)
{
    std::snprintf(text, gui::kValueTextSize, "%d", number);
    return true;
}

bool writeName(const char* name, char* text)
{
    std::snprintf(text, gui::kValueTextSize, "%s", name);
    return true;
}

}  // namespace

float totalTuning(float pitchTune, float fineTune)
{
    return std::trunc(24.0f * pitchTune - 12.0f) + (2.0f * fineTune - 1.0f);
}

float pitchEnvelopeOffset(float offset) { return 10.0f * offset - 5.0f; }

bool bendRangeText(float value, char* text, void*)
{
    // The engine's range: trunc(12·v) + 1, so the whole knob spans 1 ... 13 semitones.
    return writeNumber(truncatedWithin(12.0f * value, 0, 12) + 1, text);
}

bool droneCentsText(float value, char* text, void*)
{
    return writeNumber(truncatedWithin(200.0f * value - 100.0f, -100, 100), text);
}

bool droneNoteText(float value, char* text, void*)
{
    // From G below the drone's C up to F# above it.
    const int semitones = truncatedWithin(11.0f * value - 5.0f, -5, 6);
    return writeName(kNoteNames[(semitones + 12) % 12], text);
}

bool rootNoteText(float value, char* text, void*)
{
    return writeName(kNoteNames[truncatedWithin(value, 0, 11)], text);
}

int wholePart(float value)
{
    if (!(std::abs(value) < 2.0e9f))
        return -1;
    return static_cast<int>(value);
}

}  // namespace editor
