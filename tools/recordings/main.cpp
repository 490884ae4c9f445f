// qrv-rec2set: turns a folder of recordings, one file a note, into a sound set of the instrument; checks written sets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/recordings/FolderPlan.h"
#include "tools/soundset/Command.h"
#include "tools/soundset/SoundSet.h"

namespace {

namespace fs = std::filesystem;

// Reads the command line, then either checks written sets or builds one. Building runs
// buildFromFolder on a folder of recordings: it plans the takes, prints the plan and makes a
// SampleFile in memory. writeAndCheck is reached only when buildStrings has succeeded, so a folder
// that fails ends the run before anything is written. The exit status is 2 for a command line that
// cannot be used, 1 when building fails, and otherwise 0 or what the soundset functions return.
constexpr const char* kTool = "qrv-rec2set";

// The caller picks the stream: standard output when help was asked for, standard error after a
// mistake. The limits quoted in the text, such as the 60 s of a zone, are typed by hand, so a
// change to soundset::kMaxZoneSeconds has to be repeated here.
void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-rec2set FOLDER --set NN-Name [--out DATA_FOLDER] [options]\n"
        "       qrv-rec2set --check DATA_FOLDER|SET_FOLDER\n"
        "\n"
        "Makes the sound set NN-Name (01..99, a dash, a name) from the recordings in FOLDER, one\n"
        "file a note (.wav .flac .aif .aiff .ogg), and writes it into the data folder, whole or not\n"
        "at all: its zones are those of the played string (MainS), and of the sympathetic strings\n"
        "(Symp) and the drone (Drone) unless other folders are given for them.\n"
        "\n"
        "Each file's key comes from its name, a word of it that is a note (C#3, Db3, a2, C-1) or,\n"
        "without one, a number 0..127 (61, sitar_061); with neither, from its measured pitch. Every\n"
        "recording is tuned to its key to the cent by its measured pitch (equal temperament, A4 =\n"
        "440 Hz). Keys between two recordings go to the nearer one. A word ppp pp p mp mf f ff fff\n"
        "or v1, v2, ... (vel1, ...) marks a velocity layer; the layers share velocities 1..127.\n"
        "A recording's own loop (a WAV smpl chunk, AIFF markers) is kept; others play once, or\n"
        "with --find-loops loop where a seam is whole.\n"
        "\n"
        "  --set NN-Name     the set folder to write (an existing one of that name is replaced)\n"
        "  --out FOLDER      the data folder (default: the one the instrument's settings give)\n"
        "  --symp FOLDER     the sympathetic strings from another folder of recordings\n"
        "  --drone FOLDER    the drone string from another folder of recordings\n"
        "  --middle-c C4|C3  the octave number of key 60 in the names (default C4: C4 = 60, A4 = 69)\n"
        "  --level recorded  keep the recordings' levels (default)\n"
        "  --level balanced  bring each recording to the median loudness of its layer (its\n"
        "                    loudest 400 ms, BS.1770)\n"
        "  --find-loops      give held notes without a loop of their own the longest loop whose seam\n"
        "                    is whole: the two periods around its start and around its end correlate\n"
        "                    by 0.998 or more and lie within 1 dB; a decaying note finds none\n"
        "  --cut SECONDS     cut recordings longer than SECONDS (a zone may last 60 s at most)\n"
        "  --dry-run         read, measure and report, write nothing\n"
        "  --check FOLDER    read back every set of a data folder (or one set folder) and report\n"
        "                    zones, key coverage, loop seams and levels; exits 1 when anything is wrong\n"
        "  --help            this text\n"
        "Progress and messages go to standard error, the reports to standard output.\n",
        out);
}

/// Plans the folder and builds one file of the set from it, reporting both; false after saying why.
bool buildFromFolder(const std::string& folder, const char* fileName, const std::string& setName,
                     const recordings::PlanOptions& options, double cutSeconds, sampletools::SampleFile& file)
{
    std::fprintf(stderr, "%s: reading %s\n", fileName, folder.c_str());
    recordings::Plan plan;
    std::string error;
    const bool planned = recordings::planFolder(
        folder, options,
        [](std::size_t done, std::size_t total, const recordings::Take& take) {
            std::fprintf(stderr, "[%3zu/%zu] %s: %s\n", done, total, take.file.c_str(), recordings::describeTake(take).c_str());
        },
        plan, error);
    if (!planned) {
        std::fprintf(stderr, "%s: %s\nnothing was written\n", kTool, error.c_str());
        return false;
    }
    std::printf("%s from %s: %zu recordings\n", fileName, folder.c_str(), plan.takes.size());
    // Printed before the plan goes to moveIntoRegions below; it is not used again after that.
    recordings::printPlan(stdout, plan);

    soundset::BuildOptions build;
    build.headerText = "Ombrelin-QRV sound set " + setName + ", " + fileName + " from the recordings in " +
                       fs::path(folder).lexically_normal().filename().string();
    build.cutSeconds = cutSeconds;
    // Keeps the progress to about ten lines: with 95 zones the step is 95 / 10 = 9, which prints
    // 9, 18 and so on to 90, and the first test adds 95. Under ten zones the division gives 0, and
    // max makes it 1, since a remainder by 0 is undefined.
    build.progress = [](std::size_t done, std::size_t total) {
        if (done == total || done % std::max<std::size_t>(1, total / 10) == 0)
            std::fprintf(stderr, "zones: %zu of %zu made\n", done, total);
    };
    soundset::BuildReport report;
    if (!soundset::buildSampleFile(recordings::moveIntoRegions(plan), build, file, report, error)) {
        std::fprintf(stderr, "%s: %s\nnothing was written\n", kTool, error.c_str());
        return false;
    }
    std::printf("\n%s/%s:\n", setName.c_str(), fileName);
    soundset::printReport(stdout, report);
    std::printf("\n");
    return true;
}

}  // namespace

