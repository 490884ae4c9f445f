// One-pole filter: low-pass or high-pass, used as tone filter, envelope follower and envelope smoother.
#include "engine/FilterOneP.h"

#include <cmath>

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

void FilterOneP::run(float* x, int n, dsp::Flushing flushing)
{
    float state = state_;
    float output = output_;
    const float c = coefficient_;
    const bool highPass = mode_ == HighPass;
    const auto steps = [&]<dsp::Flushing F>() {
        for (int i = 0; i < n; ++i) {
            const auto [d, y] = step(x[i], state, c);
            output = highPass ? d : y;
            state = dsp::flushedIf<F>(y);
            x[i] = output;
        }
    };
    if (flushing == dsp::Flushing::each) {
        steps.template operator()<dsp::Flushing::each>();
    } else {
        steps.template operator()<dsp::Flushing::byArithmetic>();
        if (!std::isfinite(state))
            state = 0.0f;  // once a stretch, what the flushes did for an infinity or a NaN
    }
    state_ = state;
    output_ = output;
}

}  // namespace engine
