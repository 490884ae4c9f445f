// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
#include "effects/LFOx.h"

#include <cmath>

namespace effects {

float LFOx::tick()
{
    if (rising) {
        phase += increment;
        if (phase >= 1.0f) {
            phase -= increment;
            rising = false;
        }
    } else {
        phase -= increment;
        if (phase <= -1.0f) {
            phase += increment;
            rising = true;
        }
    }
    // A negative, infinite or NaN increment written by the owner would walk the phase out of
    // [-1, 1] for good, and the vibrato or sweep with it: start the cycle again instead.
    if (!(phase >= -1.0f && phase <= 1.0f)) {
        phase = kStartPhase;
        rising = true;
    }
    output = waveform == kSineOfTriangle ? std::sin(phase) : phase;
    return output;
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
