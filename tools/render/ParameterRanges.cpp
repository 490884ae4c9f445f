// Ranges of --param values: Ombrelin-QRV's codes by parameter, 0..1 for everything else.
#include "tools/render/ParameterRanges.h"

#include <cmath>

#include "engine/Engine.h"
#include "library/SoundSets.h"
#include "plugin/Parameters.h"
#include "plugin/VstSynth.h"
#include "tuning/MicroTuning.h"

namespace render {

bool ParameterRange::accepts(double value) const
{
    if (fraction && value >= 0.0 && value <= 1.0)
        return true;
    return whole && value == std::trunc(value) && value >= low && value <= high;
}

std::string ParameterRange::describe() const
{
    const std::string codes = "a whole number " + std::to_string(low) + ".." + std::to_string(high) +
                              (*meaning ? std::string(" (") + meaning + ")" : std::string());
    if (!whole)
        return "a number 0..1";
    return fraction ? "a number 0..1 or " + codes : codes;
}

ParameterRange parameterRange(std::int32_t uniqueId, int index)
{
    const ParameterRange fraction;
    if (uniqueId != qrv::kUniqueId || index < 0 || index >= qrv::kNumParameters)
        return fraction;
    namespace p = qrv::param;
    constexpr int kHighestSplitValue = 127 - engine::kSplitNoteOffset;
    switch (index) {
    case p::MonoType:
        return {true, true, 0, 2, "the mode codes; 1 and 2 stand for 1/3 and 2/3"};
    case p::DroneType:
        return {true, true, 0, 2, "the drone modes SYNC, FREE, TO SPLIT; 1 and 2 stand for 1/3 and 2/3"};
    case p::DroneSplitNote:
        return {false, true, -engine::kSplitNoteOffset, kHighestSplitValue,
                "the split note less 24: 0 splits at note 24 (C1), 24 at note 48 (C3)"};
    case p::SoundSet:
        return {false, true, 0, library::kMaxSoundSets - 2, "a sound-set code: the folder's number less 1"};
    case p::PitchDeviation:
    case p::ToneDeviation:
        return {false, true, 2, 5, "the deviation codes: 2 none, 3 low, 4 medium, 5 high"};
    case p::MicroTuningRoot:
        return {false, true, 0, tuning::kDegrees - 1, "the scale's root: 0 C, 1 C#, ... 11 B"};
    case p::VolumeType:
        return {false, true, 0, 2, "the output level codes: 0 loud, 1 normal, 2 soft"};
    default:
        return fraction;
    }
}

}  // namespace render
