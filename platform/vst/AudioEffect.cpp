#include "platform/vst/AudioEffect.h"

#include <new>

#include "platform/vst/AEffGUIEditor.h"

namespace vst {
namespace {

// The host calls plain C functions; each forwards to the object behind the record. No C++
// exception may unwind into the host, so a failure there answers 0 or does nothing.

intptr VST_CALLBACK dispatchEffect(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    AudioEffect* plugin = AudioEffect::of(effect);
    if (!plugin)
        return 0;
    try {
        if (opcode == effClose) {
            plugin->dispatcher(opcode, index, value, ptr, opt);
            delete plugin;
            return 1;
        }
        return plugin->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VST_CALLBACK processReplacingEffect(AEffect* effect, float** inputs, float** outputs, int32 frames)
{
    AudioEffect::of(effect)->processReplacing(inputs, outputs, frames);
}

void VST_CALLBACK processDoubleReplacingEffect(AEffect* effect, double** inputs, double** outputs, int32 frames)
{
    AudioEffect::of(effect)->processDoubleReplacing(inputs, outputs, frames);
}

void VST_CALLBACK processAccumulatingEffect(AEffect* effect, float** inputs, float** outputs, int32 frames)
{
    AudioEffect::of(effect)->processAccumulating(inputs, outputs, frames);
}

void VST_CALLBACK setParameterEffect(AEffect* effect, int32 index, float value)
{
    try {
        AudioEffect::of(effect)->setParameter(index, value);
    } catch (...) {
    }
}

float VST_CALLBACK getParameterEffect(AEffect* effect, int32 index)
{
    try {
        return AudioEffect::of(effect)->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

AudioEffect::AudioEffect(HostCallback host, int32 numPrograms, int32 numParams)
    : host_(host), numPrograms_(numPrograms), numParams_(numParams)
{
    effect_.magic = kEffectMagic;
    effect_.dispatcher = dispatchEffect;
    effect_.process = processAccumulatingEffect;
    effect_.setParameter = setParameterEffect;
    effect_.getParameter = getParameterEffect;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.uniqueID = fourCC('N', 'o', 'E', 'f');
    effect_.version = 1;
    effect_.processReplacing = processReplacingEffect;
    effect_.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect() { delete editor_; }

void AudioEffect::setEditor(AEffGUIEditor* editor)
{
    editor_ = editor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    return host_ ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(int32 index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        if (value >= 0 && value < numPrograms_)
            setProgram(static_cast<int32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor_ ? (editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0) : 0;
    case effEditOpen:
        return editor_ ? (editor_->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor_)
            editor_->close();
        return 0;
    case effEditIdle:
        if (editor_)
            editor_->idle();
        return 0;
    case effIdentify:
        return fourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, static_cast<int32>(value), index != 0);
    default:
        return 0;
    }
}

}  // namespace vst
