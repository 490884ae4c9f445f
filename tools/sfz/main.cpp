// qrv-sfz2set: makes one of the instrument's sound sets from SFZ instruments, and checks written sets.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/sfz/SfzFile.h"
#include "tools/sfz/SfzRegions.h"
#include "tools/soundset/Builder.h"
#include "tools/soundset/Command.h"
#include "tools/soundset/SoundSet.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kTool = "qrv-sfz2set";

// Written to standard output for --help and to standard error after a mistake in the arguments, so
// a redirected report never gets the help text mixed into it.
void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-sfz2set INSTRUMENT.sfz --set NN-Name [--out DATA_FOLDER] [options]\n"
        "       qrv-sfz2set --check DATA_FOLDER|SET_FOLDER\n"
        "\n"
        "Makes the sound set NN-Name (01..99, a dash, a name: \"17-My Sitar\") in the data folder from an\n"
        "SFZ instrument: its regions become the zones of MainS (the played string), and of Symp and\n"
        "Drone unless other instruments are given for them. The set appears whole or not at all; a set\n"
        "of the same name is replaced. Without --out the set goes into the instrument's own data folder\n"
        "(qrv-settings shows it).\n"
        "\n"
        "  --symp FILE.sfz    the sympathetic strings from another instrument\n"
        "  --drone FILE.sfz   the drone string from another instrument\n"
        "  --velocity V       velocity layers that repeat the same samples on the same keys are kept\n"
        "                     once, the layer at velocity V standing for them (default 100)\n"
        "  --keep-layers      keep every velocity layer\n"
        "  --cut SECONDS      cut sounds longer than SECONDS (a zone may last 60 s at most)\n"
        "  --oneshot SECONDS  make every zone a one-shot of SECONDS: loops repeat up to it, layered\n"
        "                     regions and each half of a stereo sample sound at their own tuning, and\n"
        "                     it closes with a fade (qrv-sf2sets's oneshot recipes make them so)\n"
        "  --strict           stop at an opcode this tool does not know or a region it would leave out\n"
        "  --dry-run          read, convert and report, but write nothing\n"
        "  --check FOLDER     reads back every set in FOLDER (or the one set FOLDER is) and reports\n"
        "                     zones, key coverage, loop seams and levels; exits 1 when anything is wrong\n"
        "  --help             this text\n"
        "\n"
        "Read: <control> (default_path, note_offset, octave_offset), <global>, <master>, <group> and\n"
        "<region> with their inheritance; #define and #include; sample (either slash, relative to the\n"
        "file; WAV, FLAC, AIFF, Ogg and whatever else libsndfile reads, any bit depth, mono or stereo),\n"
        "lokey, hikey, key, pitch_keycenter, lovel, hivel, transpose, tune, volume, amplitude, pan,\n"
        "offset, end, direction, loop_mode, loop_start, loop_end (else the sample file's own loop), and a\n"
        "two-pole low-pass (fil_type=lpf_2p, cutoff, resonance), baked in; keys as numbers\n"
        "or note names (c4 = 60). Each zone is resampled to 44100 Hz with its tuning folded in; the\n"
        "halves of a stereo sample (or two regions panned hard left and right) become one mono sound.\n"
        "\n"
        "What a sound set cannot hold is reported once per opcode, with the regions it stands in:\n",
        out);
    // The list of things a set cannot hold comes from the sfz code, in the middle of the text, so
    // it is not typed out a second time here.
    sfz::printNotHeldKinds(out);
    std::fputs("\nThe report (standard output) gives the range, gaps and every zone: keys, velocities, root key,\n"
               "its measured pitch in cents, length, loop and levels. Progress and errors go to standard error.\n",
               out);
}

/// A progress line on standard error, written over as the work goes on.
std::function<void(std::size_t, std::size_t)> progressLine(const char* what)
{
    // The lambda keeps only the pointer, so what must outlive it; the callers pass string
    // literals. The carriage return makes each call overwrite the previous line, and the line is
    // ended only when done reaches total.
    return [what](std::size_t done, std::size_t total) {
        std::fprintf(stderr, "\r  %s: %zu of %zu", what, done, total);
        if (done == total)
            std::fputc('\n', stderr);
    };
}

