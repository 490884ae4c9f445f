// The tuning the engine plays: a factor on the equal-tempered frequency of each of the 128 keys.
//
// A scale is kept in the form the keyboard plays it for any root (ScaleKeys), so that the table of
// one root is a copy, whatever file the scale came from: the instrument's own twelve-value files
// fill it by their linear formula, Scala scales by their exact pitches.
// Threads: plain values; any thread. Memory: fixed, inside the objects.
#pragma once

#include <array>
#include <cstdint>

namespace tuning {

inline constexpr int kDegrees = 12;
inline constexpr int kKeys = 128;

/// What each key plays: the factor its equal-tempered frequency is multiplied by; 0 for a key that
/// plays nothing (a keyboard mapping leaves it out). Equal temperament (all 1) unless filled.
struct TuningTable {
    std::array<float, kKeys> factors;

    TuningTable() { factors.fill(1.0f); }
    /// The factor of a key; a key outside 0 … 127 counts as the nearest end.
    float factor(int key) const noexcept { return factors[static_cast<std::size_t>(clampKey(key))]; }
    bool plays(int key) const noexcept { return factor(key) != 0.0f; }
    static int clampKey(int key) noexcept { return key < 0 ? 0 : key > kKeys - 1 ? kKeys - 1 : key; }
};

/// A scale for every root. One that follows the root keeps a factor for each distance of a key above
/// its root (key − root, −11 … 127); one a keyboard mapping fixes to the keys keeps one per key and
/// ignores the root.
struct ScaleKeys {
    static constexpr int kSpan = kKeys + kDegrees - 1;
    /// The distance of a key above its root that index 0 holds.
    static constexpr int kLowestDistance = -(kDegrees - 1);

    std::array<float, kSpan> factors;
    bool followsRoot = true;

    ScaleKeys() { factors.fill(1.0f); }
    /// The table of a root (0 … 11; others count as 0).
    TuningTable table(int root) const noexcept;
};

/// The instrument's own scale of twelve deviations in semitones, by its linear formula: a key d
/// semitones above the root (mod 12) is multiplied by 1 + offsets[d] / noteFreq[12].
ScaleKeys nativeKeys(const std::array<float, kDegrees>& offsets) noexcept;

}  // namespace tuning
