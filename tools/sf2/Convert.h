// Turns SoundFont presets into the instrument's sample files: the library table and zones from regions (the
// finishing, writing and checking of sets is tools/soundset's).
//
// Each stretch of keys that the same regions sound becomes a zone rendered for one key (see
// Render.h); where the SoundFont tunes keys other than a semitone apart every key gets its own zone,
// and where a filter takes more level from some keys than from others the stretch is split so that
// neighbours step in level as the SoundFont's do. Zones are widened to cover every key and velocity
// and the file is normalised to one peak level (soundset::coverKeys, soundset::normalisePeak).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"
#include "tools/soundset/SoundSet.h"
#include "tools/sf2/Render.h"
#include "tools/sf2/SoundFont.h"

namespace sf2 {

/// How one file of a sound set is made from a preset.
struct FileRecipe {
    int bank = 0;
    int program = 0;
    bool looped = false;  // keep the preset's loops; otherwise bake one-shots of `seconds`
    double seconds = 3.0;
    int velocity = 100;   // which of several layers that use the same samples stands for them all
};

/// One line of the library table: a set folder and its three files.
struct SoundSetRecipe {
    std::string folder;  // "NN-Name"
    FileRecipe mainS;
    FileRecipe symp;
    FileRecipe drone;
    int line = 0;
};

/// Reads the library table: "NN-Name | MainS | Symp | Drone" a line, each file as
/// "BANK:PROGRAM oneshot SECONDS [vel V]" or "BANK:PROGRAM looped [vel V]"; '#' starts a comment.
/// Set numbers must rise. False with an error naming the line.
bool parseLibraryTable(std::string_view text, std::vector<SoundSetRecipe>& sets, std::string& error);

/// Velocity layers that repeat another layer's samples on the same keys (the same recording with
/// other settings) collapse into the one holding `velocity`, spread over their joined range.
std::vector<Region> collapseVelocityLayers(const std::vector<Region>& regions, int velocity);

/// Builds a whole file from a preset following the recipe. Notes on things worth knowing
/// (layers left out, unlooped presets written as one-shots) are added to notes.
bool convertPreset(const SoundFont& font, const FileRecipe& recipe, sampletools::SampleFile& out,
                   std::vector<std::string>& notes, std::string& error);

}  // namespace sf2
