// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#include "engine/FilterOneP.h"

namespace engine {

namespace {

constexpr float kToneCutoffHz = 6500.0f;
constexpr double kToneFloor = 0.03;  // keeps the tone filter open a little at u = 0
constexpr double kMaxToneCoefficient = 1.0;
constexpr double kMinToneCoefficient = 0.02;

}  // namespace

void FilterOneP::setTone(float u)
{
    const float scale = kTwoPi * kToneCutoffHz / rate_;
    double k = scale * (u * u * u + kToneFloor);
    // Written so that a NaN lands on the upper limit rather than in the filter memory.
    if (!(k <= kMaxToneCoefficient))
        k = kMaxToneCoefficient;
    if (k < kMinToneCoefficient)
        k = kMinToneCoefficient;
    coefficient_ = static_cast<float>(k);
}

void FilterOneP::setCutoff(float hertz)
{
    const float k = kTwoPi * hertz / rate_;
    // Written so that a NaN cutoff lands on the limit rather than in the filter memory.
    coefficient_ = k <= kMaxStableCoefficient ? k : kMaxStableCoefficient;
}

}  // namespace engine
