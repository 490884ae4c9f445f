// The plug-in object: what the host creates, talks to, and what owns everything else.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "engine/Engine.h"
#include "library/DataFolder.h"
#include "library/QUORsnd.h"
#include "library/SoundSetCache.h"
#include "library/SoundSets.h"
#include "platform/os/MessageBox.h"
#include "platform/vst/AudioEffectX.h"
#include "plugin/AudioThread.h"
#include "plugin/Bank.h"
#include "plugin/BankStore.h"
#include "plugin/HostEvents.h"
#include "plugin/LiveParameters.h"
#include "plugin/MidiLearn.h"
#include "plugin/ProgramScaleName.h"
#include "tuning/MicroTuning.h"
#include "tuning/ScaleLibrary.h"

namespace qrv {

inline constexpr const char* kEffectName = "Ombrelin-QRV";
inline constexpr const char* kVendorName = "ombrelin.example";
inline constexpr vst::int32 kUniqueId = vst::fourCC('k', 'Q', 'R', 'V');
inline constexpr vst::int32 kVendorVersion = 1;

/// The three sample files of one sound set, as the players read them.
struct SoundSetFiles {
    library::QUORsnd main;         // the played string
    library::QUORsnd sympathetic;  // the sympathetic strings
    library::QUORsnd drone;        // the drone string

    /// The bytes the three files hold, their zone tables included.
    std::size_t bytes() const;
    /// Any of the three failed to load: the instrument is silent while it plays this set.
    bool loadFailed() const { return main.loadFailed() || sympathetic.loadFailed() || drone.loadFailed(); }
};

using SoundSetStore = library::SoundSetCache<SoundSetFiles>;
using SoundSetUser = SoundSetStore::User;

class VstSynth : public vst::AudioEffectX, private engine::EngineHost, private ParameterWriter {
public:
    explicit VstSynth(vst::HostCallback host);
    ~VstSynth() override;

    // Host interface.
    /// Every host call, with this instance's messages kept for its window (messages()).
    vst::intptr dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) override;
    void suspend() override;
    void resume() override;
    /// Renders frames into both outputs. Whatever keeps it from rendering (the engine still being
    /// built, a missing output) writes silence into every output it has; a negative count names
    /// no frame, and nothing is written. Every call ends the events handed over before it.
    void processReplacing(float** inputs, float** outputs, vst::int32 frames) override;
    /// Not offered to hosts: silence, and the events handed over are dropped.
    void processDoubleReplacing(double** inputs, double** outputs, vst::int32 frames) override;
    void processAccumulating(float** inputs, float** outputs, vst::int32 frames) override;
    /// Keeps the host's batch for the next process call, beside those handed over before it.
    vst::int32 processEvents(vst::VstEvents* events) override;

    void setParameter(vst::int32 index, float value) override;
    float getParameter(vst::int32 index) override;
    void getParameterLabel(vst::int32 index, char* label) override;
    void getParameterDisplay(vst::int32 index, char* text) override;
    void getParameterName(vst::int32 index, char* text) override;
    /// False for the codes a host's automation, kept within 0 … 1, cannot hold (hostCanAutomate).
    bool canParameterBeAutomated(vst::int32 index) override;

    void setProgram(vst::int32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) override;
    vst::int32 getChunk(void** data, bool isPreset) override;
    vst::int32 setChunk(void* data, vst::int32 byteSize, bool isPreset) override;

    bool getOutputProperties(vst::int32 index, vst::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::int32 getVendorVersion() override { return kVendorVersion; }
    vst::intptr vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt) override;
    vst::int32 canDo(char* text) override;
    vst::int32 getNumMidiInputChannels() override { return 1; }
    vst::int32 getNumMidiOutputChannels() override { return 0; }

    // Programs and banks.
    void loadDefaultBank();
    void applyProgram();

    // Sound sets.
    void scanSoundSets();
    /// Plays the set with this code from now on, unless it is the set asked for last (and its files
    /// did not fail) or no folder holds it; every sounding note ends. On the audio thread a set in memory takes over at once,
    /// at the frame of the event that asked; one still loading takes over once it is there, and
    /// the notes played meanwhile wait for it (in an offline render the thread waits for it). From
    /// any other thread the call returns once the set is in memory, for the next block.
    void loadSoundSet(int code);

