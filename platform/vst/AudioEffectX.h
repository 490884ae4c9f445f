// The VST 2.x extensions of the plug-in side: events, pins, names, capabilities, time info.
#pragma once

#include "platform/vst/AudioEffect.h"

namespace vst {

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback host, int32 numPrograms, int32 numParams) : AudioEffect(host, numPrograms, numParams) {}

    intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) override;

    virtual int32 processEvents(VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(int32 index) { return true; }
    virtual bool string2parameter(int32 index, char* text) { return false; }
    virtual bool getProgramNameIndexed(int32 category, int32 index, char* text) { return false; }
    virtual bool getInputProperties(int32 index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(int32 index, VstPinProperties* properties) { return false; }
    virtual int32 getPlugCategory();
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int32 getVendorVersion() { return 0; }
    virtual intptr vendorSpecific(int32 index, intptr value, void* ptr, float opt) { return 0; }
    /// 1: can do, −1: cannot, 0: does not know.
    virtual int32 canDo(char* text) { return 0; }
    virtual int32 getTailSize() { return 0; }
    virtual int32 getVstVersion() { return kVstVersion; }
    virtual int32 getCurrentMidiProgram(int32 channel, void* program) { return -1; }
    virtual int32 getNumMidiInputChannels() { return 0; }
    virtual int32 getNumMidiOutputChannels() { return 0; }
    virtual int32 startProcess() { return 0; }
    virtual int32 stopProcess() { return 0; }

    // Requests to the host.
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    /// Asks the host to send MIDI events (the old wantEvents request, filter 1 for MIDI).
    void wantEvents(int32 filter = 1) { callHost(audioMasterWantMidi, 0, filter); }
    /// The host's transport, or nullptr when it gives none.
    VstTimeInfo* getTimeInfo(int32 filter) { return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter)); }
    /// Asks the host to show new program names and parameter values; true when it did.
    bool updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }
};

}  // namespace vst
