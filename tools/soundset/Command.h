// The steps both sound-set converters take after reading their command line: where the set goes,
// and writing it as a whole with its check.
//
// Threads: a tool's main thread. Messages go to stderr (faults) and stdout (what was made), each
// naming the tool.
#pragma once

#include <string>

#include "tools/samplefile/SampleFileWriter.h"

namespace soundset {

/// Checks the set folder name and settles where the set is written: outFolder as given (--out,
/// made when it is missing), or else, unless this is a dry run, the instrument's own data folder,
/// which must exist. 0 when the tool may go on; otherwise the exit code, its message printed.
int chooseOutput(const char* tool, const std::string& setName, bool dryRun, std::string& outFolder);

/// Writes the set (MainS, Symp, Drone) into outFolder as a whole, says what was written and checks
/// the set as the instrument will read it. The tool's exit code: 0 when the set is written and sound.
int writeAndCheck(const char* tool, const std::string& outFolder, const std::string& setName,
                  const sampletools::SampleFile (&files)[3]);

}  // namespace soundset
