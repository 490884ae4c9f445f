// A folder of recordings, one file a note (or a note and a velocity layer), planned as the regions of a sound set.
//
// Every audio file directly in the folder (.wav .wave .flac .aif .aiff .aifc .ogg .oga, any case)
// is one recording, read in name order; other files and subfolders are left alone, with a note.
// Each recording:
//  - is trimmed: it starts 1 ms before its first sample within 50 dB of its peak and ends 10 ms
//    after its last within 80 dB of it (the set's zone then fades out), so the note sounds at once
//    and no silence takes memory; a loop is never cut into;
//  - gets its key from its name (RecordingName.h) or, when the name has none, from its measured
//    pitch (Pitch.h): the nearest key in equal temperament, A4 = 440 Hz;
//  - is tuned by its measured pitch to the cent: the zone is resampled so that the recording
//    sounds at its key's frequency. A named recording measured more than 50 cents from its key
//    (an octave or two away counts as the key: a measure's octave may be one the ear hears
//    otherwise) is left as recorded, with a warning; so is one whose pitch cannot be measured;
//  - gets its velocity layer from its name: the layers found, in the order of their dynamics or
//    numbers, share velocities 1..127 in equal bands;
//  - keeps its file's own loop, or plays once (a plucked string decays); with findLoops, a held
//    note without one is given the longest loop whose seam is judged whole: it ends where the
//    note last stands within 1.5 dB of its median level (50 ms before the recording's end at the
//    latest), starts after the attack, and the two periods around its start and the
//    two around its end (the end chosen within the last period to match best) correlate by 0.998
//    or more and lie within 1 dB of each other in level
//    (so a decaying note finds none and plays once, with a note);
//  - with Level::balanced, is brought to the median loudness of its layer (its loudest 400 ms
//    by BS.1770, Loudness.h), so layers keep their steps; with Level::recorded it keeps its level.
// The set's builder then splits the keys between neighbouring roots halfway, layer by layer, and
// normalises the file to one peak. Not for real-time threads.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/recordings/Pitch.h"
#include "tools/recordings/RecordingFile.h"
#include "tools/recordings/RecordingName.h"
#include "tools/soundset/Builder.h"

namespace recordings {

enum class Level { recorded, balanced };

struct PlanOptions {
    MiddleC middleC = MiddleC::c4;
    Level level = Level::recorded;
    bool findLoops = false;
};

inline constexpr double kSeamCorrelation = 0.998;  // a found loop's start and end look this alike ...
inline constexpr double kSeamLevelDb = 1.0;        // ... and differ no more in level

inline constexpr double kFarFromKeyCents = 50.0;
inline constexpr double kUnclearPitch = 0.8;  // YIN clarity below which a measure is called uncertain

/// One recording and what the plan makes of it.
struct Take {
    std::string file;        // its name in the folder
    Recording recording;     // trimmed; its mono sound, once measured, is let go
    NameReading name;
    PitchMeasure pitch;
    int rootKey = -1;
    bool keyFromName = false;
    double centsOff = 0;     // the measured pitch against the root key's frequency (folded by octaves)
    double tuneCents = 0;    // the correction applied: -centsOff, or 0 when left as recorded
    int velocityLow = 1, velocityHigh = 127;
    double loudness = 0;     // LUFS, before any gain
    double gainDb = 0;
    bool loopFound = false;  // the loop was searched for, not the file's
    double seamCorrelation = 0;
};

struct Plan {
    std::vector<Take> takes;           // in name order, those the set keeps
    std::vector<std::string> notes;    // files left out, warnings, a line each
    LayerScheme scheme = LayerScheme::none;
    std::vector<int> layers;           // the ranks found, rising
};

/// Reads and plans the folder. progress(done, total, take) is called after each recording.
/// False with a message naming the file for what stops the set: no folder, no recording, a file
/// that cannot be read, is silent or has no key (neither its name nor a measurable pitch gives
/// one), names that mix layer schemes, or mark layers on some files and not on others.
bool planFolder(const std::string& folder, const PlanOptions& options,
                const std::function<void(std::size_t, std::size_t, const Take&)>& progress, Plan& plan,
                std::string& error);

/// The plan's takes as the builder's regions: one key each, at the layer's velocities. The frames
/// move into the regions (a large folder is held once), the rest of the plan stays.
std::vector<soundset::Region> moveIntoRegions(Plan& plan);

/// One line a take: file, key and where it came from, measured pitch and its offset, the correction,
/// velocities, loudness and gain; then the notes.
void printPlan(std::FILE* out, const Plan& plan);

/// What a take's progress line says: "C#3 (49) from its name, 138.9 Hz measured, +3.4 cents".
std::string describeTake(const Take& take);

}  // namespace recordings
