// The voice engine driven by MIDI: note start in each mono mode, the event walk, bend, controller
// 123, silence (on the engine alone); the host's event blocks as the plug-in object hands them on;
// and the pitch of rendered notes through the plug-in's entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "EngineFixture.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "dsp/NoteFrequencies.h"
#include "library/QUORsnd.h"
#include "host/VstHost.h"

namespace {

namespace param = qrv::param;
using engine::AdsrStage;

engine::MidiEvent midi(int frame, int status, int data1, int data2)
{
    return engine::midiMessage(frame, status, data1, data2);
}

/// The engine on its own at the fake host's rate, on the one-sine set, every parameter at its
/// default (as an Init program has them, with no pitch deviation).
class EngineTest : public ::testing::Test {
protected:
    test::EngineFixture fixture{48000.0f};

    engine::Engine& voices() { return fixture.engine; }

    /// Renders frames as one host block with these events; returns the left channel.
    std::vector<float> render(int frames, const std::vector<engine::MidiEvent>& events = {})
    {
        return fixture.renderBlock(frames, events).first;
    }
    void note(int key, int velocity, bool on) { render(16, {midi(0, on ? 0x90 : 0x80, key, velocity)}); }
    bool retriggeredBy(int key)
    {
        voices().noteOn(key, 100);
        return voices().mainEnvelope.stage() == AdsrStage::Attack;
    }
    void setMonoMode(float thirds) { fixture.set(param::MonoType, thirds); }
};

TEST_F(EngineTest, LegatoReturnsToTheHeldKeyWithoutANewAttack)
{
    setMonoMode(0.0f);
    note(60, 100, true);
    EXPECT_EQ(voices().mainVoice.note(), 60);
    EXPECT_FALSE(retriggeredBy(64));
    render(16);
    EXPECT_EQ(voices().mainVoice.note(), 64);
    note(64, 0, false);
    EXPECT_EQ(voices().mainVoice.note(), 60);
    EXPECT_NE(voices().mainEnvelope.stage(), AdsrStage::Release);
    note(60, 0, false);
    EXPECT_EQ(voices().mainEnvelope.stage(), AdsrStage::Release);
}

TEST_F(EngineTest, NotesHeldBackForASetStillLoadingPlayInTheirOrderOnceItArrives)
{
    setMonoMode(0.0f);
    voices().holdNotes();
    render(16, {midi(0, 0x90, 60, 100), midi(1, 0x90, 64, 90), midi(2, 0x80, 60, 0), midi(3, 0x80, 99, 0)});
    EXPECT_TRUE(voices().mainNotes.empty()) << "nothing plays while the set loads";
    EXPECT_TRUE(voices().mainEnvelope.idle());
    voices().playHeldNotes();
    EXPECT_FALSE(voices().holdingNotes());
    EXPECT_TRUE(voices().mainNotes.isHeld(64));
    EXPECT_FALSE(voices().mainNotes.isHeld(60));
    EXPECT_EQ(voices().mainEnvelope.stage(), AdsrStage::Attack);
    render(16);
    EXPECT_EQ(voices().mainVoice.note(), 64);

    // A change to another set forgets what was held back for the one before.
    voices().holdNotes();
    render(16, {midi(0, 0x90, 67, 100)});
    voices().holdNotes();
    voices().playHeldNotes();
    EXPECT_FALSE(voices().mainNotes.isHeld(67));
}

TEST(HeldNotes, KeepsNoteOffsThatEndAHeldNoteAndRoomForThem)
{
    engine::HeldNotes held;
    EXPECT_FALSE(held.add(60, 0, false)) << "ends no note of the queue";
    for (int k = 0; k < engine::HeldNotes::kCapacity; ++k)
        held.add(k % 128, 100, true);
    EXPECT_EQ(held.size(), engine::HeldNotes::kCapacity / 2) << "note-ons fill half the queue at most";
    for (int k = 0; k < engine::HeldNotes::kCapacity / 2; ++k)
        EXPECT_TRUE(held.add(k % 128, 0, false)) << k;
    EXPECT_FALSE(held.add(0, 0, false)) << "every note-on is ended already";
    EXPECT_EQ(held.size(), engine::HeldNotes::kCapacity);
    EXPECT_TRUE(held[0].on);
    EXPECT_FALSE(held[held.size() - 1].on);
    held.clear();
    EXPECT_EQ(held.size(), 0);
    EXPECT_FALSE(held.add(5, 0, false));
}

TEST_F(EngineTest, MonoModesDecideWhichOverlappingNotesRetrigger)
{
    const struct {
        const char* mode;
        float thirds;
        bool retriggers[4];
    } cases[] = {
        {"LEGATO", 0.0f, {true, false, false, false}},
        {"ALTERNE", 0.33333334f, {true, false, true, false}},
        {"RETRIGGER", 0.6666667f, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        setMonoMode(c.thirds);
        voices().resetVoices();
        render(64);
        const int keys[] = {60, 62, 64, 65};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(retriggeredBy(keys[i]), c.retriggers[i]) << c.mode << " note " << i;
            render(8);
        }
    }
}

TEST_F(EngineTest, RetriggerRestartsTheSampleOnlyForAnotherKey)
{
    setMonoMode(0.6666667f);
    note(60, 100, true);
    note(64, 100, true);
    render(2000);
    note(64, 0, false);  // back to 60: another key, restarted after the dip
    render(600);
    EXPECT_EQ(voices().mainVoice.note(), 60);
    EXPECT_LT(voices().mainVoice.position(), 700.0);
}

TEST_F(EngineTest, EventsAtFramesZeroAndOneComeBeforeTheFirstSample)
{
    const struct {
        int delta;
        int frames;
        bool sounding;
    } cases[] = {{0, 1, true}, {1, 1, true}, {2, 1, false}, {2, 2, true}, {-7, 4, true}};
    for (const auto& c : cases) {
        voices().resetVoices();
        render(c.frames, {midi(c.delta, 0x90, 69, 100)});
        EXPECT_EQ(voices().mainNotes.isHeld(69), c.sounding) << "delta " << c.delta << " in " << c.frames;
    }
}

TEST_F(EngineTest, VelocityZeroIsANoteOff)
{
    note(60, 100, true);
    note(60, 0, true);
    EXPECT_EQ(voices().mainEnvelope.stage(), AdsrStage::Release);
    EXPECT_TRUE(voices().mainNotes.empty());
}

TEST_F(EngineTest, BendMovesTheMainVoiceByItsFourteenBitShareOfTheRange)
{
    note(60, 100, true);
    const float unbent = voices().mainVoice.frequency();
    const auto cents = [&] { return 1200.0 * std::log2(voices().mainVoice.frequency() / unbent); };
    const struct {
        float pitchBend;  // the parameter: ±(trunc(12·v) + 1) semitones
        int lsb, msb;
        double cents;
    } cases[] = {
        {1.0f, 127, 127, 1300.0}, {1.0f, 0, 0, -1300.0}, {0.0f, 127, 127, 100.0}, {0.5f, 0, 0, -700.0},
        {0.1f, 0, 64, 0.0},       // the centre 64 00 is exactly no bend
        {0.1f, 0, 32, -100.0},    // 32 00 = 4096: half of ±2 semitones down
        {0.1f, 0, 48, -50.0},     // a quarter tone down
        {0.1f, 1, 64, 200.0 / 8191},  // one 14-bit step: the low byte counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "PitchBend " << c.pitchBend << ", " << c.msb << " " << c.lsb);
        fixture.set(param::PitchBend, c.pitchBend);
        render(16, {midi(0, 0xE0, c.lsb, c.msb)});
        EXPECT_NEAR(cents(), c.cents, 0.01);
    }
    render(16, {midi(0, 0xE0, 0, 64)});
    EXPECT_EQ(voices().mainVoice.frequency(), unbent);
}

TEST_F(EngineTest, RegisteredParameterZeroSetsTheBendRangeUnlessItsControllersAreLearned)
{
    note(60, 100, true);
    const float unbent = voices().mainVoice.frequency();
    const auto cents = [&] { return 1200.0 * std::log2(voices().mainVoice.frequency() / unbent); };
    const auto rpn = [](int parameterMsb, int parameterLsb, int semitones, int centsValue) {
        return std::vector<engine::MidiEvent>{midi(0, 0xB0, 101, parameterMsb), midi(0, 0xB0, 100, parameterLsb),
                                              midi(0, 0xB0, 6, semitones), midi(0, 0xB0, 38, centsValue)};
    };
    fixture.set(param::PitchBend, 1.0f);  // ±13
    render(16, {midi(0, 0xE0, 127, 127)});
    EXPECT_NEAR(cents(), 1300.0, 0.01);

    // A sounding bend follows the new range at once; cents are the low byte.
    render(16, rpn(0, 0, 2, 50));
    EXPECT_NEAR(cents(), 250.0, 0.01);
    EXPECT_FLOAT_EQ(voices().bendRange(), 2.5f);
    // Another registered or a non-registered parameter's data entry is not the range.
    render(16, rpn(0, 1, 7, 0));
    auto nrpn = rpn(0, 0, 9, 0);
    nrpn.insert(nrpn.begin() + 2, {midi(0, 0xB0, 99, 1), midi(0, 0xB0, 98, 2)});
    render(16, nrpn);
    EXPECT_NEAR(cents(), 250.0, 0.01);
    // A program change that keeps the parameter's range keeps the file's; one that changes it
    // hands the range back to the parameter.
    fixture.set(param::PitchBend, 1.0f);
    EXPECT_FLOAT_EQ(voices().bendRange(), 2.5f);
    fixture.set(param::PitchBend, 0.1f);
    EXPECT_FLOAT_EQ(voices().bendRange(), 2.0f);
    EXPECT_NEAR(cents(), 200.0, 0.01);

    // Reset all controllers centres the bend and clears the selection.
    render(16, {midi(0, 0xB0, 121, 0)});
    EXPECT_EQ(voices().mainVoice.frequency(), unbent);

    // Controllers bound by MIDI learn move their parameters, not the range.
    fixture.learned = {101, 100};
    render(16, rpn(0, 0, 5, 0));
    EXPECT_FLOAT_EQ(voices().bendRange(), 2.0f) << "a learned selection selects nothing";
    fixture.learned = {6};
    render(16, rpn(0, 0, 12, 25));
    EXPECT_FLOAT_EQ(voices().bendRange(), 0.25f) << "the unbound low byte alone: 0 semitones 25 cents";
}

TEST_F(EngineTest, ControllerOneTwentyThreeCutsEverythingAtOnce)
{
    note(60, 127, true);
    auto sounding = render(256);
    EXPECT_GT(*std::max_element(sounding.begin(), sounding.end()), 0.01f);
    auto cut = render(256, {midi(0, 0xB0, 123, 0)});
    for (float sample : cut)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_TRUE(voices().isSilent());
    EXPECT_TRUE(voices().mainNotes.empty());
}

TEST_F(EngineTest, AnIdleInstrumentDoesNoVoiceWork)
{
    note(69, 100, true);
    note(69, 0, false);
    render(44100 * 4);  // the release runs out
    EXPECT_TRUE(voices().mainEnvelope.idle());
    EXPECT_TRUE(voices().isSilent());
    const double position = voices().mainVoice.position();
    const auto quiet = render(4096);
    for (float sample : quiet)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(voices().mainVoice.position(), position);
}

// --- the host's event blocks, as the plug-in object turns them into the engine's ---

vst::VstMidiEvent vstMidi(int frame, int status, int data1, int data2)
{
    return test::midiEvent(frame, status, data1, data2);
}

class PluginEventsTest : public ::testing::Test {
protected:
    test::SineSynth rig;  // on an Init program: the defaults, no pitch deviation
    qrv::VstSynth* synth = rig.synth.get();
};

TEST_F(PluginEventsTest, TheHostsEventsKeepTheirOrderWhateverTheirKind)
{
    // A SysEx event and a missing one in the host's block play nothing but keep their places: a note
    // behind an event not due yet waits for that event's frame.
    const auto onset = [this](std::vector<vst::VstEvent*> list) {
        test::EventBlock block;
        for (vst::VstEvent* event : list)
            block.addForeign(event);
        const std::vector<float> left = test::renderWith(*synth, 256, block).left;
        test::renderWith(*synth, 16, {vstMidi(0, 0xB0, 123, 0)});  // all notes off for the next run
        std::size_t first = 0;
        while (first < left.size() && left[first] == 0.0f)
            ++first;
        return first;
    };
    vst::VstMidiSysexEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.deltaFrames = 100;
    vst::VstMidiEvent note = vstMidi(10, 0x90, 69, 100);
    const auto event = [](auto& e) { return reinterpret_cast<vst::VstEvent*>(&e); };
    EXPECT_LT(onset({event(note)}), 20u);
    EXPECT_GE(onset({event(sysex), static_cast<vst::VstEvent*>(nullptr), event(note)}), 99u);
    EXPECT_LT(onset({static_cast<vst::VstEvent*>(nullptr), event(note)}), 20u) << "a missing event counts as due at once";
}

TEST_F(PluginEventsTest, SysExBetweenNotesHidesNothing)
{
    const std::uint8_t dump[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};  // a message of another standard
    vst::VstMidiSysexEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.deltaFrames = 2;
    sysex.dumpBytes = sizeof dump;
    sysex.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(dump));
    test::EventBlock block;
    block.add(vstMidi(1, 0x90, 60, 100));
    block.addForeign(reinterpret_cast<vst::VstEvent*>(&sysex));
    block.add(vstMidi(3, 0x90, 64, 100));
    test::renderWith(*synth, 32, block);
    EXPECT_TRUE(synth->voices().mainNotes.isHeld(64));
}

