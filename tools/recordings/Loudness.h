// The loudness of a recorded note, as ITU-R BS.1770 measures a programme (through libebur128).
//
// K-weighting, the mean square over 400 ms blocks overlapping by three quarters, the blocks
// below -70 LUFS and then those 10 LU below the mean of the rest left out: the integrated
// loudness of the whole note. A note shorter than one block is measured with silence after it,
// as a listener hears it between notes. Not for real-time threads: it allocates.
#pragma once

#include <vector>

namespace recordings {

inline constexpr double kSilentLufs = -200.0;

/// The integrated loudness of a note at rate hertz, its frames interleaved (one or two channels), in
/// LUFS as one channel of the mean power of its channels hears it (a stereo note measures 3 dB less
/// than BS.1770's sum of its channels); kSilentLufs when nothing passes the gates.
double loudnessLufs(const std::vector<float>& frames, int channels, double rate);

}  // namespace recordings
