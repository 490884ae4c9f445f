// Auditions one program of an instrument: a short phrase through the plug-in, and its loudness.
//
// The built-in phrase: a rising arpeggio of single notes across two octaves, then two overlapping
// notes (a legato step) and one held note, at velocities 90 to 110. The tail runs until the output
// stays below −80 dBFS for 0.2 s, or gives up after tailLimit seconds.
//
// Tunes from MIDI files measure what a player hears when browsing programs: the BS.1770 integrated
// loudness of a program over several tunes played one after another.
#pragma once

#include <string>
#include <vector>

#include "host/MidiFile.h"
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

/// A tune as a player of one instrument sends it: the notes, bends and pressure of a MIDI file,
/// without the drum channel (10), program changes or controllers, up to a length in seconds; keys
/// still held there are released there.
struct Tune {
    std::string name;
    std::vector<host::MidiMessage> messages;  // frame = the message's frame at 44100 Hz from the start
    long frames = 0;                          // where the tune ends
};
Tune tuneFrom(const std::string& name, const midifile::File& file, double maxSeconds);

struct Loudness {
    double wholeLufs = -200.0;       // integrated over all tunes, one after another
    std::vector<double> tuneLufs;    // integrated over each tune alone
    double peakDb = -200.0;
    bool finite = true;
};

/// Selects the program and plays each tune with 2 s of tail, as play() renders, into one BS.1770
/// integrated loudness (LUFS) and one per tune; a tune that gives no gated loudness reads −200.
Loudness loudness(host::Plugin& plugin, int program, const std::vector<Tune>& tunes);

}  // namespace audition
