// A small VST 2.4 host: loads a plug-in library the way a DAW does, answers its host calls and
// drives it through the typed calls below.
//
// One Plugin object owns one loaded library and the one effect it made. The host callback answers
// like a plain DAW and keeps a record of what the plug-in asked (calls per opcode, automation),
// so tests can check the plug-in's side of the conversation too.
// Not for concurrent use from several threads, except that the plug-in may call the host callback
// from any thread it likes.
//
// The callback's answers: version 2400; the sample rate and block size last set (44100 and 512 before
// that); a time info it owns (tempo 120, 4/4, playing when set so) or 0 when told to have none; 1 for
// wantMidi, updateDisplay, beginEdit, endEdit, ioChanged, sizeWindow (whose size is kept for the
// window that shows the editor, see takeWindowSizeRequest); canDo 1 for sendVstEvents,
// sendVstMidiEvent, sendVstTimeInfo and sizeWindow; "Ombrelin test host" as vendor and product,
// vendor version 1, English; process level 2 (realtime) from inside process, or 4 (offline) when told
// it renders offline, else 1 (user).
// Automation, with the begins and ends of edits in their order, is recorded. Anything else is answered 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vst/VstAbi.h"

namespace host {

using vst::int32;
using vst::intptr;

/// One short MIDI message at a frame of the next processed block, or a SysEx message (sysex not
/// empty: its bytes, F0 to F7, which the caller keeps until process returns; bytes and size unused).
struct MidiMessage {
    int frame = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
    int size = 3;  // 1 to 3 bytes used
    std::span<const std::uint8_t> sysex = {};
};

/// Text a plug-in wrote into a host buffer, and how far into the buffer it wrote.
struct Text {
    std::string text;         // up to the first zero
    std::size_t written = 0;  // bytes touched, counting the terminating zero
};

struct Pin {
    std::string label;
    int32 flags = 0;
};

/// What a plug-in tells about itself, read from its AEffect and through its dispatcher.
struct Properties {
    std::string name;
    std::size_t nameBytes = 0;  // bytes effGetEffectName wrote, with the zero; more than 33 is too long
    std::string vendor;
    std::string product;
    intptr vendorVersion = 0;
    intptr vstVersion = 0;
    intptr category = 0;
    int32 flags = 0;
    int32 uniqueID = 0;
    int32 version = 0;
    int32 numPrograms = 0;
    int32 numParams = 0;
    int32 numInputs = 0;
    int32 numOutputs = 0;
    int32 initialDelay = 0;
    intptr midiInputChannels = 0;
    intptr midiOutputChannels = 0;
    std::vector<Pin> inputPins;   // effGetInputProperties for indices 0, 1, ... until it answers 0
    std::vector<Pin> outputPins;  // the same with effGetOutputProperties
};

/// One call of audioMasterAutomate.
struct Automation {
    int32 index = 0;
    float value = 0.0f;
};

/// One report of an edit: audioMasterBeginEdit, audioMasterAutomate (with its value) or
/// audioMasterEndEdit, in the order the plug-in sent them.
struct EditReport {
    enum class Kind { begin, automate, end };
    Kind kind = Kind::automate;
    int32 index = 0;
    float value = 0.0f;  // automate only
};

/// "begin 29", "automate 29 0.5" or "end 29".
std::string describe(const EditReport& report);

class Plugin {
public:
    /// Opens the library, makes its effect and opens it (effOpen). On failure returns nullptr and
    /// puts the reason into error.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string& error);

    Plugin(Plugin&& other) noexcept;
    Plugin& operator=(Plugin&& other) noexcept;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    /// Suspends the effect if it runs, closes it (effClose) and unloads the library.
    ~Plugin();

    vst::AEffect* effect() const;
    const std::string& path() const;

    intptr dispatch(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f);

    /// Calls a text-returning opcode with a zeroed 256-byte buffer; finds how far the plug-in wrote.
    Text queryText(int32 opcode, int32 index = 0, intptr value = 0);

    // --- properties ---
    Properties properties();
    intptr canDo(const std::string& what);

    // --- parameters ---
    int32 parameterCount() const;
    std::string parameterName(int32 index);
    std::string parameterDisplay(int32 index);
    std::string parameterLabel(int32 index);
    float getParameter(int32 index);
    void setParameter(int32 index, float value);

    // --- programs ---
    int32 programCount() const;
    intptr getProgram();
    /// effSetProgram between effBeginSetProgram and effEndSetProgram, as hosts send it.
    void setProgram(int32 index);
    std::string programName();
    void setProgramName(const std::string& name);
    /// effGetProgramNameIndexed for any category; nullopt when the plug-in does not answer it.
    std::optional<std::string> programNameIndexed(int32 index);

    // --- chunks ---
    /// The plug-in's state as it hands it out: the current program (isPreset) or the whole bank.
    std::vector<std::uint8_t> getChunk(bool isPreset);
    intptr setChunk(const std::vector<std::uint8_t>& bytes, bool isPreset);

    // --- audio ---
    void setSampleRate(double rate);
    void setBlockSize(int frames);
    double sampleRate() const;
    int blockSize() const;
    /// effMainsChanged 1, then effStartProcess.
    void resume();
    /// effStopProcess, then effMainsChanged 0.
    void suspend();
    bool resumed() const;

    /// Most events one processEvents call can carry.
    static constexpr std::size_t kMaxEvents = 1024;

    /// Renders frames into outputs (numOutputs channels of at least frames samples each) with silent
    /// inputs, and moves the transport on by frames. Events are sent first with effProcessEvents. Resumes the effect when it is suspended.
    /// Runs of more than the block size are cut into blocks, each with its own events.
    /// A SysEx message goes as a SysEx event of its own.
    /// Throws std::invalid_argument for an event outside [0, frames) or with a size outside 1..3,
    /// std::length_error for more than kMaxEvents events in one block.
    void process(std::span<const MidiMessage> events, int frames, float* const* outputs);

    // --- what the host tells the plug-in ---
    /// Whether audioMasterGetTime answers at all (by default it does).
    void setTimeInfoAvailable(bool available);
    void setPlaying(bool playing);
    /// Whether the host says, from inside process, that it renders offline (not bound to real time).
    void setOfflineRendering(bool offline);
    void setTempo(double bpm);
    /// Where the transport stands; process moves it on by the frames rendered.
    void setSamplePosition(double samples);
    double samplePosition() const;

    // --- what the plug-in asked of the host ---
    /// How often the plug-in called the host callback with this opcode.
    int hostCallCount(int32 opcode) const;
    std::vector<Automation> automations() const;
    /// Begins, automations and ends of edits, in the order they came.
    std::vector<EditReport> editReports() const;
    void clearHostRecord();
    /// The questions the plug-in asked with audioMasterCanDo, in order.
    std::vector<std::string> hostCanDoQuestions() const;

    /// The editor size in pixels the plug-in last asked for with audioMasterSizeWindow since the
    /// previous call, if it asked; the request is then forgotten. The plug-in may ask from any
    /// thread; the window owner applies the size on its own thread.
    struct WindowSize {
        int width = 0;
        int height = 0;
    };
    std::optional<WindowSize> takeWindowSizeRequest();

    struct State;  // the host's side of one loaded plug-in; stays put when a Plugin moves

private:
    explicit Plugin(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The answer of the test host to audioMasterCanDo.
intptr hostCanDo(const char* what);

/// The name of a plug-in category (effGetPlugCategory), e.g. "synth"; "unknown" for any other value.
const char* categoryName(intptr category);

}  // namespace host
