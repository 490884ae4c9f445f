#include "FakeHost.h"

#include <algorithm>

namespace test {

FakeHost& FakeHost::current()
{
    static FakeHost host;
    return host;
}

vst::intptr VST_CALLBACK FakeHost::callback(vst::AEffect*, vst::int32 opcode, vst::int32 index, vst::intptr,
                                            void*, float opt)
{
    FakeHost& host = current();
    if (opcode >= 0 && opcode < static_cast<vst::int32>(host.calls.size()))
        ++host.calls[static_cast<std::size_t>(opcode)];
    switch (opcode) {
    case vst::audioMasterVersion:
        return host.version;
    case vst::audioMasterGetSampleRate:
        return host.sampleRate;
    case vst::audioMasterGetTime:
        return host.hasTime ? reinterpret_cast<vst::intptr>(&host.time) : 0;
    case vst::audioMasterUpdateDisplay:
        return host.updateDisplayAnswer;
    case vst::audioMasterAutomate:
        host.automated.emplace_back(index, opt);
        return 0;
    default:
        return 0;
    }
}

Rendered renderWith(qrv::VstSynth& synth, int frames, const std::vector<vst::VstMidiEvent>& events)
{
    constexpr std::size_t kCapacity = 64;
    std::vector<vst::VstMidiEvent> copies(events.begin(), events.begin() + std::min(events.size(), kCapacity));
    struct {
        vst::int32 numEvents;
        vst::intptr reserved;
        vst::VstEvent* events[kCapacity];
    } block{static_cast<vst::int32>(copies.size()), 0, {}};
    for (std::size_t i = 0; i < copies.size(); ++i)
        block.events[i] = reinterpret_cast<vst::VstEvent*>(&copies[i]);
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames)), std::vector<float>(static_cast<std::size_t>(frames))};
    float* outputs[] = {out.left.data(), out.right.data()};
    synth.processEvents(reinterpret_cast<vst::VstEvents*>(&block));
    synth.processReplacing(nullptr, outputs, frames);
    return out;
}

std::unique_ptr<qrv::VstSynth> makeSynth()
{
    FakeHost::current().reset();
    return std::make_unique<qrv::VstSynth>(&FakeHost::callback);
}

}  // namespace test
