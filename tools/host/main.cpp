// qrv-host: loads a VST 2.4 plug-in as a DAW does and tells what it finds; can render one note or
// a MIDI file, and show the plug-in's editor in a window.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/EditorRun.h"
#include "tools/host/Report.h"
#include "host/VstHost.h"
#if defined(QRV_AUDIO_FILES)
#include "tools/audiofile/AudioFileWriter.h"
#endif
#include "host/MidiFile.h"

namespace {

// Parses the command line into one Options value, rejects combinations that contradict each other,
// and only then loads the plug-in. The property report is printed after every successful load, the
// optional tables follow, and the run ends in an editor window, a rendering or nothing more. For a
// rendering, the note or the MIDI file becomes a list of messages stamped with frames, the plug-in
// processes the whole length into one buffer per channel, and levels and file are both taken from
// those buffers. The window test returns before a plug-in is needed.
constexpr const char* kUsage = "usage: qrv-host [--help] [--parameters] [--programs] [--chunk]\n"
                               "                [--render-note N | --midi FILE.mid] [--velocity V] [--seconds S] [--out FILE.raw]\n"
                               "                [--editor [--screenshot FILE.png [--settled | --colours N]] [--automation-log FILE]] PLUGIN\n"
                               "       qrv-host --window-test [--seconds S] [--screenshot FILE.png [--settled | --colours N]]\n";

// The defaults and limits are spelled out here as plain text: velocity 100, one second, two
// seconds beyond a MIDI file, 48000 Hz, blocks of 512. Changing one in the code means changing it
// here as well.
constexpr const char* kHelp =
    "Loads the VST 2.4 plug-in PLUGIN (a .so file, or a .dll on Windows) the way a DAW does and prints\n"
    "what it tells about itself, one \"key: value\" line each: name, vendor, product, versions, unique ID,\n"
    "category, flags, numbers of programs, parameters, inputs, outputs and MIDI channels, the input and\n"
    "output pins, and its answers to a few canDo questions.\n"
    "\n"
    "options:\n"
    "  --help            this text\n"
    "  --parameters      a table of every parameter: index, name, display text and label, each quoted\n"
    "                    so blanks at the ends show, and the value as getParameter reads it\n"
    "  --programs        every program: index and name; the current one is marked with *\n"
    "  --chunk           the sizes of the bank chunk and of the program chunk the plug-in hands out\n"
    "  --render-note N   render MIDI note N (0..127): note-on at the first frame, note-off halfway\n"
    "  --midi FILE.mid   render the channel and SysEx messages of a Standard MIDI File at their\n"
    "                    frames, to the file's end and two seconds beyond unless --seconds is given\n"
    "  --velocity V      velocity of that note, 1..127 (default 100)\n"
    "  --seconds S       length of the rendering in seconds (default 1); without --render-note it\n"
    "                    renders S seconds without any note\n"
    "  --out FILE.raw    also write the rendering there: 32-bit floats, channels interleaved,\n"
    "                    in the machine's byte order; in the Linux build a name ending in .wav\n"
    "                    gives a 32-bit float WAV file and one ending in .flac a 24-bit FLAC file,\n"
    "                    written through libsndfile as qrv-render writes them\n"
    "  --editor          show the plug-in's editor in a window of its size, idled 30 times a second,\n"
    "                    until the window is closed or, with --seconds S, for S seconds\n"
    "  --screenshot FILE.png\n"
    "                    with --editor or --window-test: when the time is up (2 seconds unless\n"
    "                    --seconds says), write what the window shows there, then close it\n"
    "  --settled         with --screenshot: take it as soon as the window has shown the same picture\n"
    "                    of more than one colour for half a second, --seconds being the most to wait\n"
    "                    (60 unless given); the report says which of the two ended it\n"
    "  --colours N       with --screenshot: the same, but as soon as the window shows more than N\n"
    "                    colours, for an editor that moves all the time and draws each picture whole\n"
    "  --automation-log FILE\n"
    "                    with --editor: write every edit the plug-in reports there as it comes, one\n"
    "                    line each: \"begin INDEX\", \"automate INDEX VALUE\" (audioMasterAutomate) or\n"
    "                    \"end INDEX\"; the file is complete once the editor is closed\n"
    "  --window-test     no plug-in: the same window with eight colour bars drawn by a child\n"
    "                    window, to check that windows and screenshots work on this display\n"
    "\n"
    "An interrupt (Ctrl+C) or a termination request ends a window as the time being up does: the\n"
    "editor is closed, the screenshot and the log are written.\n"
    "\n"
    "Renderings run at 48000 Hz in blocks of 512 frames with silent inputs, and the host tells the\n"
    "plug-in that it renders offline (process level 4), so the rendering does not depend on the\n"
    "machine's speed; for each output channel the peak and RMS level are printed in dBFS.\n"
    "\n"
    "exit status: 0 done, 1 the plug-in did not load, no window could be opened or an output file\n"
    "could not be written, 2 bad arguments, 3 the plug-in has no editor (with --editor).\n";

constexpr double kRenderRate = 48000.0;
constexpr int kRenderBlock = 512;

// What one pass over the arguments found. An empty optional, an empty string or a colour count of
// 0 means the option was not given, and main's checks of combinations rely on that.
struct Options {
    bool parameters = false;
    bool programs = false;
    bool chunk = false;
    // Optional because 0 is a valid MIDI note and could not stand for "not given".
    std::optional<int> note;
    // main compares with this same 100 to tell whether --velocity was used without a note, so the
    // two must change together.
    int velocity = 100;
    // Left empty when not given because the default depends on the use: a rendering takes 1 second
    // or the MIDI file's length plus two, and the window functions receive the optional as it is.
    std::optional<double> seconds;
    std::string midi;
    std::string out;
    std::string plugin;
    bool editor = false;
    bool windowTest = false;
    std::string screenshot;
    bool settled = false;
    // 0 turns the option off; the parser accepts only 1 or more.
    int colours = 0;
    std::string automationLog;
};

// Returns the exit status for bad arguments, so that main can report and leave in one return
// statement.
int usageError(const std::string& message)
{
    std::cerr << "qrv-host: " << message << "\n" << kUsage;
    return 2;
}

// Accepts text only if all of it is one decimal number: "12" gives 12, while "", "12x" and "1.5"
// give nothing. errno is cleared first because strtol sets it on overflow but does not reset it on
// success. The comparison with int's limits matters where long is wider than int.
std::optional<int> parseInt(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// Follows parseInt's rules for the end of the text and errno. strtod also reads "inf" and "nan" as
// numbers, which the isfinite test turns away, so callers can compare the result with a range.
std::optional<double> parseDouble(const char* text)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Turns a linear level into dB relative to 1.0: 1.0 gives "0.0 dBFS" and 0.5 gives "-6.0 dBFS".
// The negated comparison catches NaN as well as 0, so log10 gets neither.
std::string decibels(double level)
{
    if (!(level > 0.0))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

// Renders the note, the MIDI file or plain silence-fed output, prints each channel's levels and
// writes the file if one was named. A false result means the reason has already gone to standard
// error, and main only has to set the exit status.
bool render(host::Plugin& plugin, const Options& options)
{
    plugin.setOfflineRendering(true);
    // Stays empty without --midi, so the two loops over its messages below add nothing and need no
    // test of their own.
    midifile::File midi;
    if (!options.midi.empty()) {
        try {
            midi = midifile::read(options.midi);
        } catch (const std::exception& failure) {
            std::cerr << "qrv-host: " << failure.what() << "\n";
            return false;
        }
    }
    // A MIDI file plays to its end and two seconds beyond, unless a length is given.
    const double seconds = options.seconds.value_or(options.midi.empty() ? 1.0 : midi.durationSeconds + 2.0);
    // Half a second gives 24000 frames. A very short length can round to none: 0.00001 s is 0.48
    // of a frame, hence the tests for frames > 0 further down.
    const int frames = static_cast<int>(std::lround(seconds * kRenderRate));
    // A negative count from the plug-in would become a huge size when converted for the buffers
    // below.
    const int channels = std::max(0, plugin.effect()->numOutputs);

    // Rate and block size are set before resume, the usual order for VST 2 hosts, so that the
    // plug-in knows both when it is switched on.
    plugin.setSampleRate(kRenderRate);
    plugin.setBlockSize(kRenderBlock);
    plugin.resume();

    // Filled in runs, all SysEx messages first and then all channel messages, so the list as a
    // whole is not sorted by frame; only the order within one frame is settled here.
    std::vector<host::MidiMessage> events;
    // With no frames there is no frame 0 for the note-on to fall on.
    if (options.note && frames > 0) {
        const auto note = static_cast<std::uint8_t>(*options.note);
        // Status 0x90 is a note-on on the first channel. The velocity has been checked to be at
        // least 1, since a note-on with velocity 0 counts as a note-off in MIDI.
        events.push_back({0, {0x90, note, static_cast<std::uint8_t>(options.velocity)}, 3});
        // In a one-second rendering the note-off falls on frame 24000, which leaves the second
        // half for the release.
        events.push_back({frames / 2, {0x80, note, 0}, 3});
    }
    // SysEx messages (MIDI Tuning Standard retunings, for one) before the channel messages of their frame.
    for (const midifile::SysEx& message : midi.sysex) {
        const long frame = std::lround(message.seconds * kRenderRate);
        // Messages at or after the end are dropped, as with a --seconds shorter than the file. The
        // test also makes the narrowing to int below harmless, because frames is itself an int.
        if (frame < frames) {
            host::MidiMessage sysex{static_cast<int>(frame)};
            sysex.sysex = message.bytes;
            events.push_back(sysex);
        }
    }
    for (const midifile::Event& event : midi.events) {
        // Rounded the same way as the SysEx times above, so messages with equal times land on the
        // same frame.
        const long frame = std::lround(event.seconds * kRenderRate);
        if (frame < frames)
            events.push_back({static_cast<int>(frame), {event.bytes[0], event.bytes[1], event.bytes[2]}, event.size});
    }
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels),
                                            std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    // These pointers go into the vectors in buffers, which must not be resized until process has
    // returned.
    std::vector<float*> outputs;
    for (auto& buffer : buffers)
        outputs.push_back(buffer.data());
    // One call covers the whole length, so the buffers hold the complete rendering for the level
    // report and the file.
    plugin.process(events, frames, outputs.data());

    std::cout << "rendered: " << frames << " frames at " << kRenderRate << " Hz";
    if (options.note)
        std::cout << ", note " << *options.note << " velocity " << options.velocity;
    std::cout << "\n";
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        double sum = 0.0;
        int nonFinite = 0;
        for (float sample : buffers[static_cast<std::size_t>(c)]) {
            // One NaN or infinity would spoil the sum for the entire channel, so such samples are
            // counted and reported instead of measured.
            if (!std::isfinite(sample)) {
                ++nonFinite;
                continue;
            }
            peak = std::max(peak, static_cast<double>(std::fabs(sample)));
            sum += static_cast<double>(sample) * sample;
        }
        // Divides by all frames, so skipped samples count as zeros. A full-scale sine comes out at
        // about -3.0 dBFS with a peak of 0.0.
        const double rms = frames > 0 ? std::sqrt(sum / frames) : 0.0;
        std::cout << "output " << c << ": peak " << decibels(peak) << ", RMS " << decibels(rms);
        if (nonFinite)
            std::cout << ", " << nonFinite << " samples not finite";
        std::cout << "\n";
    }

#if defined(QRV_AUDIO_FILES)
    // Names whose ending the audio writer recognises are handled here and return from inside the
    // block; other names go on to the raw output below.
    if (!options.out.empty() && audiofile::containerOfName(options.out)) {
        const audiofile::Format format = audiofile::defaultFormatFor(options.out);
        std::vector<float> interleaved(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const float sample = buffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                // Frame i of channel c goes to i * channels + c, so with two channels frame 3 of
                // channel 1 lands at index 7. Integer formats cannot hold NaN or infinity and get
                // 0 instead, while float files keep the sample as it was rendered.
                interleaved[static_cast<std::size_t>(i) * channels + c] = std::isfinite(sample) || !format.integer() ? sample : 0.0f;
            }
        audiofile::Writer writer;
        std::string problem;
        // The first step that fails ends the chain, and its text in problem is what gets printed.
        // The result of close counts too, because a file is complete only after it.
        if (!writer.open(options.out, static_cast<int>(kRenderRate), channels, format, frames, problem) ||
            !writer.write(interleaved.data(), frames, problem) || !writer.close(problem)) {
            std::cerr << "qrv-host: " << problem << "\n";
            return false;
        }
        std::cout << "written: " << options.out << " (" << channels << " channels, " << audiofile::describe(format) << ")\n";
        return true;
    }
#endif
    if (!options.out.empty()) {
        std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
        // Testing the stream for each frame ends the loop soon after a failed write, such as on a
        // full disk.
        for (int i = 0; i < frames && file; ++i)
            for (int c = 0; c < channels; ++c)
                file.write(reinterpret_cast<const char*>(&buffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]),
                           sizeof(float));
        // Closed before the test, because buffered bytes may reach the disk only now and a failure
        // there sets the stream's fail state.
        file.close();
        if (!file) {
            std::cerr << "qrv-host: cannot write " << options.out << "\n";
            return false;
        }
        std::cout << "written: " << options.out << " (" << channels << " channels of 32-bit floats)\n";
    }
    // Also reached without --out, when the printed levels are the whole result.
    return true;
}

}  // namespace

