// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
#include "effects/LFOx.h"

#include <cmath>

namespace effects {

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