// --- through the entry point ---

/// Strength of frequency f in the signal (Goertzel, Hann window).
double power(const std::vector<float>& x, double f, double rate)
{
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        const double s = x[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

/// The frequency near expected, in a ±20-cent window, where the spectrum peaks.
double measuredFrequency(const std::vector<float>& x, double expected, double rate)
{
    double best = expected, bestPower = -1.0;
    for (double cents = -20.0; cents <= 20.0; cents += 0.05) {
        const double f = expected * std::pow(2.0, cents / 1200.0);
        const double p = power(x, f, rate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

/// Renders each key as a held note and returns its pitch error in cents against expected(key).
template <typename Expected>
void expectPitches(host::Plugin& plugin, std::initializer_list<int> keys, Expected expected)
{
    constexpr double kRate = 44100.0;
    const int frames = 22050;
    std::vector<float> left(frames), right(frames);
    float* outputs[] = {left.data(), right.data()};
    for (int key : keys) {
        const host::MidiMessage on{0, {0x90, static_cast<std::uint8_t>(key), 110}, 3};
        const host::MidiMessage off{0, {0x80, static_cast<std::uint8_t>(key), 0}, 3};
        plugin.process({&on, 1}, frames, outputs);  // the attack and the smoother settle
        plugin.process({}, frames, outputs);
        const double want = expected(key);
        const double measured = measuredFrequency(left, want, kRate);
        EXPECT_NEAR(1200.0 * std::log2(measured / want), 0.0, 1.0) << "key " << key;
        plugin.process({&off, 1}, frames, outputs);
        for (int i = 0; i < 8; ++i)
            plugin.process({}, frames, outputs);
    }
}

std::unique_ptr<host::Plugin> loadOnSine(const test::IsolatedSettings& settings)
{
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sine", 441.0f, 69);
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
        plugin->setSampleRate(44100.0);
        plugin->setBlockSize(512);
        plugin->setProgram(111);
        // The main string alone: no drone, no sympathetic strings, no effects to smear the pitch.
        for (int index : {qrv::param::Drone, qrv::param::Sympathetic, qrv::param::FlangerOn, qrv::param::ReverberOn})
            plugin->setParameter(index, 0.0f);
    }
    return plugin;
}

TEST(EnginePitch, TransposeAndFineTuneMoveThePitch)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    auto plugin = loadOnSine(settings);
    ASSERT_TRUE(plugin);
    const struct {
        float pitchTune, fineTune;
        int semitones;
        double factor;
    } cases[] = {{0.75f, 1.0f, 6, 1.0 + 1.0 / dsp::kTuningUnit}, {0.25f, 0.0f, -6, 1.0 - 1.0 / dsp::kTuningUnit}};
    plugin->resume();
    for (const auto& c : cases) {
        plugin->setParameter(5, c.pitchTune);
        plugin->setParameter(4, c.fineTune);
        expectPitches(*plugin, {57, 69, 81}, [&](int key) {
            return 441.0 * std::pow(2.0, (key - 69 + c.semitones) / 12.0) * c.factor;
        });
    }
}

TEST(EnginePitch, AScaleRetunesItsDegreesFromTheRoot)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    const auto data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f, 69);
    // Degree 1 a quarter tone sharp; a default bank whose program 0 plays it from D.
    std::filesystem::create_directories(data / "Scale");
    test::writeFile(data / "Scale" / "90-Quarter Sharp Second.txt", "0\n50\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    qrv::setFieldText(bank.programs[0].scaleName, "90-Quarter Sharp Second");
    bank.programs[0].values[qrv::param::MicroTuningRoot] = 2.0f;
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));

    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(44100.0);
    plugin->setBlockSize(512);
    plugin->setProgram(0);
    for (int index : {qrv::param::Drone, qrv::param::Sympathetic, qrv::param::FlangerOn, qrv::param::ReverberOn})
        plugin->setParameter(index, 0.0f);
    plugin->resume();
    const double quarterTone = 1.0 + 0.5 / dsp::kTuningUnit;
    expectPitches(*plugin, {62, 63, 74, 75, 64}, [&](int key) {
        const double equal = 441.0 * std::pow(2.0, (key - 69) / 12.0);
        return key % 12 == 3 ? equal * quarterTone : equal;  // D sharp: degree 1 above the root D
    });
    EXPECT_TRUE(messages.messages().empty());
}

