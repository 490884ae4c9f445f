// Scala scales (.scl) and keyboard mappings (.kbm): reading them, and the keys they tune.
//
// A .scl file: lines beginning with "!" are comments; the first other line is the description (it
// may be empty), the next holds the number of pitches, and that many lines follow, each one pitch
// above the implicit 1/1: in cents when the value holds a full stop ("701.955", "408."), otherwise a
// ratio ("3/2", "5" for 5/1). Whatever follows a pitch on its line is ignored. The last pitch is the
// period the scale repeats at.
//
// A .kbm file: after its comments, one value a line: the map size, the first and last key retuned,
// the middle key (where the first entry of the map lies), the reference key and its frequency in
// hertz, the degree taken as the mapping's octave (0: the scale's period), then up to map-size
// entries, each a degree or "x" (the key plays nothing); entries left off at the end are "x". A map
// size of 0 maps every key to the next degree. Keys outside first … last play nothing.
//
// Without a mapping a scale lies on the keys from its root as the instrument's own files do:
// degree 0 on key 60 + root at its equal-tempered pitch, and each key above or below one degree on.
//
// Threads: any but the audio thread (the readers allocate). Exact: pitches are kept in double
// precision and each key's factor is rounded once, to a float.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/KeyTable.h"

namespace tuning {

/// The most pitches a scale file may hold; a longer one is refused.
inline constexpr int kMaxScalaPitches = 4096;
/// The widest pitch (and reference frequency ratio) a file may give: a value beyond is absurd.
inline constexpr double kMaxScalaCents = 24000.0;
/// The most entries a mapping may hold: one pattern of every key.
inline constexpr int kMaxMapSize = kKeys;
/// The highest degree a mapping entry or its octave degree may name.
inline constexpr int kMaxMappedDegree = 4 * kMaxScalaPitches;
/// Reference frequencies a mapping may give, in hertz.
inline constexpr double kMinReferenceHz = 1.0;
inline constexpr double kMaxReferenceHz = 25000.0;

/// A scale as its file gives it.
struct ScalaScale {
    std::string description;
    std::vector<double> cents;  // degree 1 … n above 1/1; the last is the period

    /// The pitch of a degree in cents, any degree: degree 0 is 0, and each period the next.
    double degreeCents(long long degree) const noexcept;
};

/// A keyboard mapping as its file gives it.
struct KeyMapping {
    static constexpr int kUnmapped = -1;

    int mapSize = 0;
    int firstKey = 0;
    int lastKey = kKeys - 1;
    int middleKey = 60;
    int referenceKey = 60;
    double referenceHz = 0.0;
    int octaveDegree = 0;
    std::vector<int> entries;  // mapSize of them, kUnmapped for "x"

};

/// Reads a .scl text; false with a reason ("line 4: ...") when it does not follow the format.
bool readScala(std::string_view text, ScalaScale& scale, std::string& error);
/// Reads a .kbm text; false with a reason when it does not follow the format.
bool readMapping(std::string_view text, KeyMapping& mapping, std::string& error);

/// The keys a scale tunes: with no mapping following the root (degree 0 on 60 + root at its
/// equal-tempered pitch), with one fixed by it.
ScaleKeys scalaKeys(const ScalaScale& scale, const KeyMapping* mapping) noexcept;

}  // namespace tuning
