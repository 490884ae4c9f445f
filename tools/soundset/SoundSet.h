// Sound sets as the instrument reads them, for the converters that make them: the finishing steps of
// a zone table (every key and velocity covered, one peak level), the limits of the format, the
// write of a whole set folder at once, and the read-back check of written sets.
//
// A sound set is a folder "NN-Name" (01..99) directly in the data folder holding MainS, Symp and
// Drone, three sample files at 44100 Hz. Everything here runs on the converter's own threads and
// allocates; nothing is for the plug-in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"

namespace soundset {

inline constexpr double kOutputRate = 44100.0;  // the rate every zone is written at
inline constexpr double kPeakDb = -1.0;         // every file's loudest point after normalising
inline constexpr std::size_t kMaxZones = 4024;  // the size of the instrument's zone table
/// The longest zone a converter writes: a minute holds any plucked or struck note with room to
/// spare, and keeps one zone within a few megabytes of the 32-bit host's memory.
inline constexpr double kMaxZoneSeconds = 60.0;

inline constexpr const char* kSetFileNames[3] = {"MainS.QUORsnd", "Symp.QUORsnd", "Drone.QUORsnd"};

/// True for a name the instrument lists as a set: two digits 01..99, a dash, then at most 247 more
/// characters, none of them a path separator.
bool isSetFolderName(const std::string& name);

/// Extends key and velocity ranges so every key 0..127 at every velocity finds a zone: within each
/// velocity range the lowest zone reaches down to 0, the highest up to 127, and neighbours meet
/// halfway across a gap; then the velocity ranges are widened the same way.
void coverKeys(std::vector<sampletools::Zone>& zones);

/// One gain for all zones, bringing the loudest sample to peakDb. False when all are silent.
bool normalisePeak(std::vector<sampletools::Zone>& zones, double peakDb);

/// False with a message when the file is one the instrument cannot hold or should not be given:
/// no zone, more than kMaxZones, a zone longer than kMaxZoneSeconds, a loop outside its zone.
bool withinLimits(const sampletools::SampleFile& file, std::string& error);

/// Bytes the file takes on disk and, about the same, in memory.
std::size_t encodedBytes(const sampletools::SampleFile& file);

/// Writes the set folder dataFolder/folder with its three files (MainS, Symp, Drone) as a whole:
/// into a hidden folder beside it first (a name starting with '.', which the instrument does not
/// list), which then takes the place of any earlier set of that name (what else that folder holds
/// moves along with the set). After a failure nothing of the new set is left and an earlier one
/// stays as it was. Refuses a folder name that is no set's
/// and a number that another set folder of the data folder already has, with a message in error.
bool writeSet(const std::string& dataFolder, const std::string& folder,
              const std::array<const sampletools::SampleFile*, 3>& files, std::string& error);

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

/// Checks every set folder in dataFolder, or the one set when dataFolder is itself a set folder:
/// a line per set on out, each fault on err as "path: fault", and a closing count. The result is
/// the exit code: 0 when all is well, 1 when anything is wrong or there is no set. tool names
/// the program in messages.
int checkSets(const std::string& dataFolder, const char* tool, std::FILE* out, std::FILE* err);

}  // namespace soundset
