// Resampling with libsoxr, and the whole-sample loop.
#include "tools/soundset/Resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "tools/soundset/SoundSet.h"

namespace soundset {
namespace {

constexpr std::size_t kSteadyOutput = 4096;  // output samples a loop repeats before it is cut out
constexpr double kLoopPitchCents = 0.05;     // how far a loop's whole-sample length may pull the pitch

}  // namespace

bool resample(const std::vector<float>& in, double ratio, std::vector<float>& out, std::string& error)
{
    out.assign(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16, 0.0f);
    if (in.empty()) {
        out.clear();
        return true;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t produced = 0;
    const soxr_error_t failure = soxr_oneshot(1.0, ratio, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                              &produced, &io, &quality, nullptr);
    if (failure) {
        error = std::string("resampling failed: ") + failure;
        return false;
    }
    out.resize(produced);
    return true;
}

std::vector<float> unrolled(const std::vector<float>& samples, std::size_t loopStart, std::size_t loopEnd,
                            std::size_t length)
{
    if (loopEnd <= loopStart) {
        std::vector<float> input = samples;
        if (input.size() > length)
            input.resize(length);
        return input;
    }
    std::vector<float> input(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(loopEnd));
    while (input.size() < length)
        input.insert(input.end(), samples.begin() + static_cast<std::ptrdiff_t>(loopStart),
                     samples.begin() + static_cast<std::ptrdiff_t>(loopEnd));
    return input;
}

bool resampleLoop(const std::vector<float>& samples, std::size_t loopStart, std::size_t loopEnd, double ratio,
                  const std::function<void(std::vector<float>&)>& shape, Rendered& out, std::string& error)
{
    if (loopEnd <= loopStart || loopEnd > samples.size()) {
        error = "the loop lies outside the sound";
        return false;
    }
    const double length = static_cast<double>(loopEnd - loopStart);
    if (length * ratio > kMaxLoopSeconds * kOutputRate) {
        error = "the loop would last " + std::to_string(length * ratio / kOutputRate) + " s";
        return false;
    }

    // Repeat the loop until its repeats span a whole number of output samples closely enough that
    // the pitch moves by less than kLoopPitchCents; a single long loop usually does at once.
    int repeats = 1;
    std::size_t outLoop = 0;
    double bestError = 1e9;
    for (int n = 1; n * length <= std::max(length, 65536.0); ++n) {
        const double exact = n * length * ratio;
        const double whole = std::round(exact);
        if (whole < 2)
            continue;
        const double cents = std::abs(1200.0 * std::log2(whole / exact));
        if (cents < bestError) {
            bestError = cents;
            repeats = n;
            outLoop = static_cast<std::size_t>(whole);
        }
        if (cents <= kLoopPitchCents)
            break;
    }
    if (outLoop < 2) {
        error = "the loop is too short to resample";
        return false;
    }
    const double loopRatio = static_cast<double>(outLoop) / (repeats * length);

    // Enough repeats for the resampler and the shaping to settle into the loop's steady repetition,
    // one output loop to cut out, and as many again behind it so the cut lies clear of the
    // resampler's closing edge.
    const std::size_t settle = (kSteadyOutput + outLoop - 1) / outLoop;
    const std::size_t inputLoop = static_cast<std::size_t>(repeats) * (loopEnd - loopStart);
    const std::vector<float> input = unrolled(samples, loopStart, loopEnd, loopStart + (2 * settle + 1) * inputLoop);
    std::vector<float> played;
    if (!resample(input, loopRatio, played, error))
        return false;
    if (shape)
        shape(played);

    const auto outStart = static_cast<std::size_t>(std::ceil(static_cast<double>(loopStart) * loopRatio));
    const std::size_t steady = outStart + settle * outLoop;  // the same point of the loop, settled
    if (played.size() < steady + outLoop + kSteadyOutput / 2) {
        error = "resampling gave too few samples to cut the loop from";
        return false;
    }
    out.samples.assign(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(outStart));
    out.samples.insert(out.samples.end(), played.begin() + static_cast<std::ptrdiff_t>(steady),
                       played.begin() + static_cast<std::ptrdiff_t>(steady + outLoop));
    out.loopStart = static_cast<std::int32_t>(outStart);
    out.loopEnd = static_cast<std::int32_t>(outStart + outLoop - 1);
    return true;
}

}  // namespace soundset
