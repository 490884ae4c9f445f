// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
#include "effects/LFOx.h"

#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace effects {

namespace {

// Half a unit in the last place of a float below 1 in size, at most: what one step's rounding can
// add to the phase's way towards a turn.
constexpr double kStepRounding = 0x1p-24;

}  // namespace

void LFOx::tick(float* out, int n)
{
    // tick() with the state in locals, kept in registers over the call.
    float p = phase;
    bool up = rising;
    const float step = increment;
    const bool sineWave = waveform == kSineOfTriangle;
    float value = output;
    for (int i = 0; i < n;) {
        // Steps that cannot reach a turn: the phase moves away from the turn behind it and stays
        // short of the one ahead by more than the steps' rounding, so neither the turn nor the
        // range check can act, and the steps are bare additions.
        int run = 0;
        if (step >= 0.0f && step <= 1.0f && p >= -1.0f && p <= 1.0f) {
            const double room = up ? 1.0 - p : 1.0 + p;
            const double steps = room / (step + kStepRounding) - 1.0;
            run = steps >= n - i ? n - i : steps > 0.0 ? static_cast<int>(steps) : 0;
        }
        const float signedStep = up ? step : -step;
        if (out && sineWave) {
            // The phases first, then their sines four at a time: each lane the same operations
            // as sine(), so the same bits.
            const int first = i;
            for (const int end = i + run; i < end; ++i) {
                p += signedStep;
                out[i] = p;
            }
            int j = first;
#if defined(__SSE2__)
            for (; j + 4 <= i; j += 4) {
                const __m128 x = _mm_loadu_ps(out + j);
                const __m128 x2 = _mm_mul_ps(x, x);
                __m128 series = _mm_add_ps(_mm_set1_ps(kSine9), _mm_mul_ps(x2, _mm_set1_ps(kSine11)));
                series = _mm_add_ps(_mm_set1_ps(kSine7), _mm_mul_ps(x2, series));
                series = _mm_add_ps(_mm_set1_ps(kSine5), _mm_mul_ps(x2, series));
                series = _mm_add_ps(_mm_set1_ps(kSine3), _mm_mul_ps(x2, series));
                _mm_storeu_ps(out + j, _mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(x, x2), series)));
            }
#endif
            for (; j < i; ++j)
                out[j] = sine(out[j]);
            value = run > 0 ? out[i - 1] : value;
        } else if (out) {
            for (const int end = i + run; i < end; ++i) {
                p += signedStep;
                out[i] = p;
            }
            value = run > 0 ? p : value;
        } else if (run > 0) {
            // Only the state is wanted: the additions alone, four to a round.
            int j = 0;
            for (; j + 4 <= run; j += 4) {
                p += signedStep;
                p += signedStep;
                p += signedStep;
                p += signedStep;
            }
            for (; j < run; ++j)
                p += signedStep;
            i += run;
            value = sineWave ? sine(p) : p;
        }
        if (i == n)
            break;
        // One step as tick() takes it, turn and range check included.
        if (up) {
            p += step;
            if (p >= 1.0f) {
                p -= step;
                up = false;
            }
        } else {
            p -= step;
            if (p <= -1.0f) {
                p += step;
                up = true;
            }
        }
        if (!(p >= -1.0f && p <= 1.0f)) {
            p = kStartPhase;
            up = true;
        }
        value = sineWave ? sine(p) : p;
        if (out)
            out[i] = value;
        ++i;
    }
    phase = p;
    rising = up;
    output = value;
}

void LFOx::setFrequency(float hz)
{
    const bool usable = std::isfinite(hz) && hz > 0.0f;
    increment = usable ? 4.0f * hz / rate_ : 0.0f;
}

void LFOx::restart()
{
    phase = kStartPhase;
    rising = true;
    output = 0.0f;
}

}  // namespace effects
