// qrv-render: renders a MIDI file through a VST 2.4 plug-in, loaded as a DAW loads it, into a WAV or FLAC file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "library/DataFolder.h"
#include "tools/audiofile/AudioFileWriter.h"
#include "host/VstHost.h"
#include "host/MidiFile.h"
#include "tools/render/ParameterRanges.h"

namespace {

constexpr const char* kUsage = "usage: qrv-render [options] PLUGIN.so INPUT.mid OUTPUT.wav|OUTPUT.flac\n"
                               "       qrv-render --help\n";

constexpr const char* kHelp =
    "Renders the Standard MIDI File INPUT.mid (format 0 or 1) through the VST 2.4 plug-in PLUGIN.so,\n"
    "loaded and driven the way a DAW does it, and writes what the plug-in plays to OUTPUT: a WAV file,\n"
    "or a FLAC file when its name ends in .flac.\n"
    "\n"
    "options:\n"
    "  --rate HZ             sample rate, 8000..768000 (default 44100)\n"
    "  --block N             block size: frames per processReplacing call, 1..65536 (default 512)\n"
    "  --program N           select program N (from 0) before rendering\n"
    "  --param NAME=VALUE    set a parameter to VALUE before rendering; repeatable, applied in order\n"
    "                        after --program. VALUE is a number 0..1, the range VST parameters have;\n"
    "                        Ombrelin-QRV's coded parameters take their whole-number codes instead:\n"
    "                        Pitch Deviation and Tone Deviation 2..5 (none, low, medium, high),\n"
    "                        MicroTuningRoot 0..11 (C..B), DroneSplitNote -24..103 (the split note\n"
    "                        less 24), SoundSet 0..98 (the set folder's number less 1), VolumeType\n"
    "                        0..2, and MonoType and DroneType 0..1 or the codes 1 and 2. A value\n"
    "                        outside the parameter's range is an error that names the range. NAME is\n"
    "                        matched\n"
    "                        against the plug-in's parameter names with blanks trimmed at both ends\n"
    "                        and runs of blanks taken as one, exactly first, else ignoring case.\n"
    "                        An unknown name is an error that lists the names close to it.\n"
    "  --param #INDEX=VALUE  the same for the parameter with that index (from 0)\n"
    "  --transport MODE      playing (default) or stopped: whether the time information the host\n"
    "                        gives says the transport plays (kVstTransportPlaying)\n"
    "  --no-time-info        the host answers no time information at all\n"
    "  --tail SECONDS        how long rendering goes on after the last MIDI event, so that notes\n"
    "                        ring out (default 2); 0 stops right after the last event's frame\n"
    "  --data-folder ROOT    let the plug-in find its data below ROOT, an existing folder: for this\n"
    "                        run only, settings are read from a private temporary folder (as\n"
    "                        XDG_CONFIG_HOME) whose settings file has ROOT as its \"Brelvox_Data\"\n"
    "                        value; the user's own settings are not touched, and the folder is\n"
    "                        removed at the end\n"
    "  --format FORMAT       float (32-bit floating point, the default for WAV), pcm16 or pcm24 (WAV),\n"
    "                        flac (24-bit FLAC, the default for names ending in .flac) or flac16;\n"
    "                        the integer formats clip samples beyond full scale, without dither. A\n"
    "                        WAV format for a .flac name, or FLAC for a .wav name, is an error\n"
    "  --quiet               no progress and no summary; warnings and errors still show\n"
    "  --help                this text\n"
    "  --                    what follows are file names, even when they start with -\n"
    "Options also take the form --option=VALUE.\n"
    "\n"
    "The MIDI file's channel messages of all tracks are merged in time through its tempo map (tempo\n"
    "changes of any track count for all). Each goes to the plug-in at its exact frame: its time in\n"
    "seconds times the rate, rounded to the nearest frame, inside the block it falls in (blocks are\n"
    "cut at every multiple of the block size from frame 0). The time information tells the tempo of\n"
    "the file at the start of each block, 4/4, and a sample position that moves on with the frames\n"
    "rendered. SysEx messages (MIDI Tuning Standard retunings, for one) go at their frames too, before\n"
    "the channel messages of the same frame; meta events are not sent. Should more than 1024 events\n"
    "fall on one frame, the rest are sent a frame later, with a warning. The host tells the plug-in that it renders\n"
    "offline (audioMasterGetCurrentProcessLevel answers 4 from inside processReplacing): a plug-in may\n"
    "then take the time it needs in a block, to load a sound for instance, so the rendering does not\n"
    "depend on the speed of the machine or its disk.\n"
    "\n"
    "The output is a stereo file at the chosen rate (WAV turns RF64 when it would pass 4 GiB): the\n"
    "plug-in's first two outputs, or its one output on both channels. Written through libsndfile;\n"
    "float WAV files carry the extensible format header. When stderr is a terminal and the rendering\n"
    "takes more than two seconds, a progress line there tells how far it got; at the end comes a\n"
    "summary: the audio seconds rendered, the wall-clock and CPU seconds\n"
    "the rendering took, the speed in audio seconds per CPU second, and the peak and RMS level of\n"
    "each channel in dBFS, with a warning when samples are not finite (NaN or infinite) or go beyond\n"
    "full scale. In integer files non-finite samples are written as 0.\n"
    "\n"
    "exit status: 0 done; 1 failure (the MIDI file is damaged or unreadable, the plug-in does not\n"
    "load or fails, the output cannot be written); 2 bad arguments, including a program or parameter\n"
    "the plug-in does not have.\n";

struct ParameterSetting {
    std::string given;  // as on the command line, for messages
    std::string name;   // empty when an index is given
    int index = -1;
    double value = 0.0;
};

struct Options {
    int rate = 44100;
    int block = 512;
    std::optional<int> program;
    std::vector<ParameterSetting> parameters;
    bool playing = true;
    bool timeInfo = true;
    double tail = 2.0;
    std::optional<std::string> dataFolder;
    std::optional<audiofile::Format> format;  // else by the output file's name
    bool quiet = false;
    std::vector<std::string> files;  // plug-in, input, output
};

/// Thrown for a bad command line; main answers it with exit status 2.
struct UsageError {
    std::string message;
};

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

void error(const std::string& message) { std::cerr << "qrv-render: " << message << "\n"; }
void warning(const std::string& message) { std::cerr << "qrv-render: warning: " << message << "\n"; }

std::optional<long long> parseInteger(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0)
        return std::nullopt;
    return value;
}

