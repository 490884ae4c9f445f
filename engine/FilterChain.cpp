// Four one-pole filters in series over a stretch, skewed a sample per filter across the lanes of a register.
#include "engine/FilterChain.h"

#include <cmath>
#include <utility>

#include "dsp/Simd.h"

namespace engine {

namespace {

constexpr int kStages = 4;

}  // namespace

void runChain(std::array<FilterOneP, 4>& f, const float* in, float* out, int n, dsp::Flushing flushing)
{
    if (n >= kStages) {
        // Step s gives filter k its sample s − k. The first three steps fill the chain: lane[k]
        // is what filter k gave at the last step, the input of filter k + 1 at the next.
        float lane[kStages] = {};
        for (int s = 0; s < kStages - 1; ++s)
            for (int k = s; k >= 0; --k)
                lane[k] = f[k].tick(k == 0 ? in[s] : lane[k - 1]);

        dsp::Float4 state = dsp::set4(f[0].state(), f[1].state(), f[2].state(), f[3].state());
        const dsp::Float4 coefficient = dsp::set4(f[0].coefficient(), f[1].coefficient(), f[2].coefficient(), f[3].coefficient());
        // What a lane hands up, as one weighted sum of its memory and the distance d of its input
        // to it: the moved memory state + d · coefficient of a low-pass (weights 1 and the
        // coefficient), d itself for a high-pass (0 and 1): the same bits as choosing between the
        // two, without a selection between one step and the next.
        const auto weights = [&](int k) {
            return f[k].mode() == FilterOneP::HighPass ? std::pair{0.0f, 1.0f} : std::pair{1.0f, f[k].coefficient()};
        };
        const dsp::Float4 stateWeight = dsp::set4(weights(0).first, weights(1).first, weights(2).first, weights(3).first);
        const dsp::Float4 distanceWeight =
            dsp::set4(weights(0).second, weights(1).second, weights(2).second, weights(3).second);
        dsp::Float4 given = dsp::set4(lane[0], lane[1], lane[2], 0.0f);
        const auto steps = [&]<dsp::Flushing F>() {
            for (int s = kStages - 1; s < n; ++s) {
                // Each lane's input: the sample for filter 0, the output below it from the last step.
                const auto [d, y] = FilterOneP::step(dsp::shiftIn(given, in[s]), state, coefficient);
                given = state * stateWeight + d * distanceWeight;
                state = dsp::flushedIf<F>(y);
                out[s - (kStages - 1)] = dsp::lane<kStages - 1>(given);
            }
        };
        if (flushing == dsp::Flushing::each)
            steps.template operator()<dsp::Flushing::each>();
        else
            steps.template operator()<dsp::Flushing::byArithmetic>();
        float states[kStages], outputs[kStages];
        dsp::store4(states, state);
        dsp::store4(outputs, given);
        for (int k = 0; k < kStages; ++k) {
            // Unflushed, a memory the input made infinite or NaN is cleared here, once a stretch.
            f[k].setMemory(std::isfinite(states[k]) ? states[k] : 0.0f, outputs[k]);
            lane[k] = outputs[k];
        }
        // The last three steps empty it: filter k still owes the samples after n − 1 − k.
        for (int s = n; s < n + kStages - 1; ++s) {
            for (int k = kStages - 1; k > s - n; --k) {
                lane[k] = f[k].tick(lane[k - 1]);
                if (k == kStages - 1)
                    out[s - (kStages - 1)] = lane[k];
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = f[3].tick(f[2].tick(f[1].tick(f[0].tick(in[i]))));
}

}  // namespace engine
