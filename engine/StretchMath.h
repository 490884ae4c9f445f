// Arithmetic over the frames of a stretch: fills, products and sums of float arrays, four at a time.
//
// Each element gets the one single-precision operation the plain loop would give it, so the values
// are the same bit for bit; SSE (on both targets) only does four elements at once. Arrays need no
// alignment; an output may not overlap an input. Plain functions: no state, no allocation.
#pragma once

#include "dsp/Flush.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::stretch {

/// out[i] = v for i < n.
inline void fill(float* out, int n, float v)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 v4 = _mm_set1_ps(v);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, v4);
#endif
    for (; i < n; ++i)
        out[i] = v;
}

/// out[i] = 0 + a[i] · b[i] for i < n (the sum of one voice: 0 + −0 is +0, as the loop's sum gave).
inline void products(float* out, const float* a, const float* b, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(zero, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i))));
#endif
    for (; i < n; ++i)
        out[i] = 0.0f + a[i] * b[i];
}

/// sum[i] += a[i] · b[i] for i < n.
inline void addProducts(float* sum, const float* a, const float* b, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(sum + i,
                      _mm_add_ps(_mm_loadu_ps(sum + i), _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i))));
#endif
    for (; i < n; ++i)
        sum[i] += a[i] * b[i];
}

/// sum[i] += c · b[i] for i < n.
inline void addScaled(float* sum, float c, const float* b, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 c4 = _mm_set1_ps(c);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_mul_ps(c4, _mm_loadu_ps(b + i))));
#endif
    for (; i < n; ++i)
        sum[i] += c * b[i];
}

/// out[i] −= a[i] for i < n.
inline void subtract(float* out, const float* a, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(a + i)));
#endif
    for (; i < n; ++i)
        out[i] -= a[i];
}

/// x[i] = dsp::safeOutput(x[i]) for i < n.
inline void guardOutput(float* x, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(x + i, dsp::safeOutput(_mm_loadu_ps(x + i)));
#endif
    for (; i < n; ++i)
        x[i] = dsp::safeOutput(x[i]);
}

}  // namespace engine::stretch
