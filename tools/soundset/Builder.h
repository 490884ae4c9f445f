// Sample files from recorded regions: what a converter reads from an instrument file or a folder of
// recordings (sample frames at any rate, mono or stereo, with the keys, velocities, root key, tuning,
// level and loop of each) becomes one sample file of the instrument, with a report of what was made.
//
// Each stretch of keys that the same regions sound becomes one zone at 44100 Hz, its tuning folded
// into the resampling so that it sounds in tune at its root key. Layered regions on the same keys
// are mixed into the zone (a looped zone keeps the first alone: loops of different lengths cannot
// share a seam, and plays a stereo recording's halves at their mean tuning); the two halves of a stereo recording (a two-channel region, or two regions alike
// in all but a hard left and a hard right pan) become one mono sound as the SoundFont converter
// makes them (mixed when they move together, else the left half; either way at the loudness the
// halves have over the note's first 10 to 110 ms). Then every key and velocity is covered, the
// file normalised to one peak, and its limits checked. Runs on the converter's thread and allocates; nothing here is for the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"

namespace soundset {

/// One recorded sound and where it plays.
struct Region {
    std::vector<float> frames;  // interleaved, `channels` floats a frame, full scale -1..1
    int channels = 1;           // 1, or 2 (left, right)
    double sampleRate = 44100;  // Hz of the frames
    int keyLow = 0, keyHigh = 127;
    int velocityLow = 0, velocityHigh = 127;
    int rootKey = 60;           // the key at which the frames, tuned by tuneCents, sound in tune
    double tuneCents = 0;       // how much higher to play them than recorded: +7 for a sample 7 cents flat
    double gainDb = 0;          // level against the other regions (the file is normalised as a whole)
    double pan = 0;             // -1 hard left .. 1 hard right; only pairs the halves of a stereo recording
    std::int64_t loopStart = -1;  // frames: the loop [loopStart, loopEnd); -1 for none
    std::int64_t loopEnd = -1;
    /// A fixed two-pole low-pass (Hz; 0: none) baked into the zones at the keys they are made for,
    /// its resonance in dB above a Butterworth response. Where it takes more level from some keys of
    /// a stretch than from others (more than 0.4 dB), the stretch becomes several zones.
    double cutoffHz = 0;
    double resonanceDb = 0;
    std::string sample;         // what the frames are: regions naming the same sample hold the same frames
    std::string name;           // for the report and messages: the file and which region of it
};

struct BuildOptions {
    std::string headerText;  // the file's 200-byte header text
    /// Velocity layers that repeat another layer's samples on the same keys (the same recording
    /// at another level or filter) collapse into the one holding this velocity, spread over their
    /// joined range; -1 keeps every layer.
    int collapseVelocity = -1;
    /// Sounds longer than this many seconds are cut to it with a fade; 0 refuses them.
    double cutSeconds = 0;
    /// Every zone a one-shot this many seconds long (loops repeating up to it, every layer and each
    /// half of a stereo recording at its own tuning, closing with a fade), as a SoundFont's presets
    /// are made into the demo library; 0 keeps the loops.
    double oneShotSeconds = 0;
    /// Told after each zone is made (zones done, zones in all), on the building thread; may be empty.
    std::function<void(std::size_t, std::size_t)> progress;
};

/// What one written zone is.
struct ZoneReport {
    int keyLow = 0, keyHigh = 127;          // as written, widened to cover every key
    int velocityLow = 0, velocityHigh = 127;
    int firstKey = 0, lastKey = 127;        // the keys its regions named, before widening
    int rootKey = 60;
    double measuredCents = std::numeric_limits<double>::quiet_NaN();  // its pitch against rootKey's; NaN: none found
    double seconds = 0;
    bool looped = false;
    double peakDb = -200;  // after normalising
    double rmsDb = -200;   // over its first half second
    int layers = 1;        // sounds mixed into it
    std::string name;      // its first region's name
};

struct BuildReport {
    int lowestKey = 127, highestKey = 0;  // the keys the regions name
    std::vector<std::pair<int, int>> gaps;  // runs of keys between those with no region (at some velocity)
    std::vector<ZoneReport> zones;
    double normaliseDb = 0;                // the one gain that brought the file to its peak
    std::vector<std::string> notes;        // what the build left out or changed, a line each
};

/// Builds the file. False with a message naming the region for a region the format cannot hold
/// (no frames, an unusable rate, channel count, key, velocity, loop or tuning, too long) and for a
/// file it cannot hold (too many zones, all silent); out is then empty.
bool buildSampleFile(const std::vector<Region>& regions, const BuildOptions& options, sampletools::SampleFile& out,
                     BuildReport& report, std::string& error);

/// The report as a table: range, gaps, one line a zone (keys, velocities, root, measured pitch,
/// length, loop, levels), then the notes.
void printReport(std::FILE* out, const BuildReport& report);

/// The pitch of x around expectedHz (within a fifth either way), in cents against it: the
/// autocorrelation's strongest peak among those lags, refined between samples, over the steadiest
/// stretch of up to a second after the first 50 ms. NaN when x holds no clear period there.
double pitchCents(const std::vector<float>& x, double rate, double expectedHz);

/// True when two halves of a stereo recording move together (correlation 0.9 or more over count
/// samples), so that their mix loses nothing.
bool halvesMoveTogether(const float* left, const float* right, std::size_t count);

/// The frequency of a key in equal temperament (A4 = key 69 = 440 Hz).
double keyHz(double key);

}  // namespace soundset
