// The converters' shared steps after their command line.
#include "tools/soundset/Command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "library/DataFolder.h"
#include "tools/soundset/SoundSet.h"

namespace fs = std::filesystem;

namespace soundset {

// outFolder is both input and result: a folder already given is kept without being looked at here,
// and an empty one is filled in only on the path that ends in 0.
int chooseOutput(const char* tool, const std::string& setName, bool dryRun, std::string& outFolder)
{
    // The name is checked before the dry-run exit, so a dry run refuses a bad name too.
    if (!isSetFolderName(setName)) {
        std::fprintf(stderr, "%s: '%s' is not a set folder name like 05-My Sitar (01..99, a dash, a name)\n", tool,
                     setName.c_str());
        return 2;
    }
    // A dry run leaves outFolder as it came, possibly empty, so the caller must not go on to write
    // with it.
    if (dryRun)
        return 0;
    if (outFolder.empty()) {
        const library::DataFolder found = library::findDataFolder();
        if (found.missing) {
            std::fprintf(stderr,
                         "%s: the instrument has no data folder yet: give one with --out DATA_FOLDER, or set its "
                         "root with qrv-settings --data-root ROOT\n",
                         tool);
            return 2;
        }
        // With an error_code, is_directory returns false instead of throwing, so a path that
        // cannot be examined ends in the same message as a missing one.
        std::error_code failure;
        if (!fs::is_directory(found.path, failure)) {
            std::fprintf(stderr, "%s: the data folder %s does not exist\n", tool, found.path.c_str());
            return 1;
        }
        outFolder = found.path;
    }
    return 0;
}

bool buildStrings(const std::array<const std::string*, 3>& sources, const BuildString& build,
                  sampletools::SampleFile (&files)[3])
{
    constexpr const char* kStringNames[3] = {"MainS", "Symp", "Drone"};
    // MainS has to come first, because the later strings may copy files[0]. Its own source goes to
    // build even when empty.
    for (int which = 0; which < 3; ++which) {
        if (which > 0 && sources[which]->empty()) {
            files[which] = files[0];
            continue;
        }
        // Files made before the failure stay filled in, so the caller must go by the result and
        // not by the array.
        if (!build(*sources[which], kStringNames[which], files[which]))
            return false;
    }
    return true;
}

int writeAndCheck(const char* tool, const std::string& outFolder, const std::string& setName,
                  const sampletools::SampleFile (&files)[3])
{
    std::string error;
    if (!writeSet(outFolder, setName, {&files[0], &files[1], &files[2]}, error)) {
        std::fprintf(stderr, "%s: %s\nnothing was written\n", tool, error.c_str());
        return 1;
    }
    const fs::path written = fs::path(outFolder) / setName;
    std::size_t bytes = 0;
    // The size is summed from the files in memory and shown in decimal megabytes: 2,500,000 bytes
    // print as 2.5 MB.
    for (const auto& file : files)
        bytes += encodedBytes(file);
    std::printf("wrote %s (%zu, %zu and %zu zones, %.1f MB)\n", written.string().c_str(), files[0].zones.size(),
                files[1].zones.size(), files[2].zones.size(), static_cast<double>(bytes) / 1e6);
    // The check's result becomes the exit code, so a non-zero code can also come after the set has
    // been written.
    return checkSets(written.string(), tool, stdout, stderr);
}

}  // namespace soundset
