// The plug-in side of the VST 2.4 interface: an object behind an AEffect record.
//
// AudioEffect owns the record, routes the host's calls (dispatcher opcodes and the four function
// pointers) to virtual operations, and offers the few host requests a plug-in makes.
// AudioEffectX adds the 2.x requests. A plug-in derives from AudioEffectX and overrides what it does.
#pragma once

#include <atomic>

#include "platform/vst/VstAbi.h"

namespace vst {

class AEffGUIEditor;

class AudioEffect {
public:
    AudioEffect(HostCallback host, int32 numPrograms, int32 numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &effect_; }
    static AudioEffect* of(AEffect* effect) { return static_cast<AudioEffect*>(effect->object); }

    /// Turns one host request into a virtual operation; opcodes without one answer 0.
    virtual intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(int32 size) { blockSize_ = size; }
    float getSampleRate() const { return sampleRate_; }
    int32 getBlockSize() const { return blockSize_; }

    virtual void processReplacing(float** inputs, float** outputs, int32 frames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32 frames) {}
    /// The old accumulating process call, which adds to the outputs: by default it adds nothing.
    virtual void processAccumulating(float** inputs, float** outputs, int32 frames) {}

    virtual void setParameter(int32 index, float value) {}
    virtual float getParameter(int32 index) { return 0.0f; }
    /// Sets a parameter and reports the change to the host, as an edit by the user.
    virtual void setParameterAutomated(int32 index, float value);
    /// The begin and the end of a user's edit of parameter index, told to the host.
    void beginEdit(int32 index) { callHost(audioMasterBeginEdit, index); }
    void endEdit(int32 index) { callHost(audioMasterEndEdit, index); }

    virtual int32 getProgram() { return curProgram_; }
    virtual void setProgram(int32 program) { curProgram_ = program; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name) { name[0] = 0; }

    virtual void getParameterLabel(int32 index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(int32 index, char* text) { text[0] = 0; }
    virtual void getParameterName(int32 index, char* text) { text[0] = 0; }

    /// Hands the host a pointer to the state; the data stays valid until the next call.
    virtual int32 getChunk(void** data, bool isPreset) { return 0; }
    /// Restores state given by the host; 0 refuses it.
    virtual int32 setChunk(void* data, int32 byteSize, bool isPreset) { return 0; }

    // Declarations to the host, made while the plug-in is built.
    void setUniqueID(int32 id) { effect_.uniqueID = id; }
    void setNumInputs(int32 count) { effect_.numInputs = count; }
    void setNumOutputs(int32 count) { effect_.numOutputs = count; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    /// The editor registers itself here; the plug-in then owns it and reports that it has one.
    void setEditor(AEffGUIEditor* editor);
    AEffGUIEditor* getEditor() const { return editor_; }

    /// One request to the host; 0 when there is no host.
    intptr callHost(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f);
    bool hasHost() const { return host_ != nullptr; }

protected:
    void setFlag(int32 flag, bool state) { effect_.flags = state ? (effect_.flags | flag) : (effect_.flags & ~flag); }

    AEffect effect_{};
    HostCallback host_;
    AEffGUIEditor* editor_ = nullptr;
    float sampleRate_ = 44100.0f;
    int32 blockSize_ = 1024;
    int32 numPrograms_;
    int32 numParams_;
    std::atomic<int32> curProgram_{0};  // read by the audio thread while another may select
};

}  // namespace vst
