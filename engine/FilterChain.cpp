// Four one-pole filters in series over a stretch, skewed a sample per filter across an SSE register.
#include "engine/FilterChain.h"

#include "dsp/Flush.h"  // with SSE2, its four-lane flush and <emmintrin.h>

namespace engine {

namespace {

constexpr int kStages = 4;

}  // namespace

void runChain(std::array<FilterOneP, 4>& f, const float* in, float* out, int n)
{
#if defined(__SSE2__)
    if (n >= kStages) {
        // Step s gives filter k its sample s − k. The first three steps fill the chain: lane[k]
        // is what filter k gave at the last step, the input of filter k + 1 at the next.
        float lane[kStages] = {};
        for (int s = 0; s < kStages - 1; ++s)
            for (int k = s; k >= 0; --k)
                lane[k] = f[k].tick(k == 0 ? in[s] : lane[k - 1]);

        __m128 state = _mm_setr_ps(f[0].state, f[1].state, f[2].state, f[3].state);
        const __m128 coefficient = _mm_setr_ps(f[0].coefficient, f[1].coefficient, f[2].coefficient, f[3].coefficient);
        const auto highPass = [&](int k) { return f[k].mode == FilterOneP::HighPass ? -1 : 0; };
        const __m128 highPassLanes = _mm_castsi128_ps(_mm_setr_epi32(highPass(0), highPass(1), highPass(2), highPass(3)));
        __m128 given = _mm_setr_ps(lane[0], lane[1], lane[2], 0.0f);
        for (int s = kStages - 1; s < n; ++s) {
            // Each lane's input: the sample for filter 0, the output below it from the last step.
            const __m128 x = _mm_move_ss(_mm_shuffle_ps(given, given, _MM_SHUFFLE(2, 1, 0, 0)), _mm_load_ss(in + s));
            const __m128 d = _mm_sub_ps(x, state);
            const __m128 y = _mm_add_ps(state, _mm_mul_ps(d, coefficient));
            given = _mm_or_ps(_mm_and_ps(highPassLanes, d), _mm_andnot_ps(highPassLanes, y));
            state = dsp::flushed(y);
            _mm_store_ss(out + s - (kStages - 1), _mm_shuffle_ps(given, given, _MM_SHUFFLE(3, 3, 3, 3)));
        }
        alignas(16) float states[kStages], outputs[kStages];
        _mm_store_ps(states, state);
        _mm_store_ps(outputs, given);
        for (int k = 0; k < kStages; ++k) {
            f[k].state = states[k];
            f[k].output = outputs[k];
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
#endif
    for (int i = 0; i < n; ++i)
        out[i] = f[3].tick(f[2].tick(f[1].tick(f[0].tick(in[i]))));
}

}  // namespace engine
