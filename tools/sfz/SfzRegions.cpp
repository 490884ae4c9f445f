// SFZ regions into the sound-set builder's: opcode values, sample files, choices among regions, what is left out.
#include "tools/sfz/SfzRegions.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace sfz {
namespace {

namespace fs = std::filesystem;

/// The longest sample file read, in frames: ten minutes at 96 kHz, far beyond any zone.
constexpr std::int64_t kMaxSampleFrames = 600LL * 96000;

// --- what the set cannot hold -------------------------------------------------------------------

struct Kind {
    const char* what;  // the opcodes, as --help lists them
    const char* meaning;
};

// The values index kKinds, so both lists must stay in the same order and kKindCount must stay
// last. The enum is unscoped so that a kind converts to int and can share kindOf's return value
// with -1 and -2.
enum KindIndex : int { kEnvelope, kFilter, kModulation, kChoice, kKeyswitch, kCrossfade, kPolyphony, kEffect,
                       kController, kPitchTracking, kStereo, kTiming, kRandom, kChannel, kLoopDirection, kKindCount };

// The size is fixed by kKindCount: an entry too many does not compile, but one too few leaves null
// pointers at the end, which printNotHeldKinds would hand to fprintf. Add an enumerator and its
// row together, at the same place.
constexpr Kind kKinds[kKindCount] = {
    {"ampeg_*, amp_veltrack, amp_velcurve_*, amp_keytrack, amp_keycenter, rt_decay",
     "a sound set holds no volume envelope or velocity curve: the sound plays as recorded, and the "
     "instrument's own envelope and velocity response shape each note"},
    {"fil_* (but fil_type=lpf_2p), fil2_*, cutoff2, resonance2, fileg_*, eq*",
     "a sound set holds no filter but a fixed two-pole low-pass baked in: other filters, their "
     "envelopes and key or velocity tracking are left out, and the sound plays brighter or darker "
     "than the SFZ player makes it (the instrument's tone filter can shape it)"},
    {"pitcheg_*, pitchlfo_*, amplfo_*, fillfo_*, lfoN_*, egN_*",
     "no envelope or LFO moves pitch, level or filter: the sound plays steady (the instrument's own "
     "vibrato and pitch envelope can move it)"},
    {"seq_length, seq_position, lorand, hirand",
     "round robins and random layers: only the first of the alternating regions is kept, so repeated "
     "notes sound alike"},
    {"sw_*", "keyswitches: only the regions of the default articulation are kept"},
    {"xfin_*, xfout_*, xf_*",
     "crossfades: layers play at full level over their whole ranges instead of fading into each other"},
    {"group, off_by, off_mode, polyphony, note_polyphony, note_selfmask",
     "voice groups: the instrument plays one note at a time anyway"},
    {"effect1..4", "effect sends: the instrument's own flanger and reverb follow every note"},
    {"lo*ccN, hi*ccN, on_lo/hiccN, *_ccN, *_onccN, *_curveccN, *_smoothccN",
     "controllers: the region plays whatever the controllers are, and no controller changes its sound"},
    {"pitch_keytrack (other than 100), pitch_veltrack, bend_up, bend_down, bend_step",
     "pitch tracking and bend: every key is a semitone from its neighbour and the instrument's own "
     "bend range applies"},
    {"width, position, pan_keytrack, pan_veltrack, pan_keycenter",
     "stereo placing: a sound set is mono (the halves of a stereo recording are joined)"},
    {"delay, delay_random, offset_random, count, sync_beats, sync_offset",
     "timing: every note starts at once and plays its sample from its offset"},
    {"amp_random, pitch_random", "random variation: every note sounds alike (the instrument's Pitch Deviation can vary it)"},
    {"lochan, hichan", "MIDI channels: the region plays on every channel"},
    {"loop_type, loop_direction (other than forward)", "backward and alternating loops: the loop plays forward"},
};

// rfind with a start position of 0 can match only at the very front, so a long name is not
// searched any further.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

/// The name without a closing number: "lfo2_freq" stays, "hicc64" becomes "hicc", "effect1" "effect".
bool endsWithCc(const std::string& name)
{
    // Walks back over the closing digits, then looks at the two letters before them. "hicc64"
    // stops at end = 4 and finds "cc", so it is true; "lfo2_freq" has no closing digit and
    // "effect1" has no "cc" before it, so both are false.
    std::size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    // A number must follow the "cc" (end < size), and end >= 2 keeps the compare from starting
    // before the name.
    return end < name.size() && end >= 2 && name.compare(end - 2, 2, "cc") == 0;
}

/// The kind of an opcode the set cannot hold, or -1 for one it holds (or a header-level one) and
/// -2 for one this converter does not know.
int kindOf(const std::string& name, const std::string& value)
{
    // A name listed here is merely not reported. Some, such as the labels and sample_quality, have
    // no branch in valuesOf and pass silently. An opcode newly read in valuesOf belongs here too,
    // or it is still reported as left out.
    static const std::set<std::string> held = {
        "sample", "lokey", "hikey", "key", "pitch_keycenter", "lovel", "hivel", "transpose", "tune", "volume",
        "amplitude", "pan", "offset", "end", "loop_mode", "loopmode", "loop_start", "loopstart", "loop_end",
        "loopend", "trigger", "cutoff", "resonance", "default_path", "note_offset", "octave_offset", "region_label", "group_label",
        "master_label", "global_label", "label", "direction", "sample_quality",
    };
    if (held.count(name))
        return -1;
    // For this opcode and the next three the value decides: the setting that matches what the set
    // does anyway is held, and any other is reported. The test is on the text of the value, not on
    // a parsed number.
    if (name == "pitch_keytrack")
        return value == "100" ? -1 : kPitchTracking;
    if (name == "fil_type")
        return value == "lpf_2p" ? -1 : kFilter;
    if (name == "loop_type" || name == "loop_direction")
        return value == "forward" ? -1 : kLoopDirection;
    // Must come before the prefixes: "ampeg_attack_oncc1" also begins with "ampeg_", but what is
    // left out there is the controller, not the envelope.
    if (endsWithCc(name) || name.find("_oncc") != std::string::npos)
        return kController;
    // None of these prefixes begins with another, so their order does not matter; a new, shorter
    // one could change that. "lfo", "eg", "eq" and "effect" have no underscore because a number
    // follows them directly, as in "lfo2_freq".
    static const std::pair<const char*, int> prefixes[] = {
        {"ampeg_", kEnvelope}, {"amp_velcurve_", kEnvelope}, {"fil_", kFilter}, {"fil2_", kFilter},
        {"fileg_", kFilter}, {"eq", kFilter}, {"pitcheg_", kModulation}, {"pitchlfo_", kModulation},
        {"amplfo_", kModulation}, {"fillfo_", kModulation}, {"lfo", kModulation}, {"eg", kModulation},
        {"sw_", kKeyswitch}, {"xfin_", kCrossfade}, {"xfout_", kCrossfade}, {"xf_", kCrossfade},
        {"effect", kEffect}, {"bend_", kPitchTracking}, {"sync_", kTiming},
    };
    for (const auto& [prefix, kind] : prefixes)
        if (startsWith(name, prefix))
            return kind;
    // These need their whole name, since a shared prefix would mix kinds: amp_veltrack belongs to
    // the envelopes but amp_random to the random variation, and "group" as a prefix would also
    // take in other names.
    static const std::map<std::string, int> names = {
        {"amp_veltrack", kEnvelope}, {"amp_keytrack", kEnvelope}, {"amp_keycenter", kEnvelope}, {"rt_decay", kEnvelope},
        {"cutoff2", kFilter}, {"resonance2", kFilter},
        {"seq_length", kChoice}, {"seq_position", kChoice}, {"lorand", kChoice}, {"hirand", kChoice},
        {"group", kPolyphony}, {"off_by", kPolyphony}, {"off_mode", kPolyphony}, {"polyphony", kPolyphony},
        {"note_polyphony", kPolyphony}, {"pitch_veltrack", kPitchTracking}, {"width", kStereo},
        {"position", kStereo}, {"pan_keytrack", kStereo}, {"pan_veltrack", kStereo}, {"pan_keycenter", kStereo},
        {"delay", kTiming}, {"delay_random", kTiming}, {"offset_random", kTiming}, {"count", kTiming},
        {"amp_random", kRandom}, {"pitch_random", kRandom}, {"lochan", kChannel}, {"hichan", kChannel},
    };
    if (const auto found = names.find(name); found != names.end())
        return found->second;
    return -2;
}

// --- values ------------------------------------------------------------------------------------

std::string at(const Opcode& opcode) { return opcode.file + ":" + std::to_string(opcode.line); }

// Reads the whole value as one number within low..high, both included. On failure error is set,
// but value may already hold what strtod made of the text, so callers must give up rather than go
// on with it.
bool number(const Opcode& opcode, double low, double high, double& value, std::string& error)
{
    const char* text = opcode.value.c_str();
    char* end = nullptr;
    value = std::strtod(text, &end);
    // In order: nothing was read (an empty value too), something follows the number ("12abc"),
    // infinity or NaN, which strtod accepts as words and returns on overflow, and then the range.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        error = at(opcode) + ": " + opcode.name + "=" + opcode.value + " is no number from " + range;
        return false;
    }
    return true;
}

