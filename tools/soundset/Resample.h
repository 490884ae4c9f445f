// Resampling to the sound set's rate with libsoxr, and loops resampled so that they stay seamless.
//
// Not for real-time threads: everything allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soundset {

/// The whole of `in` resampled by ratio (output samples per input sample) at high quality, the
/// resampler's tail flushed out. False with a message when the resampler fails.
bool resample(const std::vector<float>& in, double ratio, std::vector<float>& out, std::string& error);

/// A sound played from its start with its loop [loopStart, loopEnd) repeated until at least
/// `length` samples stand; an unlooped one (loopEnd <= loopStart) cut to `length`.
std::vector<float> unrolled(const std::vector<float>& samples, std::size_t loopStart, std::size_t loopEnd,
                            std::size_t length);

/// A zone's sound: one-shot (loopStart -1), or looped with loopEnd inclusive, as the file holds it.
struct Rendered {
    std::vector<float> samples;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = 0;
};

/// The longest loop a zone is given, in seconds.
inline constexpr double kMaxLoopSeconds = 30.0;

/// Resamples a looped sound (its loop [loopStart, loopEnd) within samples) at a ratio nudged from
/// `ratio` by at most 0.05 cents, so that a whole number of the loop's repeats spans a whole number
/// of output samples, and cuts the loop out where the result repeats exactly: the start up to the
/// loop, then one settled repeat. `shape`, when given, works on the resampled sound before the cut
/// (a filter settles into the loop with it). False with a message for a loop too short or too long.
bool resampleLoop(const std::vector<float>& samples, std::size_t loopStart, std::size_t loopEnd, double ratio,
                  const std::function<void(std::vector<float>&)>& shape, Rendered& out, std::string& error);

}  // namespace soundset
