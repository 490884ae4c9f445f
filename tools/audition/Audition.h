// Auditions one program of an instrument: a short phrase through the plug-in, and its loudness.
//
// The phrase: a rising arpeggio of single notes across two octaves, then two overlapping notes
// (a legato step) and one held note, at velocities 90 to 110. The tail runs until the output stays
// below −80 dBFS for 0.2 s, or gives up after tailLimit seconds.
#pragma once

#include <string>

#include "host/VstHost.h"

namespace audition {

struct Result {
    double rmsDb = -200.0;   // over the phrase, both channels
    double peakDb = -200.0;  // over phrase and tail
    double tailSeconds = 0.0;  // from the last note-off to silence
    bool tailEnds = false;
    bool finite = true;
};

/// Selects the program and plays the phrase; the plug-in is rendered at 44100 Hz in 512-frame blocks,
/// offline (process level 4): a plug-in that loads its sounds in the background plays the phrase
/// on them however long they take, so the measure does not depend on the machine's speed.
Result play(host::Plugin& plugin, int program, double tailLimit = 20.0);

}  // namespace audition