// Goes through number(), so "12.0" and "1e3" count as whole numbers. The limits used here reach at
// most 57,600,000, which a double holds exactly. Unlike number(), it leaves value alone on
// failure.
bool wholeNumber(const Opcode& opcode, std::int64_t low, std::int64_t high, std::int64_t& value, std::string& error)
{
    double x = 0;
    if (!number(opcode, static_cast<double>(low), static_cast<double>(high), x, error))
        return false;
    if (x != std::floor(x)) {
        error = at(opcode) + ": " + opcode.name + "=" + opcode.value + " is no whole number";
        return false;
    }
    // The range was checked while x was still a double, so the cast cannot overflow.
    value = static_cast<std::int64_t>(x);
    return true;
}

// Wraps parseKey with the file and line of the opcode. A value of -1 passes, meaning no key;
// convertInstrument sorts such regions out later.
bool key(const Opcode& opcode, int& value, std::string& error)
{
    if (!parseKey(opcode.value, value)) {
        error = at(opcode) + ": " + opcode.name + "=" + opcode.value + " is no key (a number 0..127 or a note name like c#4)";
        return false;
    }
    return true;
}

// --- samples -----------------------------------------------------------------------------------

struct SampleFile {
    std::vector<float> frames;  // interleaved
    int channels = 0;
    double rate = 0;
    // The frames really read, which may be fewer than the file's header promises; the ends of
    // regions and the file's loop are checked against this.
    std::int64_t count = 0;     // frames
    std::int64_t loopStart = -1, loopEnd = -1;  // the file's own loop [start, end), or -1
    int baseNote = -1;           // the file's own root key, or -1
    // Applied only together with baseNote, when a region takes its root key from the sample.
    double detuneCents = 0;
};

