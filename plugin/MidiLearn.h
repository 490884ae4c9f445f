// MIDI learn: which controller moves which parameter, the routing of control changes to them, and the
// bindings and a few global values kept in the settings key.
//
// The bindings live in the bank's parameter records (learnedController, 0 for none), so that they
// travel with the bank, its chunk and the default bank file; this object arms a learn, routes, and
// reads and writes the settings.
// Threads: arm, forget and forgetAll from any thread; controlChange on the audio thread (no lock, no
// allocation; the armed parameter is taken with one atomic exchange); loadSettings and saveSettings
// touch the settings key and show messages: never on the audio thread.
// Memory: three references; the bank, the live values and the writer outlive the object.
#pragma once

#include <atomic>

#include "engine/EngineInput.h"
#include "plugin/Bank.h"

namespace qrv {

/// Where routed and restored values go: the plug-in's parameter write, as a host's would be.
class ParameterWriter {
public:
    virtual void writeParameter(int index, float value) = 0;

protected:
    ~ParameterWriter() = default;
};

class MidiLearn {
public:
    MidiLearn(BankImage& bank, const engine::ParameterView& live, ParameterWriter& writer)
        : bank_(bank), live_(live), writer_(writer)
    {
    }
    MidiLearn(const MidiLearn&) = delete;
    MidiLearn& operator=(const MidiLearn&) = delete;

    /// Arms parameter index (0 ... 56) for the next control change; any other index does nothing.
    void arm(int index);
    /// Forgets parameter index's binding; any other index does nothing.
    void forget(int index);
    /// No parameter waits for a controller any more.
    void disarm() { target_.store(-1); }
    /// The parameter armed last, or -1.
    int armedParameter() const { return target_.load(); }
    /// A control change: completes an armed learn with this controller, then writes the value
    /// (value / 127, a mode as its third) to every parameter bound to it. True when one is.
    bool controlChange(int controller, int value);
    /// Every binding goes.
    void forgetAll();

    /// Restores the saved global values and the bindings from the settings key, leaving out (and
    /// telling the user once of) anything the instrument cannot hold.
    void loadSettings();
    /// Saves every binding and the global values into the settings key; says so when it cannot.
    void saveSettings() const;

private:
    BankImage& bank_;
    const engine::ParameterView& live_;
    ParameterWriter& writer_;
    std::atomic<int> target_{-1};  // armed by the editor, taken by the audio thread
};

}  // namespace qrv
