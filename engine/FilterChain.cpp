// Four one-pole filters in series over a stretch, skewed a sample per filter across the lanes of a register.
#include "engine/FilterChain.h"

#include "dsp/Simd.h"

namespace engine {

namespace {

constexpr int kStages = 4;

}  // namespace

void runChain(std::array<FilterOneP, 4>& f, const float* in, float* out, int n)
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
        const auto highPass = [&](int k) { return f[k].mode() == FilterOneP::HighPass; };
        const dsp::Mask4 highPassLanes = dsp::mask4(highPass(0), highPass(1), highPass(2), highPass(3));
        dsp::Float4 given = dsp::set4(lane[0], lane[1], lane[2], 0.0f);
        for (int s = kStages - 1; s < n; ++s) {
            // Each lane's input: the sample for filter 0, the output below it from the last step.
            const auto [d, y] = FilterOneP::step(dsp::shiftIn(given, in[s]), state, coefficient);
            given = dsp::select(highPassLanes, d, y);
            state = dsp::flushed(y);
            out[s - (kStages - 1)] = dsp::lane<kStages - 1>(given);
        }
        float states[kStages], outputs[kStages];
        dsp::store4(states, state);
        dsp::store4(outputs, given);
        for (int k = 0; k < kStages; ++k) {
            f[k].setMemory(states[k], outputs[k]);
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
