// What writing a parameter does beyond storing it: the plug-in's own effects (the output gain, the
// scale's root), then the engine's, which engine/ParameterEffects.cpp lists parameter by parameter.
#include "plugin/VstSynth.h"

namespace qrv {

void VstSynth::followParameter(int index, float value)
{
    switch (index) {
    case param::VolumeType:
        // Read by the next block.
        outputGain = outputGainOfVolumeType(value);
        break;
    case param::MicroTuningRoot:
        // The tuning tables take the root from any thread, for the next note.
        tuning->setTuningRoot(value);
        break;
    case param::ReverberOn:
        // Switching the reverb off clears it, whatever value it has by the next block: off and on
        // again in between must still start the reverb from silence.
        if (value == 0.0f && !audioThread.here())
            voiceEngine->requestReverbMute();
        break;
    // SoundSet is loaded by the program's application and the sound set menu, not by a write.
    default:
        break;
    }
    recalculate(index);
}

void VstSynth::recalculate(int index)
{
    if (audioThread.here()) {
        voiceEngine->applyParameter(index);
        return;
    }
    pendingRecalculations.fetch_or(std::uint64_t{1} << index, std::memory_order_release);
}

void VstSynth::applyPendingRecalculations()
{
    std::uint64_t pending = pendingRecalculations.exchange(0, std::memory_order_acquire);
    for (int index = 0; pending != 0; ++index, pending >>= 1)
        if (pending & 1)
            voiceEngine->applyParameter(index);
}

}  // namespace qrv
