// The demo pieces as their scores mean them: every note of the main string's line sounds at its
// pitch (the key in the program's scale, bent as the score bends it), and every note the score
// plucks starts with its attack where the score puts it, while a note the mode joins to the last
// one (a glide, a hammered-on trill note) starts without one.
//
// Each piece of resources/demo is made into MIDI by scripts/make-demo-midi.sh, as scripts/demo.sh
// makes it, and played through the entry point with the demo library as the demo renders it, its
// program changes included. After each program change the host switches the drone, the sympathetic
// strings, the flanger and the reverb off: they are mixed after the main string and change nothing
// of it, so the main string's line is measured alone, with no drone partial or hall tail to take
// for the note. What the score means comes from the file and the programs it chooses: which keys
// the main string takes (TO SPLIT gives the keys below the split to the drone), which notes are
// plucked (a note with no other key held; in ALTERNE every other overlapping note, in RETRIGGER
// every note), the scale file's cents for each key, the bend in force (two semitones each way, as
// the factory programs and MIDI files have it) and the glide time before a joined note arrives.
//
// The pitch is the period of the main string near the expected one (within a major third either
// way, so an octave error cannot pass), over up to 250 ms after the attack or the glide of each
// note (whole cycles under vibrato), against the same key struck alone in the set's Dry program
// over the same stretch: what the scale and the bend add to the key must be there within 10 cents.
// A pluck starts the string's sample again, so near its note-on the rendering matches the key's
// fresh stroke (moved to the note's pitch); where it matches best is the onset, within 10 ms of
// the score's. A joined note goes on with the string already ringing and matches it much less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "host/MidiFile.h"
#include "host/VstHost.h"
#include "library/DataFolder.h"
#include "params/ParameterIndex.h"
#include "tools/bankc/FactoryBankSource.h"

#if defined(QRV_DEMO_ROOT) && defined(QRV_SOURCE_DIR)