TEST(EnginePitch, RenderedNotesSoundAtTheirKeysFrequency)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    auto plugin = loadOnSine(settings);
    ASSERT_TRUE(plugin);
    plugin->resume();
    expectPitches(*plugin, {33, 45, 57, 64, 69, 76, 81, 88, 93},
                  [](int key) { return 441.0 * std::pow(2.0, (key - 69) / 12.0); });
}

// Each instrument keeps its own rate: a second one opened at another rate (a host's scanner,
// another track) and closed again leaves the first one's notes where they were.
TEST(EnginePitch, AnotherInstanceAtAnotherRateLeavesThePitchAlone)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    auto plugin = loadOnSine(settings);
    ASSERT_TRUE(plugin);
    plugin->resume();
    const auto equal = [](int key) { return 441.0 * std::pow(2.0, (key - 69) / 12.0); };
    {
        std::string error;
        auto other = host::Plugin::load(QRV_PLUGIN_PATH, error);
        ASSERT_TRUE(other) << error;
        other->setSampleRate(96000.0);
        std::vector<float> left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        const host::MidiMessage on{0, {0x90, 69, 100}, 3};
        other->process({&on, 1}, 512, outputs);
        expectPitches(*plugin, {69, 57}, equal);
    }
    expectPitches(*plugin, {69, 81}, equal);
}

