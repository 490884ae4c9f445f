// What the regions of an SFZ instrument mean for a sound set: their samples read through libsndfile
// (WAV, FLAC, AIFF, Ogg and the rest it reads, any bit depth, mono or stereo), keys (numbers or
// note names, c4 = 60), velocities, root key, tuning, level, pan, offsets and loops (the sample's
// own loop when the SFZ gives none) into soundset::Region, and what the set cannot hold.
//
// An opcode the set cannot hold (envelopes, filters, LFOs, round robins, keyswitches, crossfades,
// ...) is reported once, with the number of regions it stands in and what leaving it out does to
// the sound; the region is otherwise kept. Where the SFZ player would choose among regions (round
// robins, random layers, keyswitches, release triggers) the first choice is kept and the others
// left out, with a note. A value that does not read as its opcode's kind, or lies beyond any sense,
// stops the conversion with the file and line it stands on. Not for real-time threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/sfz/SfzFile.h"
#include "tools/soundset/Builder.h"

namespace sfz {

/// An opcode the conversion leaves out: its name, in how many regions, and what that means.
struct LeftOut {
    std::string opcode;
    int regions = 0;
    std::string meaning;  // the same words for every opcode of its kind
};

struct Conversion {
    std::vector<soundset::Region> regions;
    std::vector<LeftOut> notHeld;  // known opcodes the set format cannot hold
    std::vector<LeftOut> unknown;  // opcodes this converter does not know
    std::vector<std::string> notes;  // regions left out, and why, a line each
    std::size_t samplesRead = 0;     // distinct sample files read
};

struct ConvertOptions {
    /// Unknown opcodes and regions left out stop the conversion instead of being reported.
    bool strict = false;
    /// Told after each sample file is read (files read, files in all); may be empty.
    std::function<void(std::size_t, std::size_t)> progress;
};

/// The key a text names: a number 0..127, or a note name (c4 = 60, c#4 = db4 = 61, c-1 = 0).
/// False when it is neither or lies outside -1..127 (-1: no key).
bool parseKey(const std::string& text, int& key);

/// Turns the instrument's regions into the builder's. False with "file:line: what" for a
/// malformed or absurd value, a sample that is missing, unreadable or holds no frames, and (when
/// strict) for anything the conversion would leave out; out then holds no region.
bool convertInstrument(const Instrument& instrument, const ConvertOptions& options, Conversion& out,
                       std::string& error);

/// The meaning of leaving out each kind of opcode, and the opcodes of each, as printed in --help.
void printNotHeldKinds(std::FILE* out);

}  // namespace sfz