namespace {

namespace param = qrv::param;
namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kPitchToleranceCents = 10.0;
constexpr double kOnsetToleranceMs = 10.0;
constexpr double kPluckLikeness = 0.7;   // a pluck starts as the key's fresh stroke does
constexpr double kJoinedLikeness = 0.62; // a joined note does not
constexpr double kBendRangeCents = 200.0; // the factory programs' bend, each way
constexpr double kOwnPitchSeconds = 4.0;  // how long a key is held for its own pitch

// --- what the programs mean ---

struct ProgramFacts {
    int monoMode = 0;   // 0 LEGATO, 1 ALTERNE, 2 RETRIGGER
    int droneMode = 0;  // 0 SYNC, 1 FREE, 2 TO SPLIT
    int splitNote = 24;
    double glideSeconds = 0.0;
    double vibratoHz = 0.0;  // 0 without vibrato
    int root = 0;
    double scaleCents[12] = {};  // each key's deviation from equal temperament, from the root up
    std::string scale;
};

int modeOf(float thirds) { return std::min(2, static_cast<int>(3.0f * thirds)); }

std::vector<double> scaleFileCents(const fs::path& file)
{
    std::vector<double> cents;
    const auto text = test::readFile(file);
    if (!text)
        return cents;
    std::istringstream lines(*text);
    for (std::string line; cents.size() < 12 && std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            cents.push_back(std::strtod(line.c_str(), nullptr));
    return cents;
}

class Programs {
public:
    explicit Programs(host::Plugin& plugin) : plugin_(plugin)
    {
        const auto text = test::readFile(fs::path(QRV_SOURCE_DIR) / "resources" / "FactoryBank.txt");
        std::string error;
        ok_ = text && bankc::parseFactoryBank(*text, records_, error);
        EXPECT_TRUE(ok_) << error;
    }

    const ProgramFacts& facts(int program)
    {
        auto found = facts_.find(program);
        if (found != facts_.end())
            return found->second;
        ProgramFacts f;
        plugin_.setProgram(program);
        f.monoMode = modeOf(plugin_.getParameter(param::MonoType));
        f.droneMode = modeOf(plugin_.getParameter(param::DroneType));
        f.splitNote = static_cast<int>(plugin_.getParameter(param::DroneSplitNote)) + 24;
        const float glide = plugin_.getParameter(param::Glide);
        f.glideSeconds = static_cast<double>(glide) * glide;
        if (plugin_.getParameter(param::VibFx) >= 0.5f)
            f.vibratoHz = 10.0 * plugin_.getParameter(param::PitchEnvTime);
        const int root = static_cast<int>(plugin_.getParameter(param::MicroTuningRoot));
        f.root = root >= 0 && root < 12 ? root : 0;
        if (ok_) {
            f.scale = qrv::fieldText(records_[static_cast<std::size_t>(program)].scaleName);
            const auto cents = scaleFileCents(fs::path(QRV_SOURCE_DIR) / "resources" / "scales" / (f.scale + ".txt"));
            EXPECT_EQ(cents.size(), 12u) << f.scale;
            for (std::size_t i = 0; i < cents.size(); ++i)
                f.scaleCents[i] = cents[i];
        }
        return facts_.emplace(program, f).first->second;
    }

private:
    host::Plugin& plugin_;
    bankc::FactoryPrograms records_{};
    bool ok_ = false;
    std::map<int, ProgramFacts> facts_;
};

// --- what the score means ---

struct ScoreNote {
    double on = 0, off = 0;  // seconds
    int key = 0, velocity = 0;
    double pluckOn = 0;                 // the pluck whose string this note sounds on
    int pluckKey = 0, pluckVelocity = 0;
    int program = 0;
    bool plucked = false;
    double cents = 0;  // how far the scale and the bend move the key from its own pitch
    double windowFrom = 0, windowTo = 0;  // where the pitch is measured
};

std::vector<ScoreNote> mainLine(const midifile::File& midi, Programs& programs)
{
    std::vector<ScoreNote> notes;
    std::vector<std::pair<double, int>> bends;  // time, 14-bit value
    std::vector<double> pressures;              // times
    std::vector<int> held;
    int program = 0, alternate = -1;
    for (const midifile::Event& e : midi.events) {
        const int kind = e.kind();
        if (kind == 0xC0)
            program = e.bytes[1] & 127;
        if (kind == 0xE0)
            bends.emplace_back(e.seconds, (e.bytes[2] & 127) * 128 + (e.bytes[1] & 127));
        if (kind == 0xD0 || kind == 0xA0)
            pressures.push_back(e.seconds);
        const bool on = kind == 0x90 && e.bytes[2] > 0, off = kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0);
        if (!on && !off)
            continue;
        const int key = e.bytes[1] & 127;
        const ProgramFacts& f = programs.facts(program);
        if (f.droneMode == 2 && key < f.splitNote)
            continue;  // the drone string's
        if (off) {
            held.erase(std::remove(held.begin(), held.end(), key), held.end());
            for (auto it = notes.rbegin(); it != notes.rend(); ++it)
                if (it->key == key && it->off < it->on) {
                    it->off = e.seconds;
                    break;
                }
            continue;
        }
        const bool alone = held.empty();
        if (alone)
            alternate = -1;
        alternate = alternate + 1 == 2 ? 0 : alternate + 1;
        held.push_back(key);
        ScoreNote n;
        n.on = e.seconds;
        n.off = -1;
        n.key = key;
        n.velocity = e.bytes[2] & 127;
        n.program = program;
        n.plucked = f.monoMode == 2 || (f.monoMode == 1 ? alternate == 0 : alone);
        const int degree = ((key - f.root) % 12 + 12) % 12;
        n.cents = f.scaleCents[degree];
        if (n.plucked || notes.empty()) {
            n.pluckOn = n.on;
            n.pluckKey = key;
            n.pluckVelocity = n.velocity;
        } else {
            n.pluckOn = notes.back().pluckOn;
            n.pluckKey = notes.back().pluckKey;
            n.pluckVelocity = notes.back().pluckVelocity;
        }
        notes.push_back(n);
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        ScoreNote& n = notes[i];
        const ProgramFacts& f = programs.facts(n.program);
        // A note sounds until its note-off or the next note of the line, whichever comes first.
        const double end = std::min(n.off, i + 1 < notes.size() ? notes[i + 1].on : n.off);
        n.windowFrom = n.on + (n.plucked ? 0.04 : f.glideSeconds + 0.04);
        n.windowTo = std::min(end - 0.01, n.windowFrom + (f.vibratoHz > 0 ? 0.6 : 0.25));
        int bend = 8192;
        for (const auto& [time, value] : bends) {
            if (time <= n.windowFrom)
                bend = value;
            else if (time < n.windowTo)
                n.windowTo = time;  // measured where the bend and the pressure hold still
        }
        n.cents += (bend - 8192) / 8192.0 * kBendRangeCents;
        for (double time : pressures)
            if (time > n.windowFrom && time < n.windowTo)
                n.windowTo = time;
        // Under vibrato, whole cycles of it, so that it averages out.
        if (f.vibratoHz > 0) {
            const double cycles = std::floor((n.windowTo - n.windowFrom) * f.vibratoHz);
            if (cycles >= 1)
                n.windowTo = n.windowFrom + cycles / f.vibratoHz;
        }
    }
    return notes;
}

// --- the rendering ---

std::vector<float> renderMainString(host::Plugin& plugin, const midifile::File& midi, double tail)
{
    plugin.setOfflineRendering(true);
    plugin.setSampleRate(kRate);
    plugin.setBlockSize(kBlock);
    plugin.resume();
    auto mute = [&] {
        for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
            plugin.setParameter(index, 0.0f);
    };
    mute();
    std::vector<long> frames;
    for (const midifile::Event& e : midi.events)
        frames.push_back(std::lround(e.seconds * kRate));
    const long total = (frames.empty() ? 0 : frames.back()) + std::lround(tail * kRate);
    std::vector<float> mono, left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    std::vector<host::MidiMessage> batch;
    std::size_t next = 0;
    for (long start = 0; start < total;) {
        long end = std::min(start + kBlock, total);
        bool programChange = false;
        batch.clear();
        for (; next < frames.size() && frames[next] < end; ++next) {
            const midifile::Event& e = midi.events[next];
            host::MidiMessage m;
            m.frame = static_cast<int>(frames[next] - start);
            std::copy(std::begin(e.bytes), std::end(e.bytes), std::begin(m.bytes));
            m.size = e.size;
            batch.push_back(m);
            if (e.kind() == 0xC0) {
                // The block ends just after the change, so that the layers go off at once.
                programChange = true;
                end = std::min(end, frames[next] + 1);
            }
        }
        const int count = static_cast<int>(end - start);
        plugin.process(batch, count, outputs);
        if (programChange)
            mute();
        for (int i = 0; i < count; ++i)
            mono.push_back(0.5f * (left[static_cast<std::size_t>(i)] + right[static_cast<std::size_t>(i)]));
        start = end;
    }
    plugin.suspend();
    return mono;
}

/// Each key's own pitch in the set a program plays: the key struck alone at the same velocity in
/// the set's "Dry" program (equal temperament, no bend), measured over the same stretch after its
/// attack as a note of the piece; a note joined to the last sounds on that pluck's string, moved by
/// the keys between them. A struck string is not a sine at its key's nominal pitch (the sitar's
/// pitch falls after the stroke, the dulcimer's courses sound above it); what the score adds to it
/// is what is held.
class OwnPitch {
public:
    explicit OwnPitch(host::Plugin& plugin) : plugin_(plugin) {}