// The whole line is parsed before any folder is read, so a mistake in the last option stops the
// run early. Options may stand on either side of FOLDER, and a repeated one replaces its earlier
// value.
int main(int argc, char** argv)
{
    std::string input, sympFolder, droneFolder, setName, outFolder, checkFolder;
    recordings::PlanOptions options;
    // 0 stands for no --cut; the option itself cannot yield it, as its least value is 0.1.
    double cutSeconds = 0;
    bool dryRun = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so that the loop does
        // not read it again as an option or a folder. Whatever follows is taken, even a word that
        // begins with a dash. With nothing left it ends the program itself, because a return would
        // leave only the lambda.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", kTool, arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--set") {
            setName = value();
        } else if (arg == "--out") {
            outFolder = value();
        } else if (arg == "--check") {
            checkFolder = value();
        } else if (arg == "--symp") {
            sympFolder = value();
        } else if (arg == "--drone") {
            droneFolder = value();
        } else if (arg == "--cut") {
            const std::string text = value();
            char* end = nullptr;
            cutSeconds = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "5s" leaves end on the s and
            // is refused. The range is a negated "inside" test because strtod also reads "nan",
            // which fails both comparisons and would slip through a test for too small or too
            // large.
            if (text.empty() || *end != '\0' || !(cutSeconds >= 0.1 && cutSeconds <= soundset::kMaxZoneSeconds)) {
                std::fprintf(stderr, "%s: --cut takes seconds from 0.1 to %.0f\n", kTool, soundset::kMaxZoneSeconds);
                return 2;
            }
        } else if (arg == "--dry-run") {
            dryRun = true;
        } else if (arg == "--find-loops") {
            options.findLoops = true;
        } else if (arg == "--middle-c") {
            const std::string word = value();
            if (word != "C4" && word != "C3" && word != "c4" && word != "c3") {
                std::fprintf(stderr, "%s: --middle-c takes C4 or C3, not '%s'\n", kTool, word.c_str());
                return 2;
            }
            // The check above has let through only four words of two characters, so the digit
            // alone decides.
            options.middleC = word[1] == '3' ? recordings::MiddleC::c3 : recordings::MiddleC::c4;
        } else if (arg == "--level") {
            const std::string word = value();
            if (word != "recorded" && word != "balanced") {
                std::fprintf(stderr, "%s: --level takes recorded or balanced, not '%s'\n", kTool, word.c_str());
                return 2;
            }
            options.level = word == "balanced" ? recordings::Level::balanced : recordings::Level::recorded;
        } else if (!arg.empty() && arg[0] == '-') {
            // Reached when no known option matched; without this branch a mistyped option would be
            // taken for the folder of recordings.
            std::fprintf(stderr, "%s: unknown option '%s'\n\n", kTool, arg.c_str());
            usage(stderr);
            return 2;
        } else if (input.empty()) {
            input = arg;
        } else {
            std::fprintf(stderr, "%s: one folder of recordings at a time ('%s' and '%s')\n", kTool, input.c_str(), arg.c_str());
            return 2;
        }
    }
    // Checking wins over building: a folder or --set on the same line is ignored, and the result
    // is the exit status.
    if (!checkFolder.empty())
        return soundset::checkSets(checkFolder, kTool, stdout, stderr);
    if (input.empty() || setName.empty()) {
        usage(stderr);
        return 2;
    }
    // A refusal comes before any recording is read, and its number is the exit status; 0 lets the
    // run go on.
    if (const int refused = soundset::chooseOutput(kTool, setName, dryRun, outFolder))
        return refused;

    // In the order of the folders below: played string, sympathetic strings, drone. The last two
    // folders are empty unless --symp or --drone was given.
    sampletools::SampleFile files[3];
    const bool built = soundset::buildStrings(
        {&input, &sympFolder, &droneFolder},
        [&](const std::string& folder, const char* name, sampletools::SampleFile& file) {
            // The same options and the same cut apply to whichever folder is being read.
            return buildFromFolder(folder, name, setName, options, cutSeconds, file);
        },
        files);
    if (!built)
        return 1;
    // The dry run parts ways only here, after the files have been built in memory, so it meets the
    // same reading and building errors as a real run.
    if (dryRun) {
        std::printf("dry run: nothing written\n");
        return 0;
    }
    return soundset::writeAndCheck(kTool, outFolder, setName, files);
}