// Reads a whole file into memory as floats, with its loop and root key if it carries them. On
// failure error holds only the end of a sentence ("is missing"); convertInstrument puts the
// opcode's place and the path before it.
bool readSample(const fs::path& path, SampleFile& out, std::string& error)
{
    // The overloads that take an error_code report a failed lookup through their result instead of
    // throwing, so an unreachable path ends as an ordinary error.
    std::error_code failure;
    if (!fs::is_regular_file(path, failure)) {
        error = fs::exists(path, failure) ? "is not a regular file" : "is missing";
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    if (!file) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason the last sf_open failed.
        error = std::string("cannot be read as a sound file: ") + sf_strerror(nullptr);
        return false;
    }
    // From here on the file is open: each failure must go through this, so that the handle is
    // closed once. It returns false, so a check can return its result directly.
    auto fail = [&](const std::string& what) {
        error = what;
        sf_close(file);
        return false;
    };
    if (info.frames <= 0)
        return fail("holds no sample frames");
    // Checked before the buffer is made, since the frame count comes from the file's header. With
    // the channel check below it caps the buffer at 57,600,000 frames * 2 channels = 115,200,000
    // floats.
    if (info.frames > kMaxSampleFrames)
        return fail("holds " + std::to_string(info.frames) + " frames, more than the ten minutes at 96 kHz read");
    if (info.channels < 1 || info.channels > 2)
        return fail("has " + std::to_string(info.channels) + " channels; a sample must be mono or stereo");
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.count = info.frames;
    out.frames.assign(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels), 0.0f);
    // sf_readf_float counts in frames, not floats, so a stereo read of n frames fills 2n floats.
    const sf_count_t read = sf_readf_float(file, out.frames.data(), info.frames);
    if (read <= 0)
        return fail("holds no sample frames that can be read");
    // A file cut short still gives what it holds. The buffer and the count shrink together, so
    // that frames.size() == count * channels stays true for the slicing in convertInstrument.
    if (read < info.frames) {
        out.count = read;
        out.frames.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
    }
    SF_INSTRUMENT instrument{};
    // Files without instrument data do not answer SF_TRUE and keep the -1 defaults, which the
    // conversion takes as no loop and no root key.
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        // Only the first loop is looked at, and only if it is not empty and ends within the frames
        // actually read. A loop that fails this is dropped without an error, unlike one the SFZ
        // itself gives.
        if (instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE &&
            instrument.loops[0].start < instrument.loops[0].end &&
            static_cast<std::int64_t>(instrument.loops[0].end) <= out.count) {
            out.loopStart = instrument.loops[0].start;
            out.loopEnd = instrument.loops[0].end;
        }
        if (const int note = instrument.basenote; note >= 0 && note <= 127)
            out.baseNote = note;
        out.detuneCents = instrument.detune;
    }
    sf_close(file);
    // Floating-point files can hold NaN or infinity, and one such sample would spread through any
    // filter or sum it entered; it becomes silence instead.
    for (float& x : out.frames)
        if (!std::isfinite(x))
            x = 0.0f;
    return true;
}

