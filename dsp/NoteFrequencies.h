// Frequencies of the 128 MIDI notes in equal temperament: the pitch scale of every sample player.
//
// Built so as to match the stored reference render: the frequency of note 0 multiplied
// 127 times in succession by the semitone ratio, in double precision, each value kept as a float.
// noteFreq[12] (16.3516 Hz) doubles as the unit of fine tuning and of microtuning offsets.
#pragma once

#include <array>
#include <cstddef>

namespace dsp {

inline constexpr int kNoteCount = 128;
inline constexpr int kHighestNote = kNoteCount - 1;
inline constexpr double kNoteZeroFrequency = 8.175798915636872;  // MIDI note 0 (C-1), hertz
inline constexpr double kSemitoneRatio = 1.059463094359;

namespace detail {

constexpr std::array<float, kNoteCount> buildNoteFrequencies()
{
    std::array<float, kNoteCount> table{};
    double frequency = kNoteZeroFrequency;
    table[0] = static_cast<float>(frequency);
    for (std::size_t k = 1; k < table.size(); ++k) {
        frequency *= kSemitoneRatio;
        table[k] = static_cast<float>(frequency);
    }
    return table;
}

}  // namespace detail

/// noteFreq[k] = 8.175798915636872 × 1.059463094359^k hertz, k = 0 … 127.
inline constexpr std::array<float, kNoteCount> noteFreq = detail::buildNoteFrequencies();

/// The note whose frequency is the unit of fine-tuning and microtuning offsets (16.3516 Hz).
inline constexpr int kTuningUnitNote = 12;
inline constexpr float kTuningUnit = noteFreq[kTuningUnitNote];

/// Index into noteFreq for any whole number: wraps modulo 128, negative values included.
constexpr int wrapNoteIndex(long long index)
{
    const long long wrapped = index % kNoteCount;
    return static_cast<int>(wrapped < 0 ? wrapped + kNoteCount : wrapped);
}

/// Index into noteFreq for any whole number: clamped to 0 … 127.
constexpr int clampNoteIndex(long long index)
{
    return static_cast<int>(index < 0 ? 0 : index > kHighestNote ? kHighestNote : index);
}

}  // namespace dsp