std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int integerIn(const std::string& option, const std::string& text, long long low, long long high)
{
    const std::optional<long long> value = parseInteger(text);
    if (!value || *value < low || *value > high)
        throw UsageError{option + " wants a whole number " + std::to_string(low) + ".." + std::to_string(high) +
                         ", not '" + text + "'"};
    return static_cast<int>(*value);
}

ParameterSetting parseParameter(const std::string& text)
{
    const std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError{"--param wants NAME=VALUE or #INDEX=VALUE, not '" + text + "'"};
    ParameterSetting setting;
    setting.given = text;
    const std::string valueText = text.substr(equals + 1);
    // The range depends on the parameter, known once the plug-in is loaded.
    const std::optional<double> value = parseNumber(valueText);
    if (!value)
        throw UsageError{"--param " + text + ": the value must be a number, not '" + valueText + "'"};
    setting.value = *value;
    const std::string key = text.substr(0, equals);
    if (key[0] == '#') {
        const std::optional<long long> index = parseInteger(key.substr(1));
        if (!index || *index < 0 || *index > std::numeric_limits<int>::max())
            throw UsageError{"--param " + text + ": '" + key + "' is not # and a parameter index"};
        setting.index = static_cast<int>(*index);
    } else {
        setting.name = key;
    }
    return setting;
}

