// Turns SoundFont presets into the instrument's sample files: rendering, the library table, and the check of written sets.
//
// A zone is written at 44100 Hz with its tuning folded into the resampling ratio, so that its
// root key is exact. Plucked and struck sounds are baked into one-shots: attenuation, the static
// low-pass and the volume envelope of a held note are applied to the sound as the SoundFont
// would play it (its short loop repeating under the decay), then it fades to zero; each half of a
// stereo pair keeps its own tuning and attenuation, and the modulation envelope bends the pitch. Sustained
// sounds keep a loop, resampled to a whole number of output samples so the seam stays smooth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"
#include "tools/sf2/SoundFont.h"

namespace sf2 {

inline constexpr double kOutputRate = 44100.0;
inline constexpr double kPeakDb = -1.0;  // every file's loudest point after normalising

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

inline constexpr const char* kSetFileNames[3] = {"MainS.QUORsnd", "Symp.QUORsnd", "Drone.QUORsnd"};

/// Reads the library table: "NN-Name | MainS | Symp | Drone" a line, each file as
/// "BANK:PROGRAM oneshot SECONDS [vel V]" or "BANK:PROGRAM looped [vel V]"; '#' starts a comment.
/// Set numbers must rise. False with an error naming the line.
bool parseLibraryTable(std::string_view text, std::vector<SoundSetRecipe>& sets, std::string& error);

/// Output samples per source sample for the region sounding at outputRoot, tuning included.
double resampleRatio(const Region& region, int outputRoot);

/// The region's sound as -1..1 floats from its start to its end, with the loop positions relative
/// to start. A stereo pair is mixed to mono when its halves line up and move together
/// (correlation 0.9 or more); otherwise the left half stands alone.
struct SourceSound {
    std::vector<float> samples;
    std::size_t loopStart = 0;
    std::size_t loopEnd = 0;  // one past; equal to loopStart when the region does not loop
    bool looped = false;
};
SourceSound sourceSound(const SoundFont& font, const Region& region);
/// True when the region is a joined stereo pair whose halves sourceSound would mix.
bool halvesMix(const SoundFont& font, const Region& region);

/// A rendered zone's sound: one-shot (loopStart -1) or looped with an inclusive loop end.
struct Rendered {
    std::vector<float> samples;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = 0;
};

/// Renders a looped region at 44100 Hz for playedKey (default: its root key): the loop is unrolled,
/// resampled at a ratio nudged so that a whole number of its repeats spans a whole number of output
/// samples, and cut where the result repeats exactly. Attenuation, the low-pass (its cutoff where
/// the modulation envelope's sustain leaves it) and the sustain level are applied (the sustain
/// level only when it is no more than 40 dB down: a sound that decays away keeps the level it was
/// recorded at). A stereo pair sounds at the loudness its two halves have.
bool renderLooped(const SoundFont& font, const Region& region, Rendered& out, std::string& error, int playedKey = -1);

/// Renders a held note of the regions sounding together at playedKey (default: the first one's
/// root key) as a one-shot of at most `seconds`, ending in a short fade to zero.
bool renderOneShot(const SoundFont& font, const std::vector<const Region*>& layers, double seconds, Rendered& out,
                   std::string& error, int playedKey = -1);

/// The level the layers' low-pass takes from each key low..high (dB, the mean power from 10 to 110 ms
/// of the note at that key; for held notes at the cutoff the modulation envelope's sustain
/// leaves); all 0 when they are unfiltered.
std::vector<double> filterLossDb(const SoundFont& font, const std::vector<const Region*>& layers, int low, int high,
                                 bool held);

/// Velocity layers that repeat another layer's samples on the same keys (the same recording with
/// other settings) collapse into the one holding `velocity`, spread over their joined range.
std::vector<Region> collapseVelocityLayers(const std::vector<Region>& regions, int velocity);

/// Extends key and velocity ranges so every key 0..127 at every velocity finds a zone: within each
/// velocity range the lowest zone reaches down to 0, the highest up to 127, and neighbours meet
/// halfway across a gap; then the velocity ranges are widened the same way.
void coverKeys(std::vector<sampletools::Zone>& zones);

/// One gain for all zones, bringing the loudest sample to peakDb. False when all are silent.
bool normalisePeak(std::vector<sampletools::Zone>& zones, double peakDb);

/// Builds a whole file from a preset following the recipe. Notes on things worth knowing
/// (layers left out, unlooped presets written as one-shots) are added to notes.
bool convertPreset(const SoundFont& font, const FileRecipe& recipe, sampletools::SampleFile& out,
                   std::vector<std::string>& notes, std::string& error);

/// What a sample file holds, as read back from its bytes.
struct FileReport {
    std::size_t zones = 0;
    double seconds = 0;
    double peakDb = -200;
    double rmsDb = -200;
    bool coversAllKeys = false;  // every key 0..127 at every velocity 1..127
    int loopedZones = 0;
    double worstSeamRatio = 0;   // step across the seam / largest step beside it, over looped zones
};

/// Reads a sample file's bytes and checks them: sizes and ranges sound, loops inside the zone,
/// seams continuous, nothing silent, nothing above 0 dBFS, and (when requireCoverage) every key
/// covered. Faults are appended to faults; true when there are none.
bool checkSampleFile(const std::vector<std::uint8_t>& bytes, bool requireCoverage, FileReport& report,
                     std::vector<std::string>& faults);

}  // namespace sf2