/// A sample name as the SFZ writes it, with either slash, below the instrument's folder.
fs::path samplePath(const Instrument& instrument, const Region& region, std::string name)
{
    // Both strings are copies, so the region keeps its text as written.
    std::string prefix = region.defaultPath;
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    std::replace(name.begin(), name.end(), '\\', '/');
    // If name is absolute, the path's / operator drops the prefix, so default_path does not apply
    // to it.
    const fs::path given = fs::path(prefix) / name;
    // Normalising makes two spellings of one file equal: "a/../b.wav" and "b.wav" share one entry
    // among the samples read. It works on the text alone and touches no disk. convertInstrument
    // looks samples up by this path, so each lookup must build it here.
    return given.is_absolute() ? given.lexically_normal() : (fs::path(instrument.path).parent_path() / given).lexically_normal();
}

// --- one region --------------------------------------------------------------------------------

/// A region's values as the SFZ gives them, after the opcodes in their order.
struct Values {
    // Points into the region's own opcodes, so the Instrument must outlive the Values and its
    // regions must not change meanwhile.
    const Opcode* sample = nullptr;
    // These start as the full range, so a region without key or velocity opcodes plays everywhere.
    // Velocity begins at 1 because MIDI takes a note-on of velocity 0 as a note-off.
    int keyLow = 0, keyHigh = 127, velocityLow = 1, velocityHigh = 127;
    // Left empty rather than set to 60, so that the default is chosen only when the region is
    // built.
    std::optional<int> keyCenter;
    bool keyCenterFromSample = false;
    std::int64_t transpose = 0, offset = 0;
    // An empty end means the sample's last frame. Both end and loopEnd name a last frame that is
    // still played; convertInstrument adds the 1 where it needs a half-open range.
    std::optional<std::int64_t> end, loopStart, loopEnd;
    // A cutoff of 0 stands for none given: the opcode itself must be at least 1.
    double tune = 0, volume = 0, amplitude = 100, pan = 0, cutoff = 0, resonance = 0;
    std::string filterType = "lpf_2p";
    std::string loopMode, trigger = "attack";
    bool reversed = false;
    std::int64_t seqPosition = 1;
    double loRand = 0, hiRand = 1;
    std::optional<int> switchLast, switchDefault;
    const Opcode* loopModeAt = nullptr;
};

