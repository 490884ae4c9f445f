// Loudness of a note through libebur128.
#include "tools/recordings/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace recordings {

double loudnessLufs(const std::vector<float>& frames, int channels, double rate)
{
    if (channels < 1)
        return kSilentLufs;
    const auto width = static_cast<std::size_t>(channels);
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(rate)),
                                        EBUR128_MODE_I);
    if (!state)
        return kSilentLufs;
    const std::size_t count = frames.size() / width;
    int failure = ebur128_add_frames_float(state, frames.data(), count);
    const auto block = static_cast<std::size_t>(std::ceil(0.4 * rate));
    if (failure == EBUR128_SUCCESS && count < block) {
        const std::vector<float> silence((block - count) * width, 0.0f);
        failure = ebur128_add_frames_float(state, silence.data(), block - count);
    }
    double lufs = kSilentLufs;
    if (failure == EBUR128_SUCCESS && ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS)
        lufs = kSilentLufs;
    ebur128_destroy(&state);
    lufs -= 10.0 * std::log10(static_cast<double>(channels));
    return std::isfinite(lufs) ? std::max(lufs, kSilentLufs) : kSilentLufs;
}

}  // namespace recordings
