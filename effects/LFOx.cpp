// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
#include "effects/LFOx.h"

#include <cmath>

namespace effects {

namespace {

// Half a unit in the last place of a float below 1 in size, at most: what one step's rounding can
// add to the phase's way towards a turn.
constexpr double kStepRounding = 0x1p-24;

}  // namespace

void LFOx::tick(float* out, int n)
{
    stepPhases(out, n);
    if (out && waveform_ == kSineOfTriangle)
        for (int i = 0; i < n; ++i)
            out[i] = sine(out[i]);
}

void LFOx::stepPhases(float* phases, int n)
{
    // tick() with the state in locals, kept in registers over the call.
    float p = phase_;
    bool up = rising_;
    const float stepSize = increment_;
    for (int i = 0; i < n;) {
        // Steps that cannot reach a turn: the phase moves away from the turn behind it and stays
        // short of the one ahead by more than the steps' rounding, so neither the turn nor the
        // range check can act, and the steps are bare additions.
        int run = 0;
        if (stepSize >= 0.0f && stepSize <= 1.0f && p >= -1.0f && p <= 1.0f) {
            const double room = up ? 1.0 - p : 1.0 + p;
            const double steps = room / (stepSize + kStepRounding) - 1.0;
            run = steps >= n - i ? n - i : steps > 0.0 ? static_cast<int>(steps) : 0;
        }
        const float signedStep = up ? stepSize : -stepSize;
        if (phases) {
            for (const int end = i + run; i < end; ++i) {
                p += signedStep;
                phases[i] = p;
            }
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
        }
        if (i == n)
            break;
        // One step as tick() takes it, turn and range check included.
        step(p, up, stepSize);
        if (phases)
            phases[i] = p;
        ++i;
    }
    if (n > 0)
        output_ = valueAt(waveform_, p);
    phase_ = p;
    rising_ = up;
}

void LFOx::setFrequency(float hz)
{
    const bool usable = std::isfinite(hz) && hz > 0.0f;
    increment_ = usable ? 4.0f * hz / rate_ : 0.0f;
}

void LFOx::restart()
{
    phase_ = kStartPhase;
    rising_ = true;
    output_ = 0.0f;
}

}  // namespace effects