// Errors in single options are reported as they are met; combinations are judged after the loop,
// so the order of the options does not matter. Past the checks the status is 1 for a failed load
// or rendering, or whatever the window functions return.
int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option. It gives nullptr at the end of the line, and it takes whatever comes next, even
        // a word that begins with a dash.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        } else if (arg == "--parameters") {
            options.parameters = true;
        } else if (arg == "--programs") {
            options.programs = true;
        } else if (arg == "--chunk") {
            options.chunk = true;
        } else if (arg == "--editor") {
            options.editor = true;
        } else if (arg == "--window-test") {
            options.windowTest = true;
        } else if (arg == "--settled") {
            options.settled = true;
        } else if (arg == "--colours") {
            const char* text = value();
            const auto colours = text ? parseInt(text) : std::nullopt;
            if (!colours || *colours < 1)
                return usageError("--colours wants a count of 1 or more");
            options.colours = *colours;
        } else if (arg == "--screenshot") {
            const char* text = value();
            // An empty name is refused because an empty string in Options means that no screenshot
            // was asked for.
            if (!text || !*text)
                return usageError("--screenshot needs a file name");
            options.screenshot = text;
        } else if (arg == "--automation-log") {
            const char* text = value();
            if (!text || !*text)
                return usageError("--automation-log needs a file name");
            options.automationLog = text;
        } else if (arg == "--render-note" || arg == "--velocity" || arg == "--seconds" || arg == "--out" ||
                   arg == "--midi") {
            // Five options share this test for a missing value. The last else below stands for
            // --out, so an option added to the condition above needs its own branch before it.
            const char* text = value();
            if (!text)
                return usageError(arg + " needs a value");
            if (arg == "--render-note") {
                auto note = parseInt(text);
                if (!note || *note < 0 || *note > 127)
                    return usageError("--render-note wants a MIDI note 0..127, not '" + std::string(text) + "'");
                options.note = note;
            } else if (arg == "--velocity") {
                auto velocity = parseInt(text);
                if (!velocity || *velocity < 1 || *velocity > 127)
                    return usageError("--velocity wants 1..127, not '" + std::string(text) + "'");
                options.velocity = *velocity;
            } else if (arg == "--seconds") {
                auto seconds = parseDouble(text);
                // The upper limit of 600 s makes 28,800,000 frames at 48000 Hz, well within an
                // int.
                if (!seconds || *seconds <= 0.0 || *seconds > 600.0)
                    return usageError("--seconds wants a length above 0 and up to 600, not '" + std::string(text) +
                                      "'");
                options.seconds = seconds;
            } else if (arg == "--midi") {
                options.midi = text;
            } else {
                if (!*text)
                    return usageError("--out needs a file name");
                options.out = text;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as the plug-in's name.
            return usageError("unknown option " + arg);
        } else if (!options.plugin.empty()) {
            return usageError("one plug-in only, got " + options.plugin + " and " + arg);
        } else {
            options.plugin = arg;
        }
    }
    // --seconds is left out on purpose: it also sets how long a window stays open, so it must not
    // clash with --editor or --window-test.
    const bool rendering = options.note || !options.midi.empty() || !options.out.empty();
    if (options.editor && options.windowTest)
        return usageError("--editor and --window-test do not go together");
    if (!options.screenshot.empty() && !options.editor && !options.windowTest)
        return usageError("--screenshot needs --editor or --window-test");
    // The two are different ways to choose the moment of the screenshot and mean nothing without
    // one.
    if ((options.settled || options.colours > 0) && options.screenshot.empty())
        return usageError(std::string(options.settled ? "--settled" : "--colours") + " needs --screenshot");
    if (options.settled && options.colours > 0)
        return usageError("--settled and --colours do not go together");
    if (!options.automationLog.empty() && !options.editor)
        return usageError("--automation-log needs --editor");
    if ((options.editor || options.windowTest) && rendering)
        return usageError("a window and a rendering do not go together");
    if (options.windowTest) {
        if (!options.plugin.empty())
            return usageError("--window-test takes no plug-in");
        // The last member, the automation log, stays empty: a log without --editor has already
        // been refused.
        return host::showTestWindow({options.seconds, options.screenshot, options.settled, options.colours, {}});
    }
    // Can be tested only after the window test has returned, since that one runs without a
    // plug-in.
    if (options.plugin.empty())
        return usageError("no plug-in given");
    // --seconds alone is enough for --out, because it asks for a rendering without any note.
    if (!options.out.empty() && !options.note && !options.seconds && options.midi.empty())
        return usageError("--out needs a rendering: give --render-note, --midi or --seconds");
    if (options.note && !options.midi.empty())
        return usageError("--render-note and --midi do not go together");
    if (options.velocity != 100 && !options.note)
        return usageError("--velocity needs --render-note");

    std::string error;
    // A null result means the load failed, with the reason in error. The plug-in is owned here and
    // lives until main returns, past the window or the rendering that borrows it.
    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(options.plugin, error);
    if (!plugin) {
        std::cerr << "qrv-host: " << error << "\n";
        return 1;
    }
    std::cout << "file: " << options.plugin << "\n";
    host::printProperties(*plugin);
    if (options.parameters)
        host::printParameters(*plugin);
    if (options.programs)
        host::printPrograms(*plugin);
    if (options.chunk)
        host::printChunks(*plugin);
    // Brings the report out before a window opens or a rendering starts, either of which can run
    // for a long time.
    std::cout.flush();
    if (options.editor)
        return host::showEditor(*plugin, {options.seconds, options.screenshot, options.settled, options.colours, options.automationLog});
    // --out needs no test here: the checks above let it through only together with one of these
    // three.
    if (options.note || options.seconds || !options.midi.empty()) {
        if (!render(*plugin, options))
            return 1;
    }
    std::cout.flush();
    return 0;
}
