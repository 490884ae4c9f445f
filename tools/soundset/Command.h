// The steps both sound-set converters take after reading their command line: where the set goes,
// and writing it as a whole with its check.
//
// Threads: a tool's main thread. Messages go to stderr (faults) and stdout (what was made), each
// naming the tool.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "tools/samplefile/SampleFileWriter.h"

namespace soundset {

/// Checks the set folder name and settles where the set is written: outFolder as given (--out,
/// made when it is missing), or else, unless this is a dry run, the instrument's own data folder,
/// which must exist. 0 when the tool may go on; otherwise the exit code, its message printed.
int chooseOutput(const char* tool, const std::string& setName, bool dryRun, std::string& outFolder);

/// Makes one of the set's files from a source the user named; stringName is "MainS", "Symp" or
/// "Drone". False when it cannot, its message printed.
using BuildString = std::function<bool(const std::string& source, const char* stringName, sampletools::SampleFile& file)>;

/// Builds the set's three files: MainS from sources[0], Symp and Drone from their own sources, or
/// as copies of MainS where none was given. False as soon as one cannot be made.
bool buildStrings(const std::array<const std::string*, 3>& sources, const BuildString& build,
                  sampletools::SampleFile (&files)[3]);

/// Writes the set (MainS, Symp, Drone) into outFolder as a whole, says what was written and checks
/// the set as the instrument will read it. The tool's exit code: 0 when the set is written and sound.
int writeAndCheck(const char* tool, const std::string& outFolder, const std::string& setName,
                  const sampletools::SampleFile (&files)[3]);

}  // namespace soundset