    /// The key struck alone, moved by cents (up to a semitone either way) through the fine tuning.
    const std::vector<float>& sound(int program, int key, int velocity, double cents = 0)
    {
        const int dry = dryProgramOf(program);
        auto& found = sounds_[{dry, key, velocity, cents}];
        if (found.empty()) {
            midifile::File alone;
            midifile::Event on, off;
            on.bytes[0] = 0x90;
            on.bytes[1] = static_cast<std::uint8_t>(key);
            on.bytes[2] = static_cast<std::uint8_t>(velocity);
            on.size = off.size = 3;
            off = on;
            off.bytes[0] = 0x80;
            off.seconds = kOwnPitchSeconds;
            alone.events = {on, off};
            plugin_.setProgram(dry);
            // The fine tuning's factor is 1 + (2 v - 1) / 16.3516.
            const double factor = std::pow(2.0, cents / 1200.0);
            plugin_.setParameter(param::FineTune, static_cast<float>(((factor - 1.0) * 16.3516 + 1.0) / 2.0));
            found = renderMainString(plugin_, alone, 0.05);
        }
        return found;
    }

private:
    int dryProgramOf(int program)
    {
        const std::string name = plugin_.programNameIndexed(program).value_or("?");
        const std::string dry = name.substr(0, name.find(' ')) + " Dry";
        for (int p = 0; p < 128; ++p)
            if (plugin_.programNameIndexed(p) == dry)
                return p;
        ADD_FAILURE() << "no program " << dry;
        return program;
    }