Options parseArguments(int argc, char** argv, bool& help)
{
    Options options;
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (filesOnly || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        std::optional<std::string> attached;
        if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        auto noValue = [&] {
            if (attached)
                throw UsageError{arg + " takes no value"};
        };

        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        } else if (arg == "--rate") {
            options.rate = integerIn(arg, value(), 8000, 768000);
        } else if (arg == "--block") {
            options.block = integerIn(arg, value(), 1, 65536);
        } else if (arg == "--program") {
            options.program = integerIn(arg, value(), 0, std::numeric_limits<int>::max());
        } else if (arg == "--param") {
            options.parameters.push_back(parseParameter(value()));
        } else if (arg == "--transport") {
            const std::string mode = value();
            if (mode != "playing" && mode != "stopped")
                throw UsageError{"--transport wants playing or stopped, not '" + mode + "'"};
            options.playing = mode == "playing";
        } else if (arg == "--no-time-info") {
            noValue();
            options.timeInfo = false;
        } else if (arg == "--tail") {
            const std::string text = value();
            const std::optional<double> tail = parseNumber(text);
            if (!tail || *tail < 0.0 || *tail > 3600.0)
                throw UsageError{"--tail wants seconds 0..3600, not '" + text + "'"};
            options.tail = *tail;
        } else if (arg == "--data-folder") {
            const std::string root = value();
            if (root.empty())
                throw UsageError{"--data-folder needs a folder"};
            options.dataFolder = root;
        } else if (arg == "--format") {
            const std::string format = value();
            options.format = audiofile::parseFormat(format);
            if (!options.format)
                throw UsageError{std::string("--format wants ") + audiofile::formatWords() + ", not '" + format + "'"};
        } else if (arg == "--quiet" || arg == "-q") {
            noValue();
            options.quiet = true;
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    if (options.files.size() != 3)
        throw UsageError{options.files.size() < 3
                             ? "a plug-in, a MIDI file and an output file are needed, " +
                                   std::to_string(options.files.size()) + " given"
                             : "too many file names: " + std::to_string(options.files.size()) + " given, 3 wanted"};
    for (const std::string& file : options.files)
        if (file.empty())
            throw UsageError{"an empty file name"};
    const std::string& output = options.files[2];
    const std::optional<audiofile::Container> named = audiofile::containerOfName(output);
    if (!options.format)
        options.format = audiofile::defaultFormatFor(output);
    else if (named && *named != options.format->container)
        throw UsageError{"--format: " + audiofile::describe(*options.format) + " does not go into " + output +
                         ", whose name asks for " + (*named == audiofile::Container::flac ? "FLAC" : "WAV")};
    if (options.dataFolder) {
        std::error_code failed;
        const std::filesystem::path root = std::filesystem::absolute(*options.dataFolder, failed);
        if (failed || !std::filesystem::is_directory(root, failed))
            throw UsageError{"--data-folder: " + *options.dataFolder + " is not a folder"};
        options.dataFolder = root.string();
        if (options.dataFolder->size() >= library::kSettingBufferSize)
            throw UsageError{"--data-folder: the path is longer than " +
                             std::to_string(library::kSettingBufferSize - 1) + " characters"};
    }
    return options;
}

// --- the private settings folder of --data-folder ---

/// A temporary settings folder the process reads its settings from for the rest of its life;
/// removed with everything in it when the object goes.
class PrivateSettings {
public:
    PrivateSettings() = default;
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;
    ~PrivateSettings()
    {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    /// Makes the folder, points XDG_CONFIG_HOME at it and stores root as the data folder setting.
    bool create(const std::string& root, std::string& problem)
    {
        std::error_code failed;
        std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        if (failed)
            base = "/tmp";
        std::string pattern = (base / "qrv-render-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            problem = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
            return false;
        }
        folder_ = pattern;
        if (setenv("XDG_CONFIG_HOME", folder_.c_str(), 1) != 0 ||
            !library::writeRegistryText(root.c_str(), library::kDataFolderSetting)) {
            problem = "cannot write the settings file in " + folder_.string();
            return false;
        }
        return true;
    }

private:
    std::filesystem::path folder_;
};

// --- parameters by name ---

std::string counted(long long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// Blanks trimmed at both ends, and each run of blanks inside made one space.
std::string normalized(std::string_view name)
{
    std::string out;
    bool blank = false;
    for (char c : name) {
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string listed(const std::vector<std::string>& names, const std::vector<int>& indices)
{
    std::string text;
    for (int index : indices) {
        if (!text.empty())
            text += ", ";
        text += "\"" + names[static_cast<std::size_t>(index)] + "\" (#" + std::to_string(index) + ")";
    }
    return text;
}

/// The index a setting names; throws UsageError when there is no such parameter or several.
int resolveParameter(const ParameterSetting& setting, const std::vector<std::string>& names)
{
    const int count = static_cast<int>(names.size());
    if (setting.index >= 0) {
        if (setting.index >= count)
            throw UsageError{"--param " + setting.given + ": the plug-in has " +
                             counted(count, "parameter", "parameters") +
                             (count > 0 ? " (#0..#" + std::to_string(count - 1) + ")" : "")};
        return setting.index;
    }
    const std::string wanted = normalized(setting.name);
    std::vector<int> exact;
    std::vector<int> caseless;
    for (int i = 0; i < count; ++i) {
        if (names[static_cast<std::size_t>(i)] == wanted)
            exact.push_back(i);
        else if (lowered(names[static_cast<std::size_t>(i)]) == lowered(wanted))
            caseless.push_back(i);
    }
    const std::vector<int>& found = !exact.empty() ? exact : caseless;
    if (found.size() == 1)
        return found.front();
    if (found.size() > 1)
        throw UsageError{"--param " + setting.given + ": several parameters have that name: " +
                         listed(names, found) + "; give #INDEX instead"};

    // Nothing: name the parameters whose names come close, or all of them when none does.
    struct Near {
        std::size_t distance;
        int index;
    };
    std::vector<Near> near;
    const std::string low = lowered(wanted);
    for (int i = 0; i < count; ++i) {
        const std::string other = lowered(names[static_cast<std::size_t>(i)]);
        const std::size_t distance = editDistance(low, other);
        const bool contains = !low.empty() && !other.empty() &&
                              (other.find(low) != std::string::npos || low.find(other) != std::string::npos);
        if (contains || distance <= std::max<std::size_t>(2, low.size() / 3))
            near.push_back({contains ? 0 : distance, i});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<int> shown;
    for (std::size_t i = 0; i < near.size() && i < 8; ++i)
        shown.push_back(near[i].index);
    std::string message = "--param " + setting.given + ": the plug-in has no parameter \"" + wanted + "\"";
    if (count == 0)
        throw UsageError{message + "; it has no parameters at all"};
    if (!shown.empty())
        throw UsageError{message + "; close names: " + listed(names, shown)};
    std::vector<int> all;
    for (int i = 0; i < count && i < 24; ++i)
        all.push_back(i);
    throw UsageError{message + "; its parameters are " + listed(names, all) + (count > 24 ? ", ..." : "")};
}

// --- levels ---

struct ChannelLevels {
    double peak = 0.0;
    double sumOfSquares = 0.0;
    std::uint64_t nonFinite = 0;
    std::uint64_t beyondFullScale = 0;

    void add(float sample)
    {
        if (!std::isfinite(sample)) {
            ++nonFinite;
            return;
        }
        const double magnitude = std::fabs(static_cast<double>(sample));
        peak = std::max(peak, magnitude);
        sumOfSquares += magnitude * magnitude;
        if (magnitude > 1.0)
            ++beyondFullScale;
    }
};

std::string decibels(double level)
{
    if (!(level > 0.0))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// --- the progress line ---

/// One line on a terminal, rewritten in place a few times a second, for renderings that take a while:
/// it appears once the rendering has run for kProgressAfter, and goes before the summary.
class ProgressLine {
public:
    ProgressLine(bool terminal, std::chrono::steady_clock::time_point start) : terminal_(terminal), start_(start) {}

    bool due()
    {
        if (!terminal_)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < kProgressAfter || now - last_ < kProgressEvery)
            return false;
        last_ = now;
        return true;
    }

    void show(std::int64_t done, std::int64_t total, int rate)
    {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        std::string line = "rendering: " + std::to_string(static_cast<int>(100.0 * part)) + "% (" +
                           fixed(static_cast<double>(done) / rate, 1) + " of " +
                           fixed(static_cast<double>(total) / rate, 1) + " s)";
        if (part > 0.0)
            line += ", about " + std::to_string(static_cast<long long>(elapsed * (1.0 - part) / part + 0.5)) +
                    " s left";
        std::cerr << "\r" << line << "\033[K" << std::flush;
        shown_ = true;
    }

    /// Removes the line, so that what follows starts on a clean one.
    void clear()
    {
        if (shown_)
            std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    static constexpr std::chrono::seconds kProgressAfter{2};
    static constexpr std::chrono::milliseconds kProgressEvery{250};

    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// --- the rendering ---

struct Rendered {
    std::int64_t frames = 0;
    std::uint64_t delayedEvents = 0;  // moved a frame on because too many shared one frame
    ChannelLevels levels[2];
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
};

std::int64_t frameOf(double seconds, int rate) { return std::llround(seconds * rate); }

/// Exit statuses of the steps below, as main returns them.
constexpr int kDone = 0, kFailed = 1, kBadArguments = 2;

/// Tells what is about to be rendered: the plug-in's outputs and the MIDI file's contents.
void describeInputs(const std::string& pluginPath, int outputs, const std::string& inputPath, const midifile::File& midi)
{
    std::cerr << "plug-in: " << pluginPath << ", " << counted(outputs, "output", "outputs");
    if (outputs == 1)
        std::cerr << " (written to both channels)";
    else if (outputs > 2)
        std::cerr << " (the first two are written)";
    std::cerr << "\nMIDI: " << inputPath << ", format " << midi.format << ", "
              << counted(midi.trackCount, "track", "tracks") << ", "
              << counted(static_cast<long long>(midi.events.size()), "channel message", "channel messages");
    if (!midi.events.empty())
        std::cerr << ", the last at " << fixed(midi.events.back().seconds, 3) << " s";
    if (!midi.sysex.empty())
        std::cerr << ", " << counted(static_cast<long long>(midi.sysex.size()), "SysEx message", "SysEx messages");
    std::cerr << "\n";
}

/// The program and the parameters of the command line, in order; kBadArguments for one the
/// plug-in does not have or a value outside a parameter's range.
int applySettings(host::Plugin& plugin, const Options& options)
{
    if (options.program) {
        const int programs = plugin.programCount();
        if (*options.program >= programs) {
            error("--program " + std::to_string(*options.program) + ": the plug-in has " +
                  counted(programs, "program", "programs") +
                  (programs > 0 ? " (0.." + std::to_string(programs - 1) + ")" : ""));
            return kBadArguments;
        }
        plugin.setProgram(*options.program);
    }
    if (options.parameters.empty())
        return kDone;
    std::vector<std::string> names;
    for (int i = 0; i < plugin.parameterCount(); ++i)
        names.push_back(normalized(plugin.parameterName(i)));
    for (const ParameterSetting& setting : options.parameters) {
        int index = 0;
        try {
            index = resolveParameter(setting, names);
        } catch (const UsageError& bad) {
            error(bad.message);
            return kBadArguments;
        }
        const render::ParameterRange range = render::parameterRange(plugin.effect()->uniqueID, index);
        if (!range.accepts(setting.value)) {
            error("--param " + setting.given + ": \"" + names[static_cast<std::size_t>(index)] + "\" (#" +
                  std::to_string(index) + ") takes " + range.describe());
            return kBadArguments;
        }
        plugin.setParameter(index, static_cast<float>(setting.value));
        if (!options.quiet) {
            std::string label = plugin.parameterLabel(index);
            std::cerr << "parameter #" << index << " \"" << names[static_cast<std::size_t>(index)]
                      << "\" = " << setting.value << " (" << normalized(plugin.parameterDisplay(index))
                      << (label.empty() ? "" : " " + normalized(label)) << ")\n";
        }
    }
    return kDone;
}

/// The MIDI file's events on the rendering's frames, cut into the calls the plug-in gets: each
/// block up to the next multiple of the block size, or sooner when more events fall there than one
/// call may carry. More than a call's worth on one frame: the rest go a frame later.
class EventSchedule {
public:
    EventSchedule(const midifile::File& midi, const Options& options) : midi_(midi), block_(options.block)
    {
        // SysEx and channel messages in one order: by frame, SysEx first at a frame.
        order_.reserve(midi.events.size() + midi.sysex.size());
        std::size_t e = 0, x = 0;
        while (e < midi.events.size() || x < midi.sysex.size()) {
            const bool sysexNext =
                x < midi.sysex.size() &&
                (e == midi.events.size() ||
                 frameOf(midi.sysex[x].seconds, options.rate) <= frameOf(midi.events[e].seconds, options.rate));
            if (sysexNext) {
                order_.push_back({true, x});
                frames_.push_back(frameOf(midi.sysex[x++].seconds, options.rate));
            } else {
                order_.push_back({false, e});
                frames_.push_back(frameOf(midi.events[e++].seconds, options.rate));
            }
        }
        // The last event plus the tail.
        total_ = frameOf(options.tail, options.rate);
        if (!frames_.empty()) {
            const Source& lastSource = order_.back();
            const double lastSeconds =
                lastSource.sysex ? midi.sysex[lastSource.index].seconds : midi.events[lastSource.index].seconds;
            total_ = std::max(frames_.back() + 1, frameOf(lastSeconds + options.tail, options.rate));
        }
        batch_.reserve(host::Plugin::kMaxEvents);
    }

    /// Frames to render in all; a delayed event may add one.
    std::int64_t total() const { return total_; }
    std::uint64_t delayedEvents() const { return delayed_; }

    /// The events of the call that starts at frame pos, their frames counted from it; the call's
    /// end frame goes into end.
    const std::vector<host::MidiMessage>& next(std::int64_t pos, std::int64_t& end)
    {
        end = std::min((pos / block_ + 1) * block_, total_);
        std::size_t last = next_;
        while (last < frames_.size() && frames_[last] < end)
            ++last;
        if (last - next_ > host::Plugin::kMaxEvents) {
            const std::size_t firstLeft = next_ + host::Plugin::kMaxEvents;
            if (frames_[firstLeft] > pos) {
                end = frames_[firstLeft];
                last = next_;
                while (frames_[last] < end)
                    ++last;
            } else {
                end = pos + 1;
                last = firstLeft;
                for (std::size_t i = firstLeft; i < frames_.size() && frames_[i] == pos; ++i) {
                    frames_[i] = pos + 1;
                    ++delayed_;
                }
                total_ = std::max(total_, pos + 2);
            }
        }
        batch_.clear();
        for (std::size_t i = next_; i < last; ++i) {
            host::MidiMessage message;
            message.frame = static_cast<int>(frames_[i] - pos);
            if (order_[i].sysex) {
                message.sysex = midi_.sysex[order_[i].index].bytes;
            } else {
                const midifile::Event& event = midi_.events[order_[i].index];
                message.size = event.size;
                std::copy(event.bytes, event.bytes + 3, message.bytes);
            }
            batch_.push_back(message);
        }
        next_ = last;
        return batch_;
    }

private:
    struct Source {
        bool sysex;         // of midi_.sysex, else of midi_.events
        std::size_t index;
    };
    const midifile::File& midi_;
    int block_;
    std::vector<Source> order_;
    std::vector<std::int64_t> frames_;
    std::int64_t total_ = 0;
    std::size_t next_ = 0;
    std::uint64_t delayed_ = 0;
    std::vector<host::MidiMessage> batch_;
};

/// The plug-in's first two outputs (its one output on both channels) into the file, block by block,
/// with the level of each channel; integer formats take non-finite samples as 0.
class OutputTap {
public:
    OutputTap(int outputs, int block, audiofile::Format format)
        : buffers_(static_cast<std::size_t>(outputs), std::vector<float>(static_cast<std::size_t>(block))),
          interleaved_(2 * static_cast<std::size_t>(block)), format_(format)
    {
        for (auto& buffer : buffers_)
            pointers_.push_back(buffer.data());
    }

    float** outputs() { return pointers_.data(); }

    bool write(audiofile::Writer& file, int count, ChannelLevels (&levels)[2], std::string& problem)
    {
        const float* left = buffers_[0].data();
        const float* right = buffers_.size() > 1 ? buffers_[1].data() : left;
        for (int i = 0; i < count; ++i) {
            float l = left[i];
            float r = right[i];
            levels[0].add(l);
            levels[1].add(r);
            if (format_.integer()) {
                l = std::isfinite(l) ? l : 0.0f;
                r = std::isfinite(r) ? r : 0.0f;
            }
            interleaved_[2 * static_cast<std::size_t>(i)] = l;
            interleaved_[2 * static_cast<std::size_t>(i) + 1] = r;
        }
        return file.write(interleaved_.data(), count, problem);
    }

private:
    std::vector<std::vector<float>> buffers_;
    std::vector<float*> pointers_;
    std::vector<float> interleaved_;
    audiofile::Format format_;
};

/// Plays the schedule through the plug-in into file, until its end or an interruption; done tells
/// how far it got. kFailed when the plug-in or the file fails.
int renderInto(host::Plugin& plugin, const midifile::File& midi, const Options& options, EventSchedule& schedule,
               audiofile::Writer& file, Rendered& done)
{
    const std::string& outputPath = options.files[2];
    const int outputs = std::max(0, plugin.effect()->numOutputs);
    OutputTap tap(outputs, options.block, *options.format);
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1, wallStart);

    plugin.resume();
    std::int64_t pos = 0;
    std::string problem;
    try {
        while (pos < schedule.total() && !interrupted) {
            std::int64_t end = 0;
            const std::vector<host::MidiMessage>& batch = schedule.next(pos, end);
            const int count = static_cast<int>(end - pos);
            plugin.setTempo(midi.bpmAt(static_cast<double>(pos) / options.rate));
            plugin.process(batch, count, tap.outputs());
            if (!tap.write(file, count, done.levels, problem)) {
                progress.clear();
                error(outputPath + ": " + problem);
                return kFailed;
            }
            pos = end;
            if (progress.due())
                progress.show(pos, schedule.total(), options.rate);
        }
    } catch (const std::exception& failure) {
        progress.clear();
        error("rendering failed at frame " + std::to_string(pos) + ": " + failure.what());
        return kFailed;
    }
    progress.clear();
    plugin.suspend();
    done.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    done.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    done.frames = pos;
    done.delayedEvents = schedule.delayedEvents();
    return kDone;
}

/// The summary (unless quiet) and the warnings about the levels and the delayed events.
void report(const Rendered& done, const Options& options)
{
    const audiofile::Format format = *options.format;
    const double seconds = static_cast<double>(done.frames) / options.rate;
    if (!options.quiet) {
        std::cerr << "rendered: " << fixed(seconds, 3) << " s of audio (" << done.frames << " frames at "
                  << options.rate << " Hz, stereo, " << audiofile::describe(format) << ") into " << options.files[2]
                  << "\n"
                  << "time: " << fixed(done.wallSeconds, 3) << " s wall clock, " << fixed(done.cpuSeconds, 3)
                  << " s CPU; speed: "
                  << (done.cpuSeconds > 0.0 && seconds > 0.0 ? fixed(seconds / done.cpuSeconds, 1) : std::string("n/a"))
                  << " audio seconds per CPU second\n";
    }
    const char* channelNames[2] = {"left", "right"};
    for (int c = 0; c < 2 && !options.quiet; ++c) {
        const ChannelLevels& levels = done.levels[c];
        const std::uint64_t finite = static_cast<std::uint64_t>(done.frames) - levels.nonFinite;
        const double rms = finite > 0 ? std::sqrt(levels.sumOfSquares / static_cast<double>(finite)) : 0.0;
        std::cerr << channelNames[c] << ": peak " << decibels(levels.peak) << ", RMS " << decibels(rms) << "\n";
    }
    for (int c = 0; c < 2; ++c) {
        const ChannelLevels& levels = done.levels[c];
        if (levels.nonFinite > 0)
            warning(std::string(channelNames[c]) + ": " + std::to_string(levels.nonFinite) +
                    " samples are not finite (NaN or infinite)" +
                    (format.integer() ? "; written as 0" : ""));
        if (levels.beyondFullScale > 0)
            warning(std::string(channelNames[c]) + ": " + std::to_string(levels.beyondFullScale) +
                    " samples beyond full scale (peak " + decibels(levels.peak) + ")" +
                    (!format.integer() ? "; they clip when played or converted"
                                       : "; clipped in the file"));
    }
    if (done.delayedEvents > 0)
        warning(std::to_string(done.delayedEvents) + " MIDI events moved one frame later: more than " +
                std::to_string(host::Plugin::kMaxEvents) + " fell on one frame");
}

int run(const Options& options)
{
    const std::string& pluginPath = options.files[0];
    const std::string& inputPath = options.files[1];
    const std::string& outputPath = options.files[2];

    // From here on an interruption ends the run in order, so the temporary settings folder goes too.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    midifile::File midi;
    try {
        midi = midifile::read(inputPath);
    } catch (const std::exception& failure) {
        error(inputPath + ": " + failure.what());
        return kFailed;
    }
    for (const std::string& text : midi.warnings)
        warning(inputPath + ": " + text);

    PrivateSettings settings;  // outlives the plug-in, which may read the settings until it closes
    std::string problem;
    if (options.dataFolder && !settings.create(*options.dataFolder, problem)) {
        error(problem);
        return kFailed;
    }

    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(pluginPath, problem);
    if (!plugin) {
        error(problem);
        return kFailed;
    }
    const int outputs = std::max(0, plugin->effect()->numOutputs);
    if (outputs == 0) {
        error(pluginPath + " has no audio outputs");
        return kFailed;
    }
    if (!options.quiet)
        describeInputs(pluginPath, outputs, inputPath, midi);

    plugin->setSampleRate(options.rate);
    plugin->setBlockSize(options.block);
    if (const int status = applySettings(*plugin, options); status != kDone)
        return status;
    plugin->setTimeInfoAvailable(options.timeInfo);
    plugin->setPlaying(options.playing);
    plugin->setOfflineRendering(true);
    plugin->setSamplePosition(0.0);
    plugin->setTempo(midi.bpmAt(0.0));

    EventSchedule schedule(midi, options);
    if (!options.quiet)
        std::cerr << "rendering " << fixed(static_cast<double>(schedule.total()) / options.rate, 3) << " s at "
                  << options.rate << " Hz in blocks of " << options.block << " frames into " << outputPath << "\n";
    if (midi.events.empty())
        warning(inputPath + " holds no channel messages; the rendering is the tail alone");

    audiofile::Writer file;
    if (!file.open(outputPath, options.rate, 2, *options.format, schedule.total(), problem)) {
        error(problem);
        return kFailed;
    }
    if (file.large() && !options.quiet)
        std::cerr << "the rendering is larger than a WAV file holds: writing RF64, the WAV format for large files\n";

    Rendered done;
    if (const int status = renderInto(*plugin, midi, options, schedule, file, done); status != kDone)
        return status;
    if (!file.close(problem)) {
        error(outputPath + ": " + problem);
        return kFailed;
    }
    if (interrupted) {
        error("interrupted; " + outputPath + " holds the " + fixed(static_cast<double>(done.frames) / options.rate, 3) +
              " s rendered until then");
        return kFailed;
    }
    report(done, options);
    return kDone;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        bool help = false;
        options = parseArguments(argc, argv, help);
        if (help) {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        }
    } catch (const UsageError& bad) {
        std::cerr << "qrv-render: " << bad.message << "\n" << kUsage << "(qrv-render --help tells more)\n";
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& failure) {
        error(failure.what());
        return 1;
    }
}
