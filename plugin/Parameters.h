// The instrument's 57 parameters (indices in params/ParameterIndex.h): names as stored, flags and
// defaults, in one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "params/ParameterIndex.h"

namespace qrv {

inline constexpr int kNumPrograms = 128;

struct ParameterSpec {
    const char* name;  // the stored name field text, blanks included, at most 16 characters
    float defaultValue;
    bool inProgram;        // live value in the current program (else global, in the record)
    bool wholeNumber;      // a code: stored without the 0..1 clamp
    bool savedInRegistry;  // restored at start from the settings key
};

inline constexpr ParameterSpec kUnusedParameter{"not used        ", 0.0f, true, false, false};

inline constexpr std::array<ParameterSpec, kNumParameters> kParameterTable = [] {
    std::array<ParameterSpec, kNumParameters> table{};
    const ParameterSpec used[param::FirstUnused] = {
        {"PitchEnveOffset ", 0.5f, true, false, false},
        {"PitchEnvTime    ", 0.0f, true, false, false},
        {"PitchEnvVelocity", 0.0f, true, false, false},
        {"MonoType        ", 1.0f, true, true, true},
        {"Fine Tune       ", 0.5f, true, false, false},
        {"Pitch Tune      ", 0.5f, true, false, false},
        {"Release         ", 0.1f, true, false, false},
        {"ToneSwitch      ", 0.0f, true, false, false},
        {"ToneFreq        ", 0.0f, true, false, false},
        {"ToneBand        ", 0.0f, true, false, false},
        {"Velocity        ", 0.5f, true, false, false},
        {"Drone           ", 0.2f, true, false, false},
        {"Sympathetic     ", 0.2f, true, false, false},
        {"Volume          ", 1.0f, true, false, false},
        {"DroneFine       ", 0.5f, true, false, false},
        {"DroneTone       ", 0.5f, true, false, false},
        {"DroneType       ", 0.0f, true, true, true},
        {"DroneSplitNote  ", 0.0f, true, true, true},
        {"FlangerOn       ", 1.0f, true, false, false},
        {"FlangerMix      ", 0.2f, true, false, false},
        {"FlangerDepth    ", 0.2f, true, false, false},
        {"ReverberOn      ", 1.0f, true, false, false},
        {"ReverberMix     ", 0.1f, true, false, false},
        {"ReverberSpace   ", 0.6f, true, false, false},
        {"SoundSet        ", 0.0f, true, true, false},
        {"Pitch Deviation ", 2.0f, true, true, true},
        {"Tone  Deviation ", 3.0f, true, true, true},
        {"MicroTuningRoot ", 0.0f, true, true, true},
        {"PitchBend       ", 1.0f, true, false, false},  // bends ±(trunc(12·v) + 1) semitones
        {"Glide           ", 0.0f, true, false, false},
        {"VolumeType      ", 1.0f, false, true, true},
        {"Vib FX       ", 0.0f, true, false, false},
        {"Combi Fx        ", 0.0f, true, false, false},
    };
    for (int i = 0; i < kNumParameters; ++i)
        table[i] = i < param::FirstUnused ? used[i] : kUnusedParameter;
    return table;
}();

/// The codes a whole-number parameter takes, as its editor and readers know them. setParameter
/// stores a whole number as it comes; only an infinity, which is no code at all, is brought to the
/// nearer end of this range.
struct CodeRange {
    float lowest, highest;
};
constexpr CodeRange codeRange(int index)
{
    switch (index) {
    case param::MonoType:
    case param::DroneType:
    case param::VolumeType: return {0.0f, 2.0f};
    case param::DroneSplitNote: return {0.0f, 83.0f};
    case param::SoundSet: return {0.0f, 98.0f};
    case param::PitchDeviation:
    case param::ToneDeviation: return {2.0f, 5.0f};
    case param::MicroTuningRoot: return {0.0f, 11.0f};
    default: return {0.0f, 1.0f};
    }
}


/// Mode codes kept as thirds (0, 1/3, 2/3), which the engine decodes with trunc(3·v).
inline constexpr float kOneThird = 0.33333334f;  // 1/3 in single precision
inline constexpr int kModeCount = 3;

/// The mode (0, 1 or 2) a stored MonoType or DroneType value means, for any finite value: below 1 it
/// is a third, trunc(3·v); from 1 on it is a whole-number code as the factory programs store them
/// (1 and 2), larger ones counting as 2; negative values count as 0.
constexpr int modeOfStoredValue(float v)
{
    if (!(v > 0.0f))
        return 0;
    const int mode = v < 1.0f ? static_cast<int>(3.0f * v) : v < 2.0f ? 1 : 2;
    return mode < kModeCount ? mode : kModeCount - 1;
}

/// The third that stands for a mode: what is stored, so that every later reading gives the same mode.
constexpr float thirdOfMode(int mode) { return static_cast<float>(mode) * kOneThird; }

/// How a value is stored for a parameter, by setParameter and by every bank or chunk that comes in:
/// a normalised parameter's value clamped to 0 … 1, a mode as the third of its mode, any other code
/// as it is. Storing is idempotent, so a state read back and stored again keeps its bytes.
constexpr float storedForm(int index, float v)
{
    if (index == param::MonoType || index == param::DroneType)
        return thirdOfMode(modeOfStoredValue(v));
    if (!kParameterTable[static_cast<std::size_t>(index)].wholeNumber)
        return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return v;
}

/// Whether a host's automation can hold what the parameter stores: a value within 0 … 1, as hosts
/// keep every parameter. The modes can, as thirds; codes that go beyond 1 (a split note, a
/// deviation, a root, a sound set, a volume type) cannot: a host records them as 1 and plays 1 back,
/// another code.
constexpr bool hostCanAutomate(int index)
{
    return index == param::MonoType || index == param::DroneType ||
           !kParameterTable[static_cast<std::size_t>(index)].wholeNumber || codeRange(index).highest <= 1.0f;
}

/// The three VolumeType codes; a write of any other value leaves the output gain as it is.
constexpr bool isVolumeTypeCode(float v) { return v == 0.0f || v == 1.0f || v == 2.0f; }
/// The output gain factor a VolumeType code chooses: 0, 1 and 2 give 1.6, 1.0 and 0.52.
constexpr float outputGainOfVolumeType(float code) { return code == 0.0f ? 1.6f : code == 2.0f ? 0.52f : 1.0f; }
/// The code that chooses an output gain, so that a write that leaves the gain stores the code of the
/// gain in force and a saved state brings the same gain back. The gain before the first write
/// (0.5, chosen by no code) counts as the default's; the first write is always a code, the
/// table's default when nothing else came.
constexpr float volumeTypeOfOutputGain(float gain) { return gain == 1.6f ? 0.0f : gain == 0.52f ? 2.0f : 1.0f; }

}  // namespace qrv