    host::Plugin& plugin_;
    std::map<std::tuple<int, int, int, double>, std::vector<float>> sounds_;
};

// --- measures ---

/// Cents (6900 = A 440 Hz) of the period of x in [from, to) seconds, searched within a major third
/// of the expected pitch; NaN when the stretch is too short for it.
double measuredCents(const std::vector<float>& x, double from, double to, double expectedCents)
{
    const double expectedPeriod = kRate / (440.0 * std::pow(2.0, (expectedCents - 6900.0) / 1200.0));
    const int lo = static_cast<int>(std::floor(expectedPeriod / 1.26)), hi = static_cast<int>(std::ceil(expectedPeriod * 1.26));
    const auto begin = static_cast<std::size_t>(from * kRate);
    const auto end = std::min(x.size(), static_cast<std::size_t>(to * kRate));
    if (end < begin + static_cast<std::size_t>(2 * hi))
        return NAN;
    const std::size_t n = end - begin - static_cast<std::size_t>(hi);
    std::vector<double> d(static_cast<std::size_t>(hi) + 2, 1e30);
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double diff = 0, energy = 1e-30;
        for (std::size_t i = begin; i < begin + n; ++i) {
            const double a = x[i], b = x[i + static_cast<std::size_t>(lag)];
            diff += (a - b) * (a - b);
            energy += a * a + b * b;
        }
        if (lag >= 0 && static_cast<std::size_t>(lag) < d.size())
            d[static_cast<std::size_t>(lag)] = diff / energy;
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (d[static_cast<std::size_t>(lag)] < d[static_cast<std::size_t>(best)])
            best = lag;
    double period = best;
    const double a = d[static_cast<std::size_t>(best - 1)], b = d[static_cast<std::size_t>(best)], c = d[static_cast<std::size_t>(best + 1)];
    if (a + c - 2 * b > 0)
        period += 0.5 * (a - c) / (a + c - 2 * b);
    return 6900.0 + 1200.0 * std::log2(kRate / period / 440.0);
}

struct Attack {
    double ms = 0;           // where the string starts again, from the note-on
    double likeness = 0;     // how alike the two are there: normalised correlation, 1 the same
};

/// Where the rendering x, near the note-on, starts as the key's own fresh stroke does: the lag
/// from 3 ms before the note-on to 25 ms after it at which its first 25 ms are most alike. A pluck
/// starts the string's sample again from its beginning, so it matches the fresh stroke; a joined
/// note goes on with the string already ringing, and does not.
Attack attackNear(const std::vector<float>& x, double on, const std::vector<float>& stroke)
{
    const long length = kRate / 40, at = std::lround(on * kRate);
    double strokeEnergy = 1e-30;
    for (long i = 0; i < length; ++i)
        strokeEnergy += static_cast<double>(stroke[static_cast<std::size_t>(i)]) * stroke[static_cast<std::size_t>(i)];
    Attack best{0, -1};
    for (long lag = -3 * kRate / 1000; lag <= 25 * kRate / 1000; ++lag) {
        const long from = at + lag;
        if (from < 0 || from + length > static_cast<long>(x.size()))
            continue;
        double dot = 0, energy = 1e-30;
        for (long i = 0; i < length; ++i) {
            const double a = x[static_cast<std::size_t>(from + i)];
            dot += a * stroke[static_cast<std::size_t>(i)];
            energy += a * a;
        }
        const double likeness = dot / std::sqrt(energy * strokeEnergy);
        if (likeness > best.likeness)
            best = {1000.0 * static_cast<double>(lag) / kRate, likeness};
    }
    return best;
}

std::string describe(const ScoreNote& n)
{
    char text[96];
    std::snprintf(text, sizeof text, "key %d at %.3f s (program %d, %s)", n.key, n.on, n.program,
                  n.plucked ? "plucked" : "joined");
    return text;
}

bool inCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

TEST(DemoPieces, EveryNoteOfTheLineSoundsAtItsPitchWithItsAttackWhereTheScorePlucksIt)
{
    if (std::system("command -v abc2midi >/dev/null 2>&1 && command -v csvmidi >/dev/null 2>&1") != 0) {
        if (inCI())
            FAIL() << "abc2midi or csvmidi (Debian's abcmidi and midicsv) is missing";
        GTEST_SKIP() << "abc2midi or csvmidi (Debian's abcmidi and midicsv) is not installed";
    }
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    ASSERT_TRUE(library::writeRegistryText(QRV_DEMO_ROOT, library::kDataFolderSetting));
    const fs::path midiFolder = settings.dir() / "midi";
    const std::string command = std::string("bash '") + QRV_SOURCE_DIR + "/scripts/make-demo-midi.sh' '" +
                                midiFolder.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    Programs programs(*plugin);
    OwnPitch ownPitch(*plugin);
    std::set<std::string> sets, scales;
    std::set<int> modes;
    int pieces = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(QRV_SOURCE_DIR) / "resources" / "demo")) {
        if (entry.path().extension() != ".abc")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        ++pieces;
        const midifile::File midi = midifile::read((midiFolder / (name + ".mid")).string());
        const std::vector<ScoreNote> line = mainLine(midi, programs);
        ASSERT_GE(line.size(), 20u);
        const std::vector<float> sound = renderMainString(*plugin, midi, 1.0);
        double worstCents = 0, worstOnsetMs = 0, weakestPluck = 1, likestJoin = -1;
        int plucked = 0;
        for (const ScoreNote& n : line) {
            const ProgramFacts& f = programs.facts(n.program);
            const std::string program = plugin->programNameIndexed(n.program).value_or("?");
            sets.insert(program.substr(0, program.find(' ')));
            scales.insert(f.scale);
            modes.insert(f.monoMode + 3 * (f.droneMode == 2));
            const double own = measuredCents(ownPitch.sound(n.program, n.pluckKey, n.pluckVelocity),
                                             n.windowFrom - n.pluckOn, n.windowTo - n.pluckOn, 100.0 * n.pluckKey) +
                               100.0 * (n.key - n.pluckKey);
            const double expected = own + n.cents;
            const double cents = measuredCents(sound, n.windowFrom, n.windowTo, expected);
            EXPECT_FALSE(std::isnan(cents) || std::isnan(own)) << describe(n) << ": too short to measure";
            if (!std::isnan(cents) && !std::isnan(own)) {
                EXPECT_NEAR(cents, expected, kPitchToleranceCents) << describe(n);
                if (std::fabs(cents - expected) > std::fabs(worstCents))
                    worstCents = cents - expected;
            }
            const Attack attack = attackNear(sound, n.on, ownPitch.sound(n.program, n.key, n.velocity, n.cents));
            if (n.plucked) {
                ++plucked;
                EXPECT_GE(attack.likeness, kPluckLikeness) << describe(n) << ": no pluck (" << attack.likeness << ")";
                EXPECT_NEAR(attack.ms, 0.0, kOnsetToleranceMs) << describe(n);
                weakestPluck = std::min(weakestPluck, attack.likeness);
                if (std::fabs(attack.ms) > std::fabs(worstOnsetMs))
                    worstOnsetMs = attack.ms;
            } else {
                EXPECT_LT(attack.likeness, kJoinedLikeness) << describe(n) << ": plucked where the score joins";
                likestJoin = std::max(likestJoin, attack.likeness);
            }
        }
        std::printf("%s: %zu notes, %d plucked; pitch worst %+.1f cents; onset worst %+.1f ms; least alike pluck "
                    "%.3f, most alike joined note %.3f\n",
                    name.c_str(), line.size(), plucked, worstCents, worstOnsetMs, weakestPluck, likestJoin);
    }
    // Three or four pieces between them show several sets and scales, each mono mode and the split.
    EXPECT_GE(pieces, 3);
    EXPECT_GE(sets.size(), 3u);
    EXPECT_GE(scales.size(), 2u);
    EXPECT_EQ(modes.count(0) + modes.count(1) + modes.count(2), 3u) << "LEGATO, ALTERNE and RETRIGGER";
    EXPECT_GE(*modes.rbegin(), 3) << "a piece on TO SPLIT";
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace

#endif
