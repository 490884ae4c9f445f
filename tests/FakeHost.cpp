#include "FakeHost.h"

#include "SoundFixtures.h"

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

Rendered renderWith(qrv::VstSynth& synth, int frames, EventBlock& events)
{
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames)), std::vector<float>(static_cast<std::size_t>(frames))};
    float* outputs[] = {out.left.data(), out.right.data()};
    synth.processEvents(events.list());
    synth.processReplacing(nullptr, outputs, frames);
    return out;
}

Rendered renderWith(qrv::VstSynth& synth, int frames, const std::vector<vst::VstMidiEvent>& events)
{
    EventBlock block(events);
    return renderWith(synth, frames, block);
}

std::unique_ptr<qrv::VstSynth> makeSynth()
{
    FakeHost::current().reset();
    return std::make_unique<qrv::VstSynth>(&FakeHost::callback);
}

SineSynth::SineSynth(vst::intptr rate)
{
    writeSineSet(configureDataFolder(settings) / "01-Sine");
    FakeHost::current().reset();
    FakeHost::current().sampleRate = rate;
    synth = std::make_unique<qrv::VstSynth>(&FakeHost::callback);
    synth->setProgram(111);
    renderWith(*synth, 1);
}

}  // namespace test
