// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#include "engine/FilterOneP.h"

#include <bit>
#include <cstdint>

namespace engine {

namespace {

constexpr std::uint32_t kExponentBits = 0x7F800000u;

constexpr float kToneCutoffHz = 6500.0f;
constexpr double kToneFloor = 0.03;  // keeps the tone filter open a little at u = 0
constexpr double kMaxToneCoefficient = 1.0;
constexpr double kMinToneCoefficient = 0.02;

}  // namespace

float FilterOneP::tick(float x)
{
    const float d = x - state;
    float y = state + d * coefficient;
    output = mode == HighPass ? d : y;
    // A decaying memory would otherwise crawl through the subnormals, which cost many times the
    // normal arithmetic; -0 becomes +0 on the way. A memory that has gone infinite or NaN (from a
    // bad input sample) is cleared too, so that one bad sample cannot silence the filter for good.
    const std::uint32_t exponent = std::bit_cast<std::uint32_t>(y) & kExponentBits;
    if (exponent == 0 || exponent == kExponentBits)
        y = 0.0f;
    state = y;
    return output;
}

void FilterOneP::setTone(float u)
{
    const float scale = kTwoPi * kToneCutoffHz / currentRate();
    double k = scale * (u * u * u + kToneFloor);
    // Written so that a NaN lands on the upper limit rather than in the filter memory.
    if (!(k <= kMaxToneCoefficient))
        k = kMaxToneCoefficient;
    if (k < kMinToneCoefficient)
        k = kMinToneCoefficient;
    coefficient = static_cast<float>(k);
}

void FilterOneP::setCutoff(float hertz)
{
    coefficient = kTwoPi * hertz / currentRate();
}

}  // namespace engine
