// The loudness of a recorded note as ITU-R BS.1770 measures it (through libebur128): its loudest 400 ms.
//
// K-weighting and the mean square over 400 ms (the momentary loudness), taken every 100 ms; the
// note's loudness is the highest. A plucked note is as loud as its attack sounds, however long it
// rings; a held one as its steady part. A note shorter than 400 ms is measured with silence after
// it. Not for real-time threads: it allocates.
#pragma once

#include <vector>

namespace recordings {

inline constexpr double kSilentLufs = -200.0;

/// The loudness of a note at rate hertz, its frames interleaved (one or two channels), in LUFS as
/// one channel of the mean power of its channels hears it (a stereo note measures 3 dB less than
/// BS.1770's sum of its channels); kSilentLufs for silence.
double loudnessLufs(const std::vector<float>& frames, int channels, double rate);

}  // namespace recordings
