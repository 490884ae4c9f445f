#include "GoldenReference.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

namespace golden {

namespace {

constexpr double kFullScale = 8388608.0;  // 2^23: one 24-bit step below the gain
constexpr std::int32_t kLargest = 8388607;
constexpr const char* kGainPrefix = "qrv-golden gain 2^";

struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, Closer>;

}  // namespace

bool writeReference(const std::filesystem::path& path, const Stereo& render, std::string& error)
{
    float peak = 0.0f;
    for (const auto* channel : {&render.left, &render.right})
        for (float s : *channel)
            peak = std::max(peak, std::fabs(s));
    int exponent = 0;
    std::frexp(peak, &exponent);  // peak = m * 2^exponent, m in [0.5, 1)
    const double gain = std::ldexp(1.0, -exponent);

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    File file(sf_open(path.string().c_str(), SFM_WRITE, &info));
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    char comment[64];
    std::snprintf(comment, sizeof comment, "%s%d", kGainPrefix, -exponent);
    sf_set_string(file.get(), SF_STR_COMMENT, comment);
    // libsndfile takes 24-bit samples in the top bits of an int.
    std::vector<int> frames(2 * render.left.size());
    for (std::size_t i = 0; i < render.left.size(); ++i)
        for (int c = 0; c < 2; ++c) {
            const double s = (c == 0 ? render.left : render.right)[i] * gain * kFullScale;
            const auto q = static_cast<std::int32_t>(std::clamp(std::lrint(s), -long{kLargest}, long{kLargest}));
            frames[2 * i + c] = static_cast<int>(static_cast<std::uint32_t>(q) << 8);
        }
    if (sf_writef_int(file.get(), frames.data(), static_cast<sf_count_t>(render.left.size())) !=
        static_cast<sf_count_t>(render.left.size())) {
        error = sf_strerror(file.get());
        return false;
    }
    return true;
}

Stereo readReference(const std::filesystem::path& path, std::string& error)
{
    SF_INFO info{};
    File file(sf_open(path.string().c_str(), SFM_READ, &info));
    if (!file) {
        error = path.string() + ": " + sf_strerror(nullptr);
        return {};
    }
    const char* comment = sf_get_string(file.get(), SF_STR_COMMENT);
    int exponent = 0;
    const std::string prefix = kGainPrefix;
    if (info.channels != 2 || info.samplerate != kRate || !comment || std::string(comment).rfind(prefix, 0) != 0 ||
        std::sscanf(comment + prefix.size(), "%d", &exponent) != 1) {
        error = path.string() + ": not a reference render (two channels at 44.1 kHz with its gain in the comment)";
        return {};
    }
    std::vector<int> frames(2 * static_cast<std::size_t>(info.frames));
    if (sf_readf_int(file.get(), frames.data(), info.frames) != info.frames) {
        error = path.string() + ": " + sf_strerror(file.get());
        return {};
    }
    const double scale = 1.0 / (std::ldexp(1.0, exponent) * kFullScale);
    Stereo s;
    s.left.resize(static_cast<std::size_t>(info.frames));
    s.right.resize(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        s.left[i] = static_cast<float>((frames[2 * i] >> 8) * scale);
        s.right[i] = static_cast<float>((frames[2 * i + 1] >> 8) * scale);
    }
    return s;
}

}  // namespace golden