// Goes through the opcodes in order, each overwriting what an earlier one set, and that is how a
// region's own value beats an inherited one. Names without a branch are passed over, as
// convertInstrument has already listed them. Stops at the first bad value.
bool valuesOf(const Region& region, Values& v, std::string& error)
{
    for (const Opcode& op : region.opcodes) {
        const std::string& n = op.name;
        std::int64_t whole = 0;
        int k = 0;
        if (n == "sample") {
            v.sample = &op;
        } else if (n == "lokey" || n == "hikey" || n == "key") {
            // "key" sets both ends and the root key at once, and later opcodes can still move one
            // of them: "key=60 lokey=58" gives keys 58..60 with the root at 60.
            if (!key(op, k, error))
                return false;
            if (n != "hikey")
                v.keyLow = k;
            if (n != "lokey")
                v.keyHigh = k;
            if (n == "key")
                v.keyCenter = k;
        } else if (n == "pitch_keycenter") {
            if (op.value == "sample") {
                // Clears a root key given earlier, so that an inherited number does not stand in
                // when the file carries no root key.
                v.keyCenterFromSample = true, v.keyCenter.reset();
                continue;
            }
            if (!key(op, k, error))
                return false;
            v.keyCenter = k, v.keyCenterFromSample = false;
        } else if (n == "lovel" || n == "hivel") {
            if (!wholeNumber(op, 0, 127, whole, error))
                return false;
            (n == "lovel" ? v.velocityLow : v.velocityHigh) = static_cast<int>(whole);
        } else if (n == "transpose") {
            if (!wholeNumber(op, -127, 127, v.transpose, error))
                return false;
        } else if (n == "tune") {
            if (!number(op, -9600, 9600, v.tune, error))
                return false;
        } else if (n == "volume") {
            if (!number(op, -144, 48, v.volume, error))
                return false;
        } else if (n == "amplitude") {
            if (!number(op, 0, 100, v.amplitude, error))
                return false;
        } else if (n == "cutoff") {
            if (!number(op, 1, 100000, v.cutoff, error))
                return false;
        } else if (n == "resonance") {
            if (!number(op, 0, 40, v.resonance, error))
                return false;
        } else if (n == "fil_type") {
            v.filterType = op.value;
        } else if (n == "pan") {
            if (!number(op, -100, 100, v.pan, error))
                return false;
        } else if (n == "offset") {
            if (!wholeNumber(op, 0, kMaxSampleFrames, v.offset, error))
                return false;
        } else if (n == "end") {
            // Here -1 is allowed and marks the region as silent; it is not a frame number.
            if (!wholeNumber(op, -1, kMaxSampleFrames, whole, error))
                return false;
            v.end = whole;
        } else if (n == "loop_start" || n == "loopstart" || n == "loop_end" || n == "loopend") {
            if (!wholeNumber(op, 0, kMaxSampleFrames, whole, error))
                return false;
            (n == "loop_start" || n == "loopstart" ? v.loopStart : v.loopEnd) = whole;
        } else if (n == "loop_mode" || n == "loopmode") {
            if (op.value != "no_loop" && op.value != "one_shot" && op.value != "loop_continuous" &&
                op.value != "loop_sustain") {
                error = at(op) + ": " + n + "=" + op.value +
                        " is none of no_loop, one_shot, loop_continuous, loop_sustain";
                return false;
            }
            // Both spellings fill the same field, so with loop_mode and loopmode in one region the
            // later one counts.
            v.loopMode = op.value, v.loopModeAt = &op;
        } else if (n == "direction") {
            if (op.value != "forward" && op.value != "reverse") {
                error = at(op) + ": direction=" + op.value + " is neither forward nor reverse";
                return false;
            }
            v.reversed = op.value == "reverse";
        } else if (n == "trigger") {
            if (op.value != "attack" && op.value != "release" && op.value != "first" && op.value != "legato" &&
                op.value != "release_key") {
                error = at(op) + ": trigger=" + op.value + " is none of attack, release, first, legato, release_key";
                return false;
            }
            v.trigger = op.value;
        } else if (n == "seq_position") {
            if (!wholeNumber(op, 1, 100000, v.seqPosition, error))
                return false;
        } else if (n == "lorand" || n == "hirand") {
            if (!number(op, 0, 1, n == "lorand" ? v.loRand : v.hiRand, error))
                return false;
        } else if (n == "sw_last" || n == "sw_default") {
            if (!key(op, k, error))
                return false;
            (n == "sw_last" ? v.switchLast : v.switchDefault) = k;
        }
    }
    return true;
}

}  // namespace

// Writes key only on success. A text that starts with a digit or a minus is read as a number, any
// other as a note name.
bool parseKey(const std::string& text, int& key)
{
    if (text.empty())
        return false;
    const char* start = text.c_str();
    char* end = nullptr;
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
        const long value = std::strtol(start, &end, 10);
        // Catches "60x" and also a lone "-", where strtol reads nothing and leaves end at the
        // minus. A number too big for a long comes back as its limit and fails the range.
        if (*end != '\0' || value < -1 || value > 127)
            return false;
        key = static_cast<int>(value);
        return true;
    }
    // Semitones above c, indexed by letter from a. Octaves change at c, not at a, so a4 is (4 + 1)
    // * 12 + 9 = 69, above c4 = 60.
    static const int steps[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g')
        return false;
    int semitone = steps[letter - 'a'];
    // The letter is already used up, so a "b" here is a flat: "b4" is 71 but "bb4" is 70.
    std::size_t i = 1;
    if (i < text.size() && text[i] == '#')
        ++semitone, ++i;
    else if (i < text.size() && text[i] == 'b')
        --semitone, ++i;
    // A letter without an octave, such as "c" or "c#", names no key.
    if (i >= text.size())
        return false;
    const long octave = std::strtol(start + i, &end, 10);
    if (*end != '\0' || end == start + i || octave < -1 || octave > 9)
        return false;
    // db4 is 60 + 2 - 1 = 61, the same as c#4. The accidental may cross the octave: cb4 is 60 - 1
    // = 59. The range is therefore checked on the result: g9 is 127, while g#9 would be 128 and
    // cb-1 would be -1.
    const long value = (octave + 1) * 12 + semitone;
    if (value < 0 || value > 127)
        return false;
    key = static_cast<int>(value);
    return true;
}

