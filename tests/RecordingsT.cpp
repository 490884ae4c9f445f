// A folder of recordings into a sound set: keys and layers from names, the measured pitch, and the set in tune.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "PluckedNotes.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "host/VstHost.h"
#include "plugin/Bank.h"
#include "plugin/Parameters.h"
#include "tools/recordings/FolderPlan.h"
#include "tools/recordings/Pitch.h"
#include "tools/recordings/RecordingName.h"
#include "tools/soundset/SoundSet.h"

namespace {

namespace fs = std::filesystem;

using recordings::LayerScheme;
using recordings::MiddleC;

// Follows recordings to a playable sound set: keys and layers are read from file names, pitch is
// measured, a folder becomes a plan, and the plan becomes a sample file that is checked or played.
// Inputs are synthesised at known pitches, so errors can be given in cents, 1200 to the octave and
// positive when sharp. writeRecording() makes the files; spectralPeakHz() and rmsDb() judge the
// results by their own arithmetic. The set tests either call planFolder() and then
// buildSampleFile(), or run the command-line tool on a data folder, which one test then plays
// through the plugin.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(RecordingName, KeysAndLayersFromTheWordsOfTheName)
{
    // One file name without its extension and the reading expected of it. A key of -1 means that
    // none was found, and a layer of -1 goes with LayerScheme::none.
    struct Case {
        const char* stem;
        // Says which written octave holds key 60: with c4 the name C3 is key 48, with c3 it is key
        // 60.
        MiddleC middleC;
        int key;
        LayerScheme scheme;
        // Dynamics are ranked, pp being 1 and f being 5, while a numbered layer keeps its number,
        // so vel12 gives 12.
        int layer;
        // Expected where a name says too much, such as two different notes or two dynamics. A name
        // with no key at all raises no doubt. The key can survive a doubt: lute_A3_p_ff still
        // gives 57 and loses just its layer.
        bool doubt;
    };
    const Case cases[] = {
        {"C#3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"Db3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"cs3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"Sitar D\xE2\x99\xAF" "4", MiddleC::c4, 63, LayerScheme::none, -1, false},
        {"bb2", MiddleC::c4, 46, LayerScheme::none, -1, false},
        {"61", MiddleC::c4, 61, LayerScheme::none, -1, false},
        {"sitar_061", MiddleC::c4, 61, LayerScheme::none, -1, false},
        {"sitar_a2_f", MiddleC::c4, 45, LayerScheme::dynamics, 5, false},
        {"Oud Eb2 v3", MiddleC::c4, 39, LayerScheme::numbered, 3, false},
        {"oud-E2-vel12", MiddleC::c4, 40, LayerScheme::numbered, 12, false},
        {"harp_C-1_pp", MiddleC::c4, 0, LayerScheme::dynamics, 1, false},
        {"G9", MiddleC::c4, 127, LayerScheme::none, -1, false},
        {"C3", MiddleC::c3, 60, LayerScheme::none, -1, false},
        {"C-2", MiddleC::c3, 0, LayerScheme::none, -1, false},
        // A note name wins over numbers (takes, round robins); numbers count only alone.
        {"sitar_C3_02", MiddleC::c4, 48, LayerScheme::none, -1, false},
        {"take 7 of 60", MiddleC::c4, -1, LayerScheme::none, -1, true},
        {"Guitar E2 A2", MiddleC::c4, -1, LayerScheme::none, -1, true},
        {"low e2 E2", MiddleC::c4, 40, LayerScheme::none, -1, false},
        {"lute_A3_p_ff", MiddleC::c4, 57, LayerScheme::none, -1, true},
        // No key: no octave, out of range, not a word of its own.
        {"recording", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"Sitar A", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"A9", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"take2", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"200", MiddleC::c4, -1, LayerScheme::none, -1, false},
    };
    for (const Case& c : cases) {
        const recordings::NameReading reading = recordings::readRecordingName(c.stem, c.middleC);
        EXPECT_EQ(reading.key, c.key) << c.stem;
        EXPECT_EQ(reading.scheme, c.scheme) << c.stem;
        EXPECT_EQ(reading.layer, c.layer) << c.stem;
        // Whether there is a doubt is what counts; its wording is printed on failure but not
        // compared.
        EXPECT_EQ(!reading.doubt.empty(), c.doubt) << c.stem << ": " << reading.doubt;
    }
    // 61 is 5 * 12 + 1: the remainder 1 is C#, and the octave is 5 - 1 = 4, as middle C is written
    // C4 here.
    EXPECT_EQ(recordings::keyName(61), "C#4 (61)");
    EXPECT_EQ(recordings::keyName(0), "C-1 (0)");
}

TEST(RecordingPitch, PluckedNotesAreMeasuredAtTheirKnownPitch)
{
    // Decaying partials at every part of the range, detuned, at three rates, stiff and weak in
    // the fundamental; and Karplus-Strong strings, whose pitch is rate / (length + 0.5).
    struct Case {
        const char* what;
        double hz;
        double rate;
        std::vector<float> note;
        // Rows that do not set it get a hundredth of a cent; the noisy notes and those with a
        // sharp mode in the attack allow more.
        double tolerance = 0.01;  // cents
    };
    std::vector<Case> cases;
    for (double key : {28.0, 40.0, 45.0, 52.0, 57.0, 64.0, 69.0, 76.0, 84.0, 93.0, 100.0})
        for (double detune : {-13.0, 0.0, 7.0}) {
            // The detuning is in cents, hundredths of a key: key 28 with -13 becomes 27.87.
            const double hz = recordings::keyHz(key + detune / 100.0);
            // The seed depends on the key alone, so runs repeat and the three detunings of a key
            // share one seed.
            cases.push_back({"plain", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.seed = static_cast<unsigned>(key)})});
        }
    for (double hz : {55.3, 196.7, 440.0, 1396.0}) {
        cases.push_back({"48 kHz", hz, 48000, test::pluckedNote(hz, 48000, 2.0)});
        cases.push_back({"96 kHz", hz, 96000, test::pluckedNote(hz, 96000, 2.0)});
        cases.push_back({"stiff", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.stiffness = 2e-4})});
        cases.push_back({"weak fundamental (-26 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.fundamentalGain = 0.05})});
        cases.push_back({"short (0.3 s decay)", hz, 44100, test::pluckedNote(hz, 44100, 1.0, {.decaySeconds = 0.3})});
        // YIN alone takes these an octave too high: the odd partials 22 dB down make half the
        // period nearly repeat.
        cases.push_back({"weak odd partials (-22 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.oddGain = 0.08})});
        cases.push_back({"noisy (SNR about 17 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.noise = 0.02}), 0.05});
        // A mode 30 cents sharp, 20 dB above the fundamental over the attack, pulls a fit over the
        // whole note 2 to 13 cents up unless its frames are left out; it beats with the fundamental.
        cases.push_back({"a mode 30 cents sharp in the attack", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.attackCents = 30}), 0.5});
    }
    // A string of length 100 sounds at 44100 / 100.5, about 438.8 Hz. The lengths run from about
    // 1089 Hz at 40 down to about 55 Hz at 800.
    for (int length : {40, 100, 237, 400, 800})
        cases.push_back({"Karplus-Strong", 44100.0 / (length + 0.5), 44100, test::karplusStrong(length, 44100, 2.0)});
    std::map<std::string, double> worst;
    for (const Case& c : cases) {
        const recordings::PitchMeasure measure = recordings::measurePitch(c.note, c.rate);
        ASSERT_TRUE(measure.found) << c.what << " " << c.hz << " Hz: " << measure.problem;
        const double error = cents(measure.hz, c.hz);
        // The map starts a new kind at 0.0, so its first error is always taken over. The signed
        // error goes to the check below, the absolute one into the table.
        worst[c.what] = std::max(worst[c.what], std::abs(error));
        EXPECT_NEAR(error, 0.0, c.tolerance) << c.what << " " << c.hz << " Hz at " << c.rate << " Hz, partial " << measure.partial;
    }
    for (const auto& [what, largest] : worst)
        std::printf("%-40s worst error %.4f cents\n", what.c_str(), largest);
}

TEST(RecordingPitch, NothingToMeasureIsSaid)
{
    std::vector<float> silence(44100, 0.0f);
    std::vector<float> click(44100, 0.0f);
    // A single sample has energy but nothing that repeats, so there is no period to find.
    click[100] = 1.0f;
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noise(44100);
    // The address of v less the start of the vector is its index. The noise thus falls by a factor
    // of e every 20000 samples, about 0.45 s, fading like a plucked note but without a pitch.
    for (float& v : noise)
        v = gauss(random) * std::exp(-static_cast<float>(&v - noise.data()) / 20000.0f);
    for (const std::vector<float>* x : {&silence, &click})
        EXPECT_FALSE(recordings::measurePitch(*x, 44100).found);
    // Measured outside the loop so that a failure can print the pitch and clarity that were
    // claimed.
    const recordings::PitchMeasure hiss = recordings::measurePitch(noise, 44100);
    EXPECT_FALSE(hiss.found) << hiss.hz << " Hz, clarity " << hiss.clarity;
}

// --- a folder of recordings, written with libsndfile ---

struct TestRecording {
    // The tests fill these members by position, so inserting or reordering one changes what the
    // existing rows mean.
    std::string name;       // the file's name
    double key;             // the pitch it is played at, in keys: 49.04 is C#3 4 cents sharp
    int rate = 44100;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int channels = 1;       // a stereo file has the same note in both channels, the right 3 dB down
    double seconds = 1.5;
    // A linear factor on the samples: 0.25 lowers the note by about 12 dB.
    double gain = 1.0;
    int loopPeriods = 0;    // > 0: a smpl loop over this many periods, 0.5 s in
    // Values such as 60 or 300 leave a note that hardly fades within the recording, which is how
    // the tests make a held one.
    double decaySeconds = 1.5;
};

// A failing ASSERT in here ends this function but not the test that called it, which goes on
// without the file.
void writeRecording(const fs::path& folder, const TestRecording& take)
{
    const double hz = recordings::keyHz(take.key);
    test::Pluck pluck;
    // The seed is the key in hundredths, about 4904 for 49.04, so takes at different pitches
    // normally get different seeds and each file comes out the same on every run.
    pluck.seed = static_cast<unsigned>(take.key * 100);
    pluck.decaySeconds = take.decaySeconds;
    std::vector<float> mono = test::pluckedNote(hz, take.rate, take.seconds, pluck);
    // Some silence before the pluck, as a recorder leaves it.
    mono.insert(mono.begin(), static_cast<std::size_t>(0.08 * take.rate), 0.0f);
    std::vector<float> frames;
    // libsndfile takes interleaved frames, so each mono sample is written once per channel before
    // the next one.
    for (float v : mono)
        for (int c = 0; c < take.channels; ++c)
            frames.push_back(static_cast<float>(v * take.gain * (c == 0 ? 1.0 : 0.7071)));
    SF_INFO info{};
    info.samplerate = take.rate;
    info.channels = take.channels;
    info.format = take.format;
    SNDFILE* file = sf_open((folder / take.name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << take.name << ": " << sf_strerror(nullptr);
    if (take.loopPeriods > 0) {
        SF_INSTRUMENT instrument;
        // Clears the unused loop slots and the remaining fields as well, which would otherwise
        // hold whatever was on the stack.
        std::memset(&instrument, 0, sizeof instrument);
        // The base note is 60 whatever the take's pitch. The layer test expects root 45 for its
        // looped A2, so the root has to come from elsewhere.
        instrument.basenote = 60;
        instrument.velocity_hi = instrument.key_hi = 127;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        // Counted from the start of the file, so the 0.08 s of silence in front is included.
        instrument.loops[0].start = static_cast<unsigned>(0.5 * take.rate);
        // Rounded to whole frames: 20 periods of 110 Hz at 44100 are 8018.18 frames, which gives
        // 8018.
        instrument.loops[0].end = instrument.loops[0].start + static_cast<unsigned>(std::lround(take.loopPeriods * take.rate / hz));
        EXPECT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    }
    // The call counts frames, not single values, so the length of mono is right for stereo too,
    // where the buffer holds twice as many floats.
    EXPECT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(mono.size())), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
}

/// The frequency of the strongest partial within 40 cents of expectedHz in x[from, to): the peak of
/// the Hann-windowed spectrum, found by golden-section search. A measure of its own, neither the
/// tool's phase slope nor the builder's period.
double spectralPeakHz(const std::vector<float>& x, std::size_t from, std::size_t to, double rate, double expectedHz)
{
    // The Fourier sum at one freely chosen frequency, so the search is not tied to a grid of bins.
    // Each call passes over the whole window once.
    auto magnitude = [&](double hz) {
        std::complex<double> sum = 0;
        const double n = static_cast<double>(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const double t = static_cast<double>(i - from);
            // The window falls to zero at both ends, which keeps other partials from leaking into
            // the range searched.
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / n);
            sum += window * static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * t / rate);
        }
        return std::abs(sum);
    };
    // With this ratio, about 0.618, one of the two inner points serves again after each narrowing,
    // so a step costs one new magnitude instead of two.
    const double golden = (std::sqrt(5.0) - 1) / 2;
    // For 110 Hz the range runs from about 107.5 to 112.6 Hz. The search presumes a single peak
    // inside it; given several, it may settle on any of them.
    double low = expectedHz * std::pow(2.0, -40 / 1200.0), high = expectedHz * std::pow(2.0, 40 / 1200.0);
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double fa = magnitude(a), fb = magnitude(b);
    // Stops at a relative width of 1e-7, under 0.0002 cents and far below the tolerances the tests
    // use.
    while (high - low > expectedHz * 1e-7) {
        if (fa < fb) {
            // The peak lies above a, so the range now starts there and b takes the role of a. The
            // order matters: a has to be saved in low before b overwrites it.
            low = a, a = b, fa = fb;
            b = low + golden * (high - low), fb = magnitude(b);
        } else {
            high = b, b = a, fb = fa;
            a = high - golden * (high - low), fa = magnitude(a);
        }
    }
    return 0.5 * (low + high);
}

/// A data folder whose program 0 plays set 01 with the main string alone, in equal temperament.
fs::path dataFolderForOneSet(const test::IsolatedSettings& settings)
{
    const fs::path data = test::configureDataFolder(settings);
    fs::create_directories(data / "Scale");
    // Twelve lines, one for each note of the octave, with no offset on any of them.
    test::writeFile(data / "Scale" / (std::string(qrv::kEqualTemperament) + ".txt"), "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    for (auto& program : bank.programs) {
        // With these at zero, other strings and effects stay out of the output and cannot shift
        // the peak that is measured.
        for (int index : {qrv::param::Drone, qrv::param::Sympathetic, qrv::param::FlangerOn, qrv::param::ReverberOn})
            program.values[index] = 0.0f;
        // The program finds its scale by this name, which has to equal the name of the file
        // written above without ".txt".
        qrv::setFieldText(program.scaleName, qrv::kEqualTemperament);
    }
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));
    return data;
}

