// The instrument's parameters and the editor's commands by index: the numbers hosts store and
// automate the parameters under, the engine reads them by and the editor's views carry as tags.
//
// Plain constants, headers only and including nothing, so that the engine, the plug-in and the
// editor all may include them; the names, defaults and flags of the parameters are the plug-in's
// (plugin/Parameters.h).
#pragma once

namespace qrv {

/// How many parameters hosts are told of: indices 0 ... kNumParameters - 1. No other index is one.
inline constexpr int kNumParameters = 57;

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
static_assert(param::FirstUnused <= kNumParameters);

/// The editor's views whose choices are commands to the instrument, by tag (above the parameters):
/// the editor turns each choice into a call of its controller, never into a parameter change.
namespace command {
enum : int {
    ScaleMenu = 60,
    PresetMenu = 63,
    Options = 68,
    MidiLearn = 69,
    SoundSetMenu = 71,
};
static_assert(ScaleMenu >= kNumParameters);
}  // namespace command

/// The items of the editor's options menu, by position (the value the menu reports).
namespace option {
enum : int {
    SaveDefaultBank = 0,
    LoadFactoryBank,
    About,
    SaveControllers,
    ForgetControllers,
    DataPath,
    Count,
};
}  // namespace option

}  // namespace qrv
