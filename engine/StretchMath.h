// Arithmetic over the frames of a stretch: fills, products and sums of float arrays, four at a time.
//
// Each element gets the one single-precision operation the plain loop would give it, so the values
// are the same bit for bit; the four-lane operations (dsp/Simd.h) only do four elements at once.
// Arrays need no alignment; an output may not overlap an input. Plain functions: no state, no
// allocation.
#pragma once

#include "dsp/Flush.h"
#include "dsp/Simd.h"

namespace engine::stretch {

/// out[i] = v for i < n.
inline void fill(float* out, int n, float v)
{
    int i = 0;
    const dsp::Float4 v4 = dsp::splat4(v);
    for (; i + 4 <= n; i += 4)
        dsp::store4(out + i, v4);
    for (; i < n; ++i)
        out[i] = v;
}

/// out[i] = 0 + a[i] · b[i] for i < n (the sum of one voice: 0 + −0 is +0, as the loop's sum gave).
inline void products(float* out, const float* a, const float* b, int n)
{
    int i = 0;
    const dsp::Float4 zero = dsp::zero4();
    for (; i + 4 <= n; i += 4)
        dsp::store4(out + i, zero + dsp::load4(a + i) * dsp::load4(b + i));
    for (; i < n; ++i)
        out[i] = 0.0f + a[i] * b[i];
}

/// sum[i] += a[i] · b[i] for i < n.
inline void addProducts(float* sum, const float* a, const float* b, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        dsp::store4(sum + i, dsp::load4(sum + i) + dsp::load4(a + i) * dsp::load4(b + i));
    for (; i < n; ++i)
        sum[i] += a[i] * b[i];
}

/// sum[i] += c · b[i] for i < n.
inline void addScaled(float* sum, float c, const float* b, int n)
{
    int i = 0;
    const dsp::Float4 c4 = dsp::splat4(c);
    for (; i + 4 <= n; i += 4)
        dsp::store4(sum + i, dsp::load4(sum + i) + c4 * dsp::load4(b + i));
    for (; i < n; ++i)
        sum[i] += c * b[i];
}

/// out[i] −= a[i] for i < n.
inline void subtract(float* out, const float* a, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        dsp::store4(out + i, dsp::load4(out + i) - dsp::load4(a + i));
    for (; i < n; ++i)
        out[i] -= a[i];
}

/// x[i] = dsp::safeOutput(x[i]) for i < n.
inline void guardOutput(float* x, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        dsp::store4(x + i, dsp::safeOutput(dsp::load4(x + i)));
    for (; i < n; ++i)
        x[i] = dsp::safeOutput(x[i]);
}

}  // namespace engine::stretch