// The quotes keep the shell from splitting a path at its spaces. The path itself must hold no
// single quote, which would end the quoting.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(RecordingsToSet, EveryKeyOfAFolderOfPluckedNotesPlaysInTune)
{
    // Plucked notes 2 to 9 cents off their keys, named in every form the tool reads (and one not
    // at all), at three rates, in 16-bit, 24-bit and float WAV, FLAC and AIFF, mono and stereo.
    const TestRecording recordingsToWrite[] = {
        {"E1.wav", 28.05, 44100},
        {"Sitar C#3.wav", 49.04, 44100},
        {"sitar_a2_take1.flac", 45 - 0.03, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"61.wav", 61 - 0.06, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"Db4.wav", 61.0, 44100},  // the same key again: left out
        {"untitled.wav", 66 - 0.08, 96000, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"oud Eb5.aiff", 75.07, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2},
        {"harp-bb5.wav", 82 + 0.02, 44100},
        {"C7.flac", 96 - 0.04, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    const test::IsolatedSettings settings;
    const test::TempDir recordings;
    for (const TestRecording& take : recordingsToWrite)
        writeRecording(recordings.path(), take);
    // The test's own measure, checked on the recordings themselves before it judges the set.
    for (double key : {28.05, 61.0, 96 - 0.04}) {
        const std::vector<float> note = test::pluckedNote(recordings::keyHz(key), 44100, 1.0);
        // Begins 2205 samples in, 50 ms at 44100, to pass over the attack. The 0.05 cents allowed
        // here are a twentieth of what the set itself is allowed below.
        EXPECT_NEAR(cents(spectralPeakHz(note, 2205, 44100, 44100, recordings::keyHz(key)), recordings::keyHz(key)), 0.0, 0.05);
    }
    const fs::path data = dataFolderForOneSet(settings);

    const test::ToolRun run = test::runTool(QRV_REC2SET_TOOL, quoted(recordings.path()) + " --set '01-Plucks' --out " + quoted(data));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // This name has no note in it, so the pitch decides: the take is played at 65.92, and the
    // nearest key is 66.
    EXPECT_NE(run.err.find("[  9/9] untitled.wav: F#4 (66) by its pitch"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Db4.wav: left out"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 sets checked, 0 faults"), std::string::npos) << run.out;

    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    constexpr int kRate = 44100;
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(512);
    plugin->setOfflineRendering(true);
    plugin->resume();
    constexpr int kNoteFrames = kRate / 2;
    double worst = 0;
    std::string table;
    // The recordings run from key 28 to key 96, so this goes an octave beyond them on either side,
    // where the outer zones have to be transposed furthest.
    for (int key = 16; key <= 108; ++key) {
        std::vector<float> left(kNoteFrames), right(kNoteFrames);
        float* outputs[] = {left.data(), right.data()};
        const host::MidiMessage on{0, {0x90, static_cast<std::uint8_t>(key), 100}, 3};
        // The note-off falls on the last frame, so the key is held for the whole stretch that is
        // measured.
        const host::MidiMessage release{kNoteFrames - 1, {0x80, static_cast<std::uint8_t>(key), 0}, 3};
        const host::MidiMessage both[] = {on, release};
        plugin->process(both, kNoteFrames, outputs);
        std::vector<float> silence(4096), other(4096);
        float* quiet[] = {silence.data(), other.data()};
        // Renders 4096 frames of release, about 93 ms, into buffers nobody reads, so that little
        // of this key runs into the next.
        plugin->process({}, 4096, quiet);
        const double target = recordings::keyHz(key);
        // Measures from frame 2205, 50 ms in, to frame 21986, which leaves out the attack and the
        // frames just before the release.
        const double off = cents(spectralPeakHz(left, kRate / 20, kNoteFrames - 64, kRate, target), target);
        worst = std::max(worst, std::abs(off));
        char line[32];
        std::snprintf(line, sizeof line, " %d:%+.2f", key, off);
        table += line;
        EXPECT_NEAR(off, 0.0, 1.0) << "key " << key;
    }
    std::printf("cents off each key:%s\nworst %.3f cents\n", table.c_str(), worst);
}

/// The zone of the file that plays key at velocity, as the players choose it (the last that answers).
const sampletools::Zone* zoneAt(const sampletools::SampleFile& file, int key, int velocity)
{
    // There is no early return, so a later match replaces an earlier one. The result points into
    // file.zones and holds as long as that vector is left alone; it is null when no zone answers.
    const sampletools::Zone* found = nullptr;
    for (const auto& zone : file.zones)
        if (zone.keyLow <= key && key <= zone.keyHigh && zone.velocityLow <= velocity && velocity <= zone.velocityHigh)
            found = &zone;
    return found;
}

// The level of the first 22050 samples, half a second at 44100. The divisor stays 22050 for
// shorter input too, which then reads lower. The small constant keeps silence at -300 dB instead
// of minus infinity.
double rmsDb(const std::vector<float>& x)
{
    double sum = 0;
    for (std::size_t i = 0; i < x.size() && i < 22050; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(sum / 22050 + 1e-30);
}

TEST(RecordingsToSet, LayersSplitKeysLoopsAndLevels)
{
    // Two keys in two dynamics, held notes; A2 pp recorded 8 dB below E2 pp, the ff layer 12 dB
    // above the pp; A2 ff with a loop of 20 periods in its smpl chunk.
    const test::TempDir folder;
    constexpr int kFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    writeRecording(folder.path(), {"oud_E2_pp.wav", 40, 44100, kFormat, 1, 1.5, 0.25, 0, 60.0});
    writeRecording(folder.path(), {"oud_A2_pp.wav", 45, 44100, kFormat, 1, 1.5, 0.1, 0, 60.0});
    writeRecording(folder.path(), {"oud_E2_ff.wav", 40, 44100, kFormat, 1, 1.5, 1.0, 0, 60.0});
    writeRecording(folder.path(), {"oud_A2_ff.wav", 45, 44100, kFormat, 1, 1.5, 1.0, 20, 60.0});
    for (const recordings::Level level : {recordings::Level::recorded, recordings::Level::balanced}) {
        recordings::Plan plan;
        std::string error;
        ASSERT_TRUE(recordings::planFolder(folder.path().string(), {recordings::MiddleC::c4, level}, nullptr, plan, error)) << error;
        EXPECT_EQ(plan.scheme, LayerScheme::dynamics);
        // On the scale of dynamics pp is 1 and ff is 6; the marks between them are unused and take
        // up no layer.
        EXPECT_EQ(plan.layers, (std::vector<int>{1, 6}));
        sampletools::SampleFile file;
        soundset::BuildReport report;
        ASSERT_TRUE(soundset::buildSampleFile(recordings::moveIntoRegions(plan), {}, file, report, error)) << error;
        ASSERT_EQ(file.zones.size(), 4u);
        // Keys split halfway between the roots, velocities in two bands, each zone its recording.
        struct Expect {
            int key, velocity, root;
            bool looped;
        };
        // Between roots 40 and 45 the lower zone ends at key 42 and the upper begins at 43;
        // velocities divide between 63 and 64. The outer zones reach to keys 0 and 127, so no key
        // is left silent.
        for (const Expect& e : {Expect{0, 1, 40, false}, Expect{42, 63, 40, false}, Expect{43, 1, 45, false},
                                Expect{127, 63, 45, false}, Expect{42, 64, 40, false}, Expect{43, 127, 45, true}}) {
            const sampletools::Zone* zone = zoneAt(file, e.key, e.velocity);
            ASSERT_NE(zone, nullptr) << e.key << "/" << e.velocity;
            EXPECT_EQ(zone->rootKey, e.root) << e.key << "/" << e.velocity;
            // A negative loopStart marks a zone without a loop.
            EXPECT_EQ(zone->loopStart >= 0, e.looped) << e.key << "/" << e.velocity;
        }
        const double e2pp = rmsDb(zoneAt(file, 40, 1)->samples), a2pp = rmsDb(zoneAt(file, 45, 1)->samples);
        const double e2ff = rmsDb(zoneAt(file, 40, 127)->samples);
        // Gains of 0.1 and 0.25 differ by 20 * log10(0.4), about -7.96 dB. Balancing has to remove
        // that difference between keys of one layer.
        EXPECT_NEAR(a2pp - e2pp, level == recordings::Level::recorded ? -8.0 : 0.0, 1.0);
        // 1.0 against 0.25 is 12.04 dB. It has to survive both settings, so balancing may even out
        // keys but not layers.
        EXPECT_NEAR(e2ff - e2pp, 12.0, 1.0) << "the layers keep their step";
        std::vector<std::string> faults;
        soundset::FileReport read;
        // The file is encoded and then read by the checker, so writer and reader are tested
        // against each other. The streamed faults.front() is evaluated only when the check fails,
        // so an empty list does no harm on success.
        EXPECT_TRUE(soundset::checkSampleFile(
            [&] {
                const std::vector<std::byte> bytes = sampletools::encodeSampleFile(file);
                return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
            }(),
            true, read, faults))
            << faults.front();
        EXPECT_EQ(read.loopedZones, 1);
    }
}

TEST(RecordingsToSet, WhatStopsASetIsSaidAndNothingIsWritten)
{
    struct Case {
        const char* what;
        std::vector<TestRecording> recordings;
        // Null where the row needs no such file.
        const char* junkName;   // a file of text with an audio file's name
        const char* message;
    };
    // The row that is too long uses 8000 Hz, so that its 65 s come to a modest 520000 frames, and
    // a very slow decay, so that the note sounds to the end.
    const Case cases[] = {
        {"no folder", {}, nullptr, "no such folder"},
        {"no recording", {}, "notes.txt", "holds no recording"},
        {"not audio", {{"C3.wav", 48}}, "D3.wav", "D3.wav: it cannot be read as audio"},
        {"mixed layer marks", {{"lute_C3_p.wav", 48}, {"lute_D3_v2.wav", 50}}, nullptr, "mix two ways of marking velocity layers"},
        {"a layer on some only", {{"lute_C3_p.wav", 48}, {"lute_D3.wav", 50}}, nullptr, "lute_D3.wav: its name marks no velocity layer"},
        {"too long for a zone", {{"C3.wav", 48, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 65.0, 1.0, 0, 1e4}}, nullptr, "longer than the 60 s"},
    };
    const test::IsolatedSettings settings;
    const fs::path data = test::configureDataFolder(settings);
    for (const Case& c : cases) {
        const test::TempDir scratch;
        const fs::path folder = scratch / "recordings";
        // In the "no folder" row the path is left absent; the other rows get the folder even when
        // they put no recording into it.
        if (std::string(c.what) != "no folder")
            fs::create_directories(folder);
        for (const TestRecording& take : c.recordings)
            writeRecording(folder, take);
        if (c.junkName)
            test::writeFile(folder / c.junkName, "not a sound\n");
        const test::ToolRun run = test::runTool(QRV_REC2SET_TOOL, quoted(folder) + " --set '07-Lute' --out " + quoted(data));
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << c.what;
        // The rows share one data folder, so whatever a failing run left behind would show here.
        EXPECT_TRUE(fs::is_empty(data)) << c.what;
    }
    // A file of noise has no key: its name gives none and it has no pitch.
    const test::TempDir scratch;
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    std::vector<float> noise(44100);
    for (float& v : noise)
        v = gauss(random);
    // Filled by position: frames, sample rate, channels, format, sections, seekable. The frame
    // count may be 0, as libsndfile works it out when writing.
    SF_INFO info{0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* file = sf_open((scratch / "rain.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, noise.data(), static_cast<sf_count_t>(noise.size()));
    sf_close(file);
    const test::ToolRun run = test::runTool(QRV_REC2SET_TOOL, quoted(scratch.path()) + " --set '07-Lute' --out " + quoted(data));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("rain.wav: no key: its name has none"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(data));
}

TEST(RecordingsToSet, OtherFoldersMakeTheSympatheticAndDroneStrings)
{
    const test::IsolatedSettings settings;
    const fs::path data = test::configureDataFolder(settings);
    const test::TempDir main, symp;
    writeRecording(main.path(), {"A2.wav", 45});
    writeRecording(main.path(), {"A3.wav", 57});
    writeRecording(symp.path(), {"D3.wav", 50});
    // Reads the zone count, a 32-bit integer at byte 200 of the file, hence the 204 bytes needed.
    // A missing or shorter file gives -1, which matches none of the counts expected below.
    auto zonesOf = [&](const char* file) {
        const std::string bytes = test::readFile(data / "03-Lute" / file).value_or("");
        std::int32_t count = -1;
        if (bytes.size() >= 204)
            std::memcpy(&count, bytes.data() + 200, 4);
        return count;
    };
    // The failing run comes first, while the data folder is still empty, so that the check below
    // can show it wrote nothing.
    const test::ToolRun missing = test::runTool(
        QRV_REC2SET_TOOL, quoted(main.path()) + " --symp " + quoted(symp / "none") + " --set 03-Lute --out " + quoted(data));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none: no such folder"), std::string::npos) << missing.err;
    EXPECT_TRUE(fs::is_empty(data));
    const test::ToolRun run =
        test::runTool(QRV_REC2SET_TOOL, quoted(main.path()) + " --symp " + quoted(symp.path()) + " --set 03-Lute --out " + quoted(data));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(zonesOf("MainS.QUORsnd"), 2);
    EXPECT_EQ(zonesOf("Symp.QUORsnd"), 1);
    // No folder was named for the drone. Its two zones match the count of the main folder, not the
    // single one of the sympathetic strings.
    EXPECT_EQ(zonesOf("Drone.QUORsnd"), 2);
}

TEST(RecordingsToSet, FoundLoopsHoldSustainedNotesAndLeaveDecayingOnesAlone)
{
    // A held note (its partials decaying over minutes) and a plucked one, neither with a loop of
    // its own, at 48 kHz.
    const test::TempDir folder;
    writeRecording(folder.path(), {"reed_D3.wav", 50.03, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 2.0, 1.0, 0, 300.0});
    writeRecording(folder.path(), {"lute_A3.wav", 57, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 2.0});
    recordings::PlanOptions options;
    options.findLoops = true;
    recordings::Plan plan;
    std::string error;
    ASSERT_TRUE(recordings::planFolder(folder.path().string(), options, nullptr, plan, error)) << error;
    ASSERT_EQ(plan.takes.size(), 2u);
    // The plan lists lute before reed, although reed was written first.
    const recordings::Take& lute = plan.takes[0];
    const recordings::Take& reed = plan.takes[1];
    EXPECT_FALSE(lute.recording.looped);
    // The reed's loop was found without a remark, so the single note belongs to the lute.
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_NE(plan.notes[0].find("lute_A3.wav: no loop, no seam is whole"), std::string::npos) << plan.notes[0];
    ASSERT_TRUE(reed.loopFound);
    EXPECT_GE(reed.seamCorrelation, recordings::kSeamCorrelation);
    // Loop positions count frames of the recording at 48000, so the loop has to be longer than one
    // second of a note that lasts two.
    EXPECT_GT(static_cast<double>(reed.recording.loopEnd - reed.recording.loopStart), 1.0 * 48000) << "the longest loop";

    sampletools::SampleFile file;
    soundset::BuildReport report;
    ASSERT_TRUE(soundset::buildSampleFile(recordings::moveIntoRegions(plan), {}, file, report, error)) << error;
    const sampletools::Zone* zone = zoneAt(file, 50, 100);
    ASSERT_NE(zone, nullptr);
    // ASSERT, because the index arithmetic below casts loopStart to an unsigned type.
    ASSERT_GE(zone->loopStart, 0);
    // Played on past its end, the loop keeps the note's level and pitch: three seconds of the
    // zone as the player reads it, the last against the first after the attack.
    std::vector<float> played;
    // loopEnd is the last sample played, hence the + 1 in the loop length. With a loop from 100 to
    // 199, i = 200 gives 100 + 100 % 100 = 100, the start again.
    for (std::size_t i = 0; played.size() < 3 * 44100; ++i)
        played.push_back(zone->samples[i <= static_cast<std::size_t>(zone->loopEnd)
                                           ? i
                                           : static_cast<std::size_t>(zone->loopStart) +
                                                 (i - zone->loopStart) % static_cast<std::size_t>(zone->loopEnd - zone->loopStart + 1)]);
    // Half a second from 0.5 s on, clear of the attack; the other stretch is the last half second
    // of the three. Both hold the 22050 samples that rmsDb() reads.
    const std::vector<float> early(played.begin() + 22050, played.begin() + 44100);
    const std::vector<float> late(played.end() - 22050, played.end());
    EXPECT_NEAR(rmsDb(late), rmsDb(early), 0.5);
    // The take was 3 cents sharp at 48000, yet the zone has to sound at key 50 itself when read at
    // 44100. Samples left at the old rate would be about 147 cents off.
    EXPECT_NEAR(cents(spectralPeakHz(played, 2 * 44100, 3 * 44100, 44100, recordings::keyHz(50)), recordings::keyHz(50)), 0.0, 0.1);
    std::vector<std::string> faults;
    soundset::FileReport read;
    const std::vector<std::byte> bytes = sampletools::encodeSampleFile(file);
    EXPECT_TRUE(soundset::checkSampleFile(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                    reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()),
                                          true, read, faults))
        << faults.front();
}

}  // namespace