    // What the rest of the instrument (and its tests) read.
    const BankImage& bank() const { return bankStore.image(); }
    /// The bank as stored, to be written around the parameter handling, as a damaged chunk or
    /// default bank, or another thread, would leave it: for tests and tools. The audio thread's
    /// rules for the bank (plugin/Bank.h) hold for whoever writes it.
    BankImage& storedBank() { return bankStore.image(); }
    float liveValue(int index) const { return liveParameters[index]; }
    float currentOutputGain() const { return outputGain; }
    double currentStoredRate() const { return storedRate; }
    bool isEngineBuilding() const { return engineBuilding; }
    const library::SoundSetList& soundSets() const { return soundSetList; }
    /// The data folder this instance found as it started; it keeps it while it lives.
    const library::DataFolder& dataFolder() const { return folder; }
    engine::Engine& voices() { return *voiceEngine; }
    const tuning::MicroTuning& scales() const { return *tuning; }
    /// The scale files listed when the engine was built, as the editor's scale menu shows them.
    const tuning::ScaleLibrary& scaleLibrary() const { return *scaleFiles; }
    /// The editor's scale choice: the current program takes the scale at that list position.
    void selectScale(int index) { tuning->selectScale(index); }

    // The editor's commands, which plugin/join passes on; a host reaches none of them (its
    // setParameter knows the 57 parameters alone). Never on the audio thread: they ask, tell or load.
    /// Writes the bank into the data folder's default bank file, telling the user when it cannot.
    void saveDefaultBank();
    /// Replaces every program with the factory bank's, once the user agrees.
    void loadFactoryBank();
    /// Saves the learned controllers and the global values into the settings.
    void saveLearnedControllers() { midiLearn.saveSettings(); }
    /// Forgets every learned controller, once the user agrees.
    void forgetLearnedControllers();
    /// MIDI learn: parameter index (0 ... 56) binds the next controller moved; any other index
    /// does nothing.
    void learnController(int index) { midiLearn.arm(index); }
    /// Parameter index forgets its learned controller.
    void forgetController(int index) { midiLearn.forget(index); }
    /// The sound-set menu's choice: the set at that position of soundSets() is loaded and becomes
    /// the program's (parameter SoundSet); a position that lists none does nothing.
    void chooseSoundSet(int position);
    int currentSoundSet() const { return askedSet().code; }
    /// The sample files of the set asked for last, once it is loaded (this waits for it); the
    /// players take them at the next block. For tests and tools, while no other load runs.
    const SoundSetFiles& newestSampleFiles();
    /// This instance's view of the process's sets in memory, the sets read from files for it since
    /// construction (not those another instance had read), and a wait for its background fill.
    const SoundSetUser& soundSetMemory() const { return soundSetCache; }
    std::uint64_t soundSetLoads() const { return soundSetCache.loads(); }
    /// How often the players took another set's files.
    std::uint64_t soundSetSwitches() const { return setSwitches.load(std::memory_order_relaxed); }
    void waitForSoundSets() { soundSetCache.waitUntilIdle(); }

    /// What this instance told the user from its construction, its host calls and its loading
    /// thread, kept until its window shows it (questions are asked by the window that raised them).
    os::MessageQueue& messages() { return messages_; }

private:
    // What the voice engine asks of the plug-in.
    void selectProgram(int program) override { setProgram(program); }
    bool controlChange(int controller, int value) override { return midiLearn.controlChange(controller, value); }
    // Where MIDI learn's routed and restored values go.
    void writeParameter(int index, float value) override { setParameter(index, value); }
    engine::Transport transport() override;

