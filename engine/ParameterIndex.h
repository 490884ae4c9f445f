// The instrument's parameters by index: the numbers the plug-in stores them under and the engine reads them by.
//
// The names, defaults and flags are the plug-in's (plugin/Parameters.h); the engine needs only which
// index means what.
#pragma once

namespace engine {

/// Parameter indices, named as the parameters' records are (trailing blanks dropped).
namespace param {
enum : int {
    PitchEnveOffset = 0,
    PitchEnvTime,
    PitchEnvVelocity,
    MonoType,
    FineTune,
    PitchTune,
    Release,
    ToneSwitch,
    ToneFreq,
    ToneBand,
    Velocity,
    Drone,
    Sympathetic,
    Volume,
    DroneFine,
    DroneTone,
    DroneType,
    DroneSplitNote,
    FlangerOn,
    FlangerMix,
    FlangerDepth,
    ReverberOn,
    ReverberMix,
    ReverberSpace,
    SoundSet,
    PitchDeviation,
    ToneDeviation,
    MicroTuningRoot,
    PitchBend,
    Glide,
    VolumeType,
    VibFx,
    CombiFx,
    FirstUnused,  // 33 to 56 are stored and reported only
};
}  // namespace param

}  // namespace engine