// Below 31.4 kHz the note-start smoother's 10 kHz cutoff asks for a coefficient above 2. A burst of
// notes, each cut by all-notes-off before its smoother settles, must still leave the output bounded.
TEST(EngineStability, NoteBurstsWithAllNotesOffStayBoundedAtLowRates)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sine", 441.0f, 69);
    for (double rate : {8000.0, 22050.0, 24000.0, 30000.0, 32000.0}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin) << error;
        plugin->setSampleRate(rate);
        plugin->setBlockSize(64);
        plugin->setProgram(0);
        plugin->setParameter(qrv::param::Drone, 1.0f);
        plugin->resume();
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        float peak = 0.0f;
        for (int block = 0; block < 400; ++block) {
            const host::MidiMessage burst[] = {
                {0, {0x90, static_cast<std::uint8_t>(40 + block % 30), static_cast<std::uint8_t>(1 + block * 37 % 127)}, 3},
                {3, {0xB0, 123, 0}, 3}};
            plugin->process(burst, 64, outputs);
            for (float x : left) {
                ASSERT_TRUE(std::isfinite(x)) << "block " << block;
                peak = std::max(peak, std::fabs(x));
            }
        }
        EXPECT_LT(peak, 1.0f);
    }
}

// The same bursts on an instrument at 48 kHz with one-frame blocks, retuned to 44.1 kHz after a
// suspend, while another instrument in the process was opened at 22050 Hz: its rate is its own.
TEST(EngineStability, AnotherInstanceAtALowRateLeavesThisOneStable)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sine", 441.0f, 69);
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(48000.0);
    plugin->setBlockSize(1);
    plugin->setProgram(0);
    plugin->setParameter(qrv::param::Drone, 1.0f);
    plugin->resume();
    float left = 0.0f, right = 0.0f;
    float* outputs[] = {&left, &right};
    plugin->process({}, 1, outputs);
    plugin->suspend();
    plugin->setSampleRate(44100.0);
    plugin->resume();
    plugin->process({}, 1, outputs);

    auto other = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(other) << error;
    other->setSampleRate(22050.0);
    std::vector<float> otherLeft(64), otherRight(64);
    float* otherOutputs[] = {otherLeft.data(), otherRight.data()};
    other->process({}, 64, otherOutputs);

    for (int block = 0; block < 2000; ++block) {
        std::vector<host::MidiMessage> events;
        if (block % 4 == 0)
            events.push_back({0, {0x90, static_cast<std::uint8_t>(40 + block / 4 % 30),
                                  static_cast<std::uint8_t>(1 + block * 37 % 127)}, 3});
        if (block % 4 == 2)
            events.push_back({0, {0xB0, 123, 0}, 3});
        plugin->process(events, 1, outputs);
        ASSERT_TRUE(std::isfinite(left)) << "block " << block;
        ASSERT_LT(std::fabs(left), 1.0f) << "block " << block;
    }
}

}  // namespace
