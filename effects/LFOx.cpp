// Low-frequency oscillator: a triangle between -1 and +1, or the sine of that triangle, for vibrato and flanger sweeps.
#include "effects/LFOx.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace effects {

namespace {

// Half a unit in the last place of a float below 1 in size, at most: what one step's rounding can
// add to the phase's way towards a turn.
constexpr double kStepRounding = 0x1p-24;

// Within this many steps of zero the phase is stepped rather than taken in closed form.
constexpr float kFewSteps = 16.0f;

/// 2^e as a double, for e within the exponents of normal doubles.
double powerOfTwo(int e)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

/// What n times `p += s` in float arithmetic leaves, the same bits, in a few operations a binade.
/// While p stays within one binade (the floats of one exponent, spaced u apart) and the exact sum
/// p + s stays within it too, the rounded sum is p + d with d = s rounded to a multiple of u, the
/// same d for every p there. Where s lies halfway between two multiples, rounding to even makes
/// the first sum's mantissa even, and from an even one d is s rounded to the even multiple: the
/// same d again. So k such additions are p + k·d, exactly, in double arithmetic. Zero and
/// subnormal operands, the halfway sum from an odd mantissa and the step over a binade's edge are
/// taken as the addition itself; no other sum can flush (both operands normal, the exact sum
/// inside a binade of normals).
float repeatedSum(float p, float s, int n)
{
    if (n > 0 && s == 0.0f)
        return p + s;  // the first sum settles a signed or flushed zero; the rest change nothing
    // Near zero the binades hold a step or two each: the additions themselves cost less there.
    const float nearZero = kFewSteps * std::fabs(s);
    while (n > 0) {
        if (std::fabs(p) < nearZero) {
            p += s;
            --n;
            continue;
        }
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(p);
        const int biased = static_cast<int>(bits >> 23 & 0xFF);
        if (biased == 0 || biased == 0xFF || !(std::fabs(s) >= 0x1p-126f)) {
            p += s;
            --n;
            continue;
        }
        const double u = powerOfTwo(biased - 150);  // the spacing of p's binade
        const double lo = u * 0x1p23, hi = u * 0x1p24;
        const double r = static_cast<double>(s) / u;                // exact: u is a power of two
        const double whole = (r + 0x1.8p52) - 0x1.8p52;              // r to the nearest, ties to even
        if (!(std::fabs(r) < 0x1p51) || (std::fabs(r - whole) == 0.5 && (bits & 1) != 0)) {
            p += s;
            --n;
            continue;
        }
        // In magnitudes along p's sign: a = |p|, the exact sum a + j·step + toward for step j.
        const double sign = p < 0.0f ? -1.0 : 1.0;
        const double a = std::fabs(static_cast<double>(p)), toward = sign * s, step = sign * whole * u;
        const double first = a + toward;
        if (!(first >= lo && first <= hi)) {
            p += s;
            --n;
            continue;
        }
        if (step == 0.0)
            return p;  // s is under half a spacing: every sum rounds back to p
        // Steps j = 0 … k−1 whose exact sums stay in [lo, hi]: the quotient's whole part and one,
        // less one where the quotient's rounding crossed a whole number (checked exactly).
        const double room = step > 0.0 ? (hi - first) / step : (first - lo) / -step;
        int k = room >= n - 1 ? n : static_cast<int>(room) + 1;
        const double last = first + (k - 1) * step;
        if (!(last >= lo && last <= hi))
            --k;
        p = static_cast<float>(sign * (a + k * step));
        n -= k;
        if (n > 0) {
            p += s;  // the step over the binade's edge
            --n;
        }
    }
    return p;
}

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
    const std::int64_t start = steps_;
    steps_ += n;
    if (!phases && cycle_ > 0 && n >= cycle_) {
        // Whole cycles leave the oscillator as they found it.
        n = static_cast<int>(n % cycle_);
        if (n == 0) {
            output_ = valueAt(waveform_, phase_);
            return;
        }
    }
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
            // Only the state is wanted: the additions in closed form.
            p = repeatedSum(p, signedStep, run);
            i += run;
        }
        if (i == n)
            break;
        // One step as tick() takes it, turn and range check included.
        const bool wasRising = up;
        step(p, up, stepSize);
        if (wasRising && !up && cycle_ == 0)
            noteTopTurn(p, start + i + 1);
        if (phases)
            phases[i] = p;
        ++i;
    }
    if (n > 0)
        output_ = valueAt(waveform_, p);
    phase_ = p;
    rising_ = up;
}

void LFOx::noteTopTurn(float phase, std::int64_t at)
{
    if (!(increment_ >= 0x1p-60f))
        return;
    if (topTurnAt_ >= 0 && std::bit_cast<std::uint32_t>(phase) == std::bit_cast<std::uint32_t>(topTurnPhase_)) {
        cycle_ = at - topTurnAt_;
        return;
    }
    topTurnAt_ = at;
    topTurnPhase_ = phase;
}

void LFOx::setFrequency(float hz)
{
    const bool usable = std::isfinite(hz) && hz > 0.0f;
    setIncrement(usable ? 4.0f * hz / rate_ : 0.0f);
}

void LFOx::restart()
{
    phase_ = kStartPhase;
    rising_ = true;
    output_ = 0.0f;
    forgetCycle();
}

}  // namespace effects