// Works in passes over all regions: list what is left out, read the values, choose which regions
// stay, load their samples, build. Files are opened only after the first three, so a malformed
// value anywhere stops the conversion before any audio is read, even in a region that would not be
// kept.
bool convertInstrument(const Instrument& instrument, const ConvertOptions& options, Conversion& out,
                       std::string& error)
{
    // Drops whatever an earlier conversion left in out, so the notes and counts are of this run
    // alone.
    out = Conversion();
    // Clears the regions already built, so that a failure halfway through the last pass hands back
    // none of them. The notes and lists gathered so far stay.
    auto failed = [&](const std::string& message) {
        error = message;
        out.regions.clear();
        return false;
    };
    if (instrument.regions.empty())
        return failed(instrument.path + ": the instrument has no <region>");

    // What is left out, counted once per region that has it.
    std::map<std::string, std::pair<int, int>> leftOut;  // opcode -> kind, regions
    // The map sorts by name; this keeps the order in which the opcodes first appear in the
    // instrument, for the report.
    std::vector<std::string> order;
    for (const Region& region : instrument.regions) {
        // An opcode may stand twice in one region, once inherited and once its own; it still
        // counts as one region.
        std::set<std::string> seen;
        for (const Opcode& op : region.opcodes) {
            int kind = kindOf(op.name, op.value);
            if ((op.name == "cutoff" || op.name == "resonance") && region.find("fil_type") &&
                region.find("fil_type")->value != "lpf_2p")
                kind = kFilter;  // the filter they set is not the one baked in
            if (kind == -1 || !seen.insert(op.name).second)
                continue;
            if (kind == -2 && options.strict)
                return failed(at(op) + ": '" + op.name + "' is not an SFZ opcode this converter knows");
            // The kind is stored at the first sighting only. That is enough, because an opcode
            // that is not held has the same kind whatever its value.
            auto [entry, fresh] = leftOut.try_emplace(op.name, kind, 0);
            if (fresh)
                order.push_back(op.name);
            ++entry->second.second;
        }
    }
    for (const std::string& name : order) {
        const auto& [kind, regions] = leftOut[name];
        if (kind == -2)
            out.unknown.push_back({name, regions, "not an SFZ opcode this converter knows: left out"});
        else
            out.notHeld.push_back({name, regions, kKinds[kind].meaning});
    }

    std::vector<Values> values(instrument.regions.size());
    for (std::size_t r = 0; r < instrument.regions.size(); ++r)
        if (!valuesOf(instrument.regions[r], values[r], error))
            return failed(error);

    // The default keyswitch: sw_default where the SFZ names one, else the lowest sw_last.
    std::optional<int> keyswitch;
    // With several sw_default opcodes the one in the last region counts. Without any, sw_last
    // values of 26, 24 and 25 give 24.
    for (const Values& v : values)
        if (v.switchDefault)
            keyswitch = v.switchDefault;
    if (!keyswitch)
        for (const Values& v : values)
            if (v.switchLast && (!keyswitch || *v.switchLast < *keyswitch))
                keyswitch = v.switchLast;

    int baked = 0;
    int legato = 0;
    int noKey = 0, released = 0, alternates = 0, otherSwitch = 0, silent = 0, generated = 0;
    std::map<fs::path, SampleFile> samples;
    std::set<fs::path> wanted;
    std::vector<bool> kept(values.size(), false);
    for (std::size_t r = 0; r < values.size(); ++r) {
        const Values& v = values[r];
        const Region& region = instrument.regions[r];
        // Checked before the choices below, so a region without a sample is an error even if it
        // would have been left out.
        if (!v.sample)
            return failed(region.file + ":" + std::to_string(region.line) + ": the region names no sample");
        // note_offset moves the keys, and what falls outside 0..127 is cut off: keys 120..127 with
        // an offset of 12 become 132..127, an empty range that is left out.
        const int keyLow = std::max(0, v.keyLow + region.noteOffset), keyHigh = std::min(127, v.keyHigh + region.noteOffset);
        // The first branch that fits decides, so a region is counted under one reason only. The
        // keys are tested for -1 as written, since after the offset and the max above it would no
        // longer show. Triggers "attack" and "first" match no branch and are kept.
        if (v.keyLow < 0 || v.keyHigh < 0 || keyLow > keyHigh || v.velocityLow > v.velocityHigh)
            ++noKey;
        else if (v.trigger == "release" || v.trigger == "release_key")
            ++released;
        else if (v.trigger == "legato")
            ++legato;
        else if (v.seqPosition != 1 || !(v.loRand <= 0 && v.hiRand > 0))
            ++alternates;
        else if (v.switchLast && keyswitch && *v.switchLast != *keyswitch)
            ++otherSwitch;
        else if (v.amplitude <= 0 || (v.end && *v.end < 0))
            ++silent;
        else if (!v.sample->value.empty() && v.sample->value[0] == '*')
            ++generated;
        else {
            // Reached only with amplitude above 0, which the logarithm for the gain relies on.
            // Only kept regions ask for their sample, so a missing file that belongs to a left-out
            // region does no harm.
            kept[r] = true;
            wanted.insert(samplePath(instrument, region, v.sample->value));
        }
    }
    auto note = [&](int count, const std::string& why) {
        if (count > 0)
            out.notes.push_back(std::to_string(count) + (count == 1 ? " region " : " regions ") + why);
    };
    note(noKey, "that no key or velocity plays were left out");
    note(released, "that sound at the release of a key were left out: the instrument plays no release samples");
    note(legato, "that sound only on a legato note were left out: the instrument plays every note from its attack "
                 "(its mono modes glide or retrigger)");
    // The first means seq_position=1 and the random layer that contains 0: of lorand=0 hirand=0.5
    // and lorand=0.5 hirand=1, the former stays.
    note(alternates, "that alternate with others (round robins, random layers) were left out: the first of each kept");
    // The text is built even when the count is 0 and no keyswitch exists, hence value_or; the 0 is
    // not shown then. Regions without sw_last belong to every articulation and are not counted.
    note(otherSwitch, "of other keyswitch articulations were left out: those at key " +
                          std::to_string(keyswitch.value_or(0)) + " kept");
    note(silent, "that are silent (amplitude=0, end=-1) were left out");
    note(generated, "that play a built-in sound (*sine, *noise, ...) were left out: a sound set holds recordings");
    // At this point the notes tell only of regions left out. The note about baked filters is added
    // further down, so it does not stop a strict conversion.
    if (options.strict && !out.notes.empty())
        return failed(instrument.path + ": " + out.notes.front());

    // Each sample file once, however many regions play it.
    for (const fs::path& path : wanted) {
        SampleFile sample;
        std::string why;
        if (!readSample(path, sample, why)) {
            // The set holds only paths, so the region is looked up again to name a file and line.
            // One is sure to be found, as each path came from a kept region, and a failed sample
            // therefore does not reach the map.
            for (std::size_t r = 0; r < values.size(); ++r)
                if (kept[r] && samplePath(instrument, instrument.regions[r], values[r].sample->value) == path)
                    return failed(at(*values[r].sample) + ": sample '" + values[r].sample->value + "' (" + path.string() +
                                  ") " + why);
        }
        samples.emplace(path, std::move(sample));
        ++out.samplesRead;
        if (options.progress)
            options.progress(out.samplesRead, wanted.size());
    }

    for (std::size_t r = 0; r < values.size(); ++r) {
        if (!kept[r])
            continue;
        const Values& v = values[r];
        const Region& region = instrument.regions[r];
        const fs::path path = samplePath(instrument, region, v.sample->value);
        const SampleFile& sample = samples.at(path);
        const std::string where = at(*v.sample) + " (" + v.sample->value + ")";

        // The frames it plays: offset to end (the last frame, inclusive), within the file.
        const std::int64_t last = std::min(v.end.value_or(sample.count - 1), sample.count - 1);
        if (v.offset > last)
            return failed(where + ": offset " + std::to_string(v.offset) + " lies behind its last frame " +
                          std::to_string(last));
        soundset::Region out1;
        // Frames become float positions by multiplying with the channels: offset 100 and last 299
        // in stereo copy floats 200 up to, not including, 600. From here on frame 0 of the region
        // is the sample's frame at its offset.
        out1.frames.assign(sample.frames.begin() + static_cast<std::ptrdiff_t>(v.offset * sample.channels),
                           sample.frames.begin() + static_cast<std::ptrdiff_t>((last + 1) * sample.channels));
        out1.channels = sample.channels;
        out1.sampleRate = sample.rate;
        if (v.reversed) {  // played from its end back to its offset, once
            // Whole frames are swapped, not single floats, which would exchange left and right.
            // With three frames one swap is made and the middle one stays.
            const auto channels = static_cast<std::size_t>(sample.channels);
            const std::size_t frames = out1.frames.size() / channels;
            for (std::size_t i = 0; i < frames / 2; ++i)
                for (std::size_t c = 0; c < channels; ++c)
                    std::swap(out1.frames[i * channels + c], out1.frames[(frames - 1 - i) * channels + c]);
        }

        // The loop: the SFZ's points, else the file's own; loop_end is the loop's last frame.
        const bool fileLoops = sample.loopStart >= 0;
        // Reversal overrules any loop, whose points count along the forward sample. Without a
        // loop_mode, a loop in the file or a loop_end turns looping on, but a loop_start alone
        // does not. one_shot ends here like no_loop.
        const std::string mode = v.reversed ? "no_loop"
                                 : !v.loopMode.empty() ? v.loopMode
                                                       : (fileLoops || v.loopEnd ? "loop_continuous" : "no_loop");
        if (mode == "loop_continuous" || mode == "loop_sustain") {
            // Each point falls back on its own, so the SFZ may move one end of the file's loop and
            // keep the other. The file's end is already exclusive and gets no 1 added.
            const std::int64_t start = v.loopStart.value_or(fileLoops ? sample.loopStart : 0);
            const std::int64_t end = v.loopEnd ? *v.loopEnd + 1 : (fileLoops ? sample.loopEnd : last + 1);
            // Compared in the sample's own frames, and against what the region plays rather than
            // the whole file: an end before the close of the file's loop is an error here.
            if (!(v.offset <= start && start < end && end <= last + 1))
                return failed(where + ": loop " + std::to_string(start) + ".." + std::to_string(end - 1) +
                              " lies outside the frames " + std::to_string(v.offset) + ".." + std::to_string(last) +
                              " the region plays");
            // Shifted to the trimmed frames: loop_start=1000 and loop_end=1999 with offset=200
            // become 800 and 1800, the end exclusive.
            out1.loopStart = start - v.offset;
            out1.loopEnd = end - v.offset;
        }

        // The same sum as in the choice above, which has already made sure that the range is not
        // empty; the two must stay alike.
        out1.keyLow = std::max(0, v.keyLow + region.noteOffset);
        out1.keyHigh = std::min(127, v.keyHigh + region.noteOffset);
        out1.velocityLow = v.velocityLow, out1.velocityHigh = v.velocityHigh;
        // 60 is the root key when the SFZ gives none. The root moves with note_offset just as the
        // keys do, so the offset alone changes no pitch: a root of 60 with note_offset=12 and
        // transpose=2 gives 60 + 12 - 2 = 70.
        int center = v.keyCenter.value_or(60);
        double tune = v.tune;
        // If the file carries no root key, center keeps its value and the file's detune is ignored
        // as well. Otherwise the detune is taken off the SFZ's tune: tune=5 with a detune of 10
        // gives -5.
        if (v.keyCenterFromSample && sample.baseNote >= 0)
            center = sample.baseNote, tune -= sample.detuneCents;
        // transpose moves the pitch up: the same as a root key that many keys lower.
        out1.rootKey = center + region.noteOffset - static_cast<int>(v.transpose);
        out1.tuneCents = tune;
        // amplitude is a percentage of level and volume is in decibels, so the former is converted
        // and added: 50 gives about -6.02 dB, 100 gives 0. An amplitude of 0 would give minus
        // infinity, but such regions were left out as silent.
        out1.gainDb = v.volume + 20.0 * std::log10(v.amplitude / 100.0);
        // From the SFZ's -100..100 to -1..1.
        out1.pan = v.pan / 100.0;
        // A resonance without a cutoff has no effect. A filter of another type is not applied; its
        // opcodes were already listed as left out in the first pass.
        if (v.cutoff > 0 && v.filterType == "lpf_2p") {
            out1.cutoffHz = v.cutoff, out1.resonanceDb = v.resonance;
            ++baked;
        }
        // Names the stretch of the file the region plays, with both frames included, so two
        // regions cut differently from one file get different texts.
        out1.sample = path.string() + "@" + std::to_string(v.offset) + ".." + std::to_string(last);
        out1.name = region.file.empty() ? v.sample->value : fs::path(region.file).filename().string() + ":" +
                                                                 std::to_string(region.line) + " " + v.sample->value;
        out.regions.push_back(std::move(out1));
    }
    if (baked > 0)
        out.notes.push_back(std::to_string(baked) + (baked == 1 ? " region's" : " regions'") +
                            " low-pass (fil_type=lpf_2p, cutoff, resonance) is baked into the zones, at the keys "
                            "they are made for");
    // Happens when every region was left out by the choices above; the first note then serves as
    // the reason.
    if (out.regions.empty())
        return failed(instrument.path + ": no region is left to play: " + (out.notes.empty() ? "" : out.notes.front()));
    return true;
}

void printNotHeldKinds(std::FILE* out)
{
    // Prints the rows in the order of KindIndex, from the same table that supplies the meanings in
    // notHeld, so the help and the report use the same words.
    for (const Kind& kind : kKinds)
        std::fprintf(out, "  %s:\n      %s\n", kind.what, kind.meaning);
}

}  // namespace sfz