/// One file of the set from one instrument, with what was left out and the report printed.
bool buildFile(const std::string& path, const char* which, const std::string& setName, bool strict, int velocity,
               double cutSeconds, double oneShotSeconds, sampletools::SampleFile& file)
{
    std::fprintf(stderr, "reading %s\n", path.c_str());
    sfz::Instrument instrument;
    std::string error;
    // Reads the instrument itself; the samples its regions point to are read by convertInstrument
    // below, which is why the progress line is handed to that step. Both leave the reason of a
    // failure in error.
    if (!sfz::readInstrument(path, instrument, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return false;
    }
    sfz::ConvertOptions convertOptions;
    convertOptions.strict = strict;
    // The clock starts after the instrument text is read, so the time in the report covers reading
    // the samples and making the zones.
    const auto began = std::chrono::steady_clock::now();
    convertOptions.progress = progressLine("samples read");
    sfz::Conversion conversion;
    if (!sfz::convertInstrument(instrument, convertOptions, conversion, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return false;
    }
    soundset::BuildOptions buildOptions;
    // A velocity of -1, from --keep-layers, switches the collapsing off in buildSampleFile; 0
    // seconds likewise means no cut and no one-shot.
    buildOptions.collapseVelocity = velocity;
    buildOptions.cutSeconds = cutSeconds;
    buildOptions.oneShotSeconds = oneShotSeconds;
    // Only the file name of the instrument goes into the header, so the set does not carry the
    // folders of the machine it was made on.
    buildOptions.headerText = "Ombrelin-QRV sample file " + setName + "/" + which + " from " +
                              fs::path(path).filename().string();
    buildOptions.progress = progressLine("zones made");
    soundset::BuildReport report;
    // Takes the converted regions to finished zones in file. On failure the caller must not use
    // file; buildSampleFile empties it before it returns false.
    if (!soundset::buildSampleFile(conversion.regions, buildOptions, file, report, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, path.c_str(), error.c_str());
        return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%s from %s: %zu regions, %zu sample files, %.1f MB, made in %.1f s\n", which, path.c_str(),
                conversion.regions.size(), conversion.samplesRead,
                static_cast<double>(soundset::encodedBytes(file)) / 1e6, seconds);
    soundset::printReport(stdout, report);
    for (const std::string& note : conversion.notes)
        std::printf("  note: %s\n", note.c_str());
    // Headers are counted while the instrument is read and told here with the count of each, so a
    // section that had no effect does not pass unnoticed.
    if (!instrument.ignoredHeaders.empty()) {
        std::printf("  headers that shape no region, left out:");
        for (const auto& [header, count] : instrument.ignoredHeaders)
            std::printf(" <%s> x%d", header.c_str(), count);
        std::printf("\n");
    }
    // Once per kind of what was left out: its opcodes with their counts, then what it means.
    for (const auto* list : {&conversion.notHeld, &conversion.unknown}) {
        // Entries with the same meaning are printed together. With opcodes A, B and C whose
        // meanings are x, y and x, the first round prints A and C above x and marks both as told,
        // the second prints B above y, and the third is skipped.
        std::vector<bool> told(list->size(), false);
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (told[i])
                continue;
            std::printf("  left out:");
            // Starting at i itself makes the entry print and mark itself along with its later
            // fellows, so it needs no line of its own.
            for (std::size_t j = i; j < list->size(); ++j)
                if (!told[j] && (*list)[j].meaning == (*list)[i].meaning) {
                    told[j] = true;
                    std::printf(" %s (%d)", (*list)[j].opcode.c_str(), (*list)[j].regions);
                }
            std::printf("\n      %s\n", (*list)[i].meaning.c_str());
        }
    }
    // The report goes to standard output and the progress to standard error; flushing here keeps
    // this report ahead of the progress of the next file when both streams end in the same place.
    std::fflush(stdout);
    return true;
}

int parseNumber(const char* text, double low, double high, double& value)
{
    // strtod sets end to the first character it did not use. An empty text leaves it at the start
    // and \"5s\" leaves it at the s, so both are refused. A NaN fails the two range comparisons,
    // so it is refused as well.
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mainPath, sympPath, dronePath, setName, outFolder, checkFolder;
    bool strict = false, dryRun = false;
    // The defaults hold until an option changes them, and a later option overrides an earlier one:
    // --keep-layers followed by --velocity 90 ends with 90.
    int velocity = 100;
    double cutSeconds = 0, oneShotSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i on past the value, so the loop does not read it again as an argument. The next
        // argument is taken whatever it looks like, even with a leading dash; when there is none
        // the program ends here with status 2, so callers never get a null pointer.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", kTool, arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        double number = 0;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--set") {
            setName = value();
        } else if (arg == "--out") {
            outFolder = value();
        } else if (arg == "--symp") {
            sympPath = value();
        } else if (arg == "--drone") {
            dronePath = value();
        } else if (arg == "--check") {
            checkFolder = value();
        } else if (arg == "--velocity") {
            // The range is checked first, so the cast to int is reached only for numbers that fit;
            // 64.5 passes the range but differs from its cast, 64, and is refused.
            if (!parseNumber(value(), 1, 127, number) || number != static_cast<int>(number)) {
                std::fprintf(stderr, "%s: --velocity takes a whole number 1..127\n", kTool);
                return 2;
            }
            velocity = static_cast<int>(number);
        } else if (arg == "--keep-layers") {
            velocity = -1;
        } else if (arg == "--cut") {
            if (!parseNumber(value(), 0.1, soundset::kMaxZoneSeconds, number)) {
                std::fprintf(stderr, "%s: --cut takes seconds from 0.1 to %.0f\n", kTool, soundset::kMaxZoneSeconds);
                return 2;
            }
            cutSeconds = number;
        } else if (arg == "--oneshot") {
            if (!parseNumber(value(), 0.1, soundset::kMaxZoneSeconds, number)) {
                std::fprintf(stderr, "%s: --oneshot takes seconds from 0.1 to %.0f\n", kTool, soundset::kMaxZoneSeconds);
                return 2;
            }
            oneShotSeconds = number;
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg == "--dry-run") {
            // Only the first argument without a dash is the instrument. A second one finds
            // mainPath filled and falls through to the unknown argument below.
            dryRun = true;
        } else if (!arg.empty() && arg[0] != '-' && mainPath.empty()) {
            mainPath = arg;
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s'\n\n", kTool, arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Checking needs neither an instrument nor a set name, so it comes before they are asked for,
    // and its result is the exit status. Other options given with it have no effect.
    if (!checkFolder.empty())
        return soundset::checkSets(checkFolder, kTool, stdout, stderr);
    if (mainPath.empty() || setName.empty()) {
        usage(stderr);
        return 2;
    }
    // Asked before any sample is read, so a refusal costs no conversion time. Any value but 0 is
    // the exit status.
    if (const int refused = soundset::chooseOutput(kTool, setName, dryRun, outFolder))
        return refused;

    // One file per string, in the order main, sympathetic, drone. All three are held in memory
    // until the whole set is built, so a failure in the last one leaves nothing written.
    sampletools::SampleFile files[3];
    // An empty path stands for a string with no instrument of its own. The lambda adds the options
    // that are the same for every string to the path and name buildStrings hands it.
    const bool built = soundset::buildStrings(
        {&mainPath, &sympPath, &dronePath},
        [&](const std::string& path, const char* name, sampletools::SampleFile& file) {
            return buildFile(path, name, setName, strict, velocity, cutSeconds, oneShotSeconds, file);
        },
        files);
    if (!built)
        return 1;
    // The dry run stops only here, after everything has been read and converted, so it reports the
    // same conversion errors with the same status 1 as a real run.
    if (dryRun) {
        std::fprintf(stderr, "dry run: nothing written\n");
        return 0;
    }
    return soundset::writeAndCheck(kTool, outFolder, setName, files);
}
