// A host callback for tests that build the plug-in object directly: answers a few requests as told
// and counts every request.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "EventBlock.h"
#include "TestSupport.h"
#include "platform/vst/AEffGUIEditor.h"
#include "plugin/VstSynth.h"

namespace test {

struct FakeHost {
    vst::intptr version = vst::kVstVersion;
    vst::intptr sampleRate = 48000;
    vst::intptr updateDisplayAnswer = 0;
    bool hasTime = false;  // whether audioMasterGetTime answers with `time`
    vst::VstTimeInfo time{};
    std::array<std::atomic<int>, 64> calls{};  // the audio thread asks too
    std::vector<std::pair<int, float>> automated;

    static FakeHost& current();
    static vst::intptr VST_CALLBACK callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                             vst::intptr value, void* ptr, float opt);
    int count(int opcode) const { return calls.at(static_cast<std::size_t>(opcode)).load(); }
    void clearCalls()
    {
        for (auto& count : calls)
            count = 0;
    }
    void reset()
    {
        version = vst::kVstVersion;
        sampleRate = 48000;
        updateDisplayAnswer = 0;
        hasTime = false;
        time = {};
        clearCalls();
        automated.clear();
    }
};

/// An editor that remembers every parameter update it is told of, and may act on one.
class RecordingEditor : public vst::AEffGUIEditor {
public:
    explicit RecordingEditor(vst::AudioEffect* effect) : AEffGUIEditor(effect) {}
    void setParameter(vst::int32 index, float value) override
    {
        updates.emplace_back(index, value);
        if (onUpdate)
            onUpdate(index, value);
    }
    std::vector<std::pair<int, float>> updates;
    void (*onUpdate)(int, float) = nullptr;
};

/// Both channels of a rendered run.
struct Rendered {
    std::vector<float> left, right;
};

/// Hands these events to the plug-in and renders frames, as a host's block does.
Rendered renderWith(qrv::VstSynth& synth, int frames, EventBlock& events);
Rendered renderWith(qrv::VstSynth& synth, int frames, const std::vector<vst::VstMidiEvent>& events = {});

/// A plug-in object built on the fake host, reset first.
std::unique_ptr<qrv::VstSynth> makeSynth();

/// A plug-in object on the fake host at a rate, with settings and a data folder of its own that
/// holds the one-sine set, on an Init program (every parameter at its default), its first block
/// rendered (which takes the set); its messages recorded.
struct SineSynth {
    explicit SineSynth(vst::intptr rate = 48000);

    IsolatedSettings settings;
    MessageRecorder messages;
    std::unique_ptr<qrv::VstSynth> synth;
};

}  // namespace test
