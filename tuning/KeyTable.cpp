// The tuning table of a root, and the native files' formula.
#include "tuning/KeyTable.h"

#include <cstddef>

#include "dsp/NoteFrequencies.h"

namespace tuning {

// Copies 128 consecutive factors out of the scale's span, a window that starts one place lower for
// each step of the root.
TuningTable ScaleKeys::table(int root) const noexcept
{
    TuningTable out;
    const int r = followsRoot && root > 0 && root < kDegrees ? root : 0;
    // Root 2 gives 9, so key 0 reads distance −2; root 0 ends at index 138, the last.
    const int first = followsRoot ? -r - kLowestDistance : 0;
    for (int key = 0; key < kKeys; ++key)
        out.factors[static_cast<std::size_t>(key)] = factors[static_cast<std::size_t>(first + key)];
    return out;
}

ScaleKeys nativeKeys(const std::array<float, kDegrees>& offsets) noexcept
{
    ScaleKeys keys;
    for (int i = 0; i < ScaleKeys::kSpan; ++i) {
        // C++ remainders keep the sign: distance −11 stays −11, and adding 12 makes it degree 1.
        const int degree = ((i + ScaleKeys::kLowestDistance) % kDegrees + kDegrees) % kDegrees;
        keys.factors[static_cast<std::size_t>(i)] = 1.0f + offsets[static_cast<std::size_t>(degree)] / dsp::kTuningUnit;
    }
    return keys;
}

}  // namespace tuning