    void buildEngine();
    /// What a write of parameter index does once its value is stored (ParameterEffects.cpp): the
    /// plug-in's own effects, then the engine's.
    void followParameter(int index, float value);
    /// Has the engine follow a parameter's new value: at once on the audio thread, otherwise at
    /// the start of the next block, so that only the audio thread ever writes the engine's objects.
    void recalculate(int index);
    void applyPendingRecalculations();
    ProgramRecord& currentProgram() { return bankStore.image().programs[curProgram_.load()]; }
    /// Loads the files of a set (on the loading thread); with report false quietly.
    library::SetLoad readSoundSetFiles(SoundSetFiles& files, int code, bool report);
    /// What tells the files a code names now from any others (on the loading thread).
    library::SetIdentity soundSetIdentity(int code) const;
    /// The sets the bank's programs play, the current program's first, for the background fill.
    void fillSoundSetMemory();
    /// Audio thread: has the players follow the set asked for last. A set still loading is waited
    /// for only in an offline render, or always (the first block); one whose files failed plays
    /// silence until the next request.
    enum class SetWait { whenOffline, always };
    void followSoundSet(SetWait wait);
    void playFrom(const SoundSetFiles& files, bool endNotes);
    bool renderingOffline();
    void applyScale();

    // First made and last gone: every other part, the loading thread included, may post here.
    os::MessageQueue messages_;
    // The bank and the bytes it travels in; the live values, MIDI learn and the scale-name field
    // work on its image.
    BankStore bankStore;
    LiveParameters liveParameters{bankStore.image(), curProgram_};
    MidiLearn midiLearn{bankStore.image(), liveParameters, *this};
    // The host's event batches of the next block; a suspend leaves them to be dropped by the audio
    // thread, since the host need not keep them past it.
    HostEventQueue hostEvents;
    std::atomic<bool> hostEventsExpired{false};
    /// The audio thread's side of that drop, at the start of each call that takes events.
    void dropExpiredEvents();
    bool engineBuilding = false;
    std::atomic<float> outputGain{0.5f};
    // Set while setProgram re-applies a program; taken with an atomic exchange so that a second
    // program change, from the audio thread or the editor, is turned away rather than interleaved.
    std::atomic<bool> programChanging{false};
    double storedRate = 44100.0;
    // One bit a parameter whose engine values another thread's change left for the audio thread.
    std::atomic<std::uint64_t> pendingRecalculations{0};
    static_assert(kNumParameters <= 64);
    // Found by the engine build and not changed after it, so any thread (the loading one, the audio
    // one) reads it without a lock.
    library::DataFolder folder;
    library::SoundSetList soundSetList;
    // The set last asked for (-1 before the first) and the ticket of its request, in one word so
    // that every thread reads the two together.
    using SetTicket = SoundSetStore::Ticket;
    struct SetChoice {
        int code = -1;
        SetTicket ticket = 0;
    };
    static constexpr std::uint64_t packChoice(int code, SetTicket ticket)
    {
        return ticket << 8 | static_cast<std::uint8_t>(code);
    }
    static_assert(SoundSetStore::kCodes < 0xff);
    static constexpr SetChoice decodeChoice(std::uint64_t word)
    {
        return {(word & 0xff) == 0xff ? -1 : static_cast<int>(word & 0xff), word >> 8};
    }
    SetChoice askedSet() const { return decodeChoice(setChoice.load()); }
    std::atomic<std::uint64_t> setChoice{packChoice(-1, 0)};
    AudioThreadMark audioThread;
    bool constructed = false;  // construction over: from now on loads off the audio thread wait
    // The audio thread's: the choice the players follow (the set they play or wait for), whether
    // they wait, the first block.
    std::uint64_t followedChoice = packChoice(-1, 0);
    bool awaitingSet = false;
    bool firstBlock = true;
    std::atomic<std::uint64_t> setSwitches{0};
    // The players' files until a set is loaded: the silent fallback zones.
    SoundSetFiles noFiles;

    // The scale library and the tuning table choosing from it; built by the engine build.
    ProgramScaleName programScale{bankStore.image(), curProgram_, &bankStore.names()};
    std::optional<tuning::ScaleLibrary> scaleFiles;
    std::optional<tuning::MicroTuning> tuning;
    // The process's loaded sets, as this instance uses them; the loading thread is done with this
    // instance before anything it uses goes.
    SoundSetUser soundSetCache{
        SoundSetStore::shared(),
        [this](SoundSetFiles& files, int code, bool report) { return readSoundSetFiles(files, code, report); },
        [this](int code) { return soundSetIdentity(code); },
        [](const char* text, const char* title) { os::showMessage(text, title); }};
    // Built by the engine build, once the sample rate is known; it plays from soundSetCache.
    std::optional<engine::Engine> voiceEngine;
};

}  // namespace qrv
