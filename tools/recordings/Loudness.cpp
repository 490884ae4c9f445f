// Loudness of a note through libebur128.
#include "tools/recordings/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace recordings {

// Feeds the note to libebur128 in steps of 100 ms and keeps the highest momentary reading,
// returning the silent value when nothing can be measured.
double loudnessLufs(const std::vector<float>& frames, int channels, double rate)
{
    if (channels < 1)
        return kSilentLufs;
    const auto width = static_cast<std::size_t>(channels);
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(rate)),
                                        EBUR128_MODE_M);
    if (!state)
        return kSilentLufs;
    std::vector<float> padded = frames;
    const auto block = static_cast<std::size_t>(std::ceil(0.4 * rate));
    // A shorter note would never fill one 400 ms block; at 48000 Hz it is padded to 19200 frames.
    if (padded.size() / width < block)
        padded.resize(block * width, 0.0f);
    const std::size_t count = padded.size() / width;
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(0.1 * rate));
    double loudest = kSilentLufs;
    for (std::size_t at = 0; at < count; at += hop) {
        const std::size_t n = std::min(hop, count - at);
        double momentary = kSilentLufs;
        if (ebur128_add_frames_float(state, padded.data() + at * width, n) != EBUR128_SUCCESS)
            break;
        // Readings before the first full block are passed over, as they would cover only part of
        // it.
        if (at + n >= block && ebur128_loudness_momentary(state, &momentary) == EBUR128_SUCCESS && std::isfinite(momentary))
            loudest = std::max(loudest, momentary);
    }
    ebur128_destroy(&state);
    // Takes off 3 dB for two channels, so -20 becomes about -23.
    return loudest > kSilentLufs ? loudest - 10.0 * std::log10(static_cast<double>(channels)) : kSilentLufs;
}

}  // namespace recordings
