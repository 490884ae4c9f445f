// Four-lane arithmetic: the one home of the instrument's SSE2 code, each operation with a scalar twin.
//
// Float4 holds four floats, Double2 two doubles, Int2 two 32-bit integers, Mask4 four lanes of a
// comparison. Every operation gives each lane the one IEEE single- (or double-) precision
// operation the plain loop would give it, so the SSE2 form (namespace dsp::sse2) and its scalar
// twin (dsp::scalar, a loop over the lanes) give the same bits; tests/SimdT.cpp holds them to
// that. The instrument uses whichever of the two is inline in dsp: SSE2 where the target has it
// (x86_64, and the 32-bit build with -msse2), the scalar twin where it has not or where the build
// asks for it (QRV_SCALAR, which CI builds so that the twins stay real code). Loads and stores
// need no alignment. Plain values and functions: no state, nothing allocated.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/Flush.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define QRV_HAS_SSE2 1
#endif
#if defined(QRV_HAS_SSE2) && !defined(QRV_SCALAR)
#define QRV_USE_SSE2 1
#endif

namespace dsp {

// --- the scalar twins ---
#if defined(QRV_USE_SSE2)
namespace scalar {
#else
inline namespace scalar {
#endif

struct Float4 {
    float lane[4];
};
struct Double2 {
    double lane[2];
};
struct Int2 {
    std::int32_t lane[2];
};
struct Mask4 {
    bool lane[4];
};

namespace detail {
template <typename F>
inline Float4 eachLane(F f)
{
    return {{f(0), f(1), f(2), f(3)}};
}
template <typename F>
inline Mask4 eachMask(F f)
{
    return {{f(0), f(1), f(2), f(3)}};
}
}  // namespace detail

inline Float4 load4(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store4(float* p, Float4 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = v.lane[i];
}
inline Float4 splat4(float v) { return {{v, v, v, v}}; }
inline Float4 set4(float l0, float l1, float l2, float l3) { return {{l0, l1, l2, l3}}; }
inline Float4 zero4() { return splat4(0.0f); }
template <int I>
inline float lane(Float4 v)
{
    return v.lane[I];
}

inline Float4 operator+(Float4 a, Float4 b) { return detail::eachLane([&](int i) { return a.lane[i] + b.lane[i]; }); }
inline Float4 operator-(Float4 a, Float4 b) { return detail::eachLane([&](int i) { return a.lane[i] - b.lane[i]; }); }
inline Float4 operator*(Float4 a, Float4 b) { return detail::eachLane([&](int i) { return a.lane[i] * b.lane[i]; }); }
inline Float4 abs4(Float4 v) { return detail::eachLane([&](int i) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v.lane[i]) & 0x7FFFFFFFu); }); }

/// Lanes (x, v0, v1, v2): each lane moves up one, the highest drops out, x comes in at the bottom.
inline Float4 shiftIn(Float4 v, float x) { return {{x, v.lane[0], v.lane[1], v.lane[2]}}; }
/// Rows a, b, c, d become columns: lane j of the k-th result is lane k of the j-th argument.
inline void transpose4(Float4& a, Float4& b, Float4& c, Float4& d)
{
    const Float4 r[4] = {a, b, c, d};
    a = {{r[0].lane[0], r[1].lane[0], r[2].lane[0], r[3].lane[0]}};
    b = {{r[0].lane[1], r[1].lane[1], r[2].lane[1], r[3].lane[1]}};
    c = {{r[0].lane[2], r[1].lane[2], r[2].lane[2], r[3].lane[2]}};
    d = {{r[0].lane[3], r[1].lane[3], r[2].lane[3], r[3].lane[3]}};
}

inline Mask4 mask4(bool l0, bool l1, bool l2, bool l3) { return {{l0, l1, l2, l3}}; }
inline Mask4 greaterThan(Float4 a, Float4 b) { return detail::eachMask([&](int i) { return a.lane[i] > b.lane[i]; }); }
inline Mask4 lessThan(Float4 a, Float4 b) { return detail::eachMask([&](int i) { return a.lane[i] < b.lane[i]; }); }
/// Unequal, or either a NaN.
inline Mask4 notEqual(Float4 a, Float4 b) { return detail::eachMask([&](int i) { return a.lane[i] != b.lane[i]; }); }
/// Not at or below: greater, or either a NaN.
inline Mask4 notAtMost(Float4 a, Float4 b) { return detail::eachMask([&](int i) { return !(a.lane[i] <= b.lane[i]); }); }
inline Mask4 operator|(Mask4 a, Mask4 b) { return detail::eachMask([&](int i) { return a.lane[i] || b.lane[i]; }); }
inline Mask4 operator&(Mask4 a, Mask4 b) { return detail::eachMask([&](int i) { return a.lane[i] && b.lane[i]; }); }
/// Lane i of the mask in bit i.
inline int maskBits(Mask4 m) { return int{m.lane[0]} | int{m.lane[1]} << 1 | int{m.lane[2]} << 2 | int{m.lane[3]} << 3; }
/// Each lane from ifSet where the mask is set, else from otherwise.
inline Float4 select(Mask4 m, Float4 ifSet, Float4 otherwise)
{
    return detail::eachLane([&](int i) { return m.lane[i] ? ifSet.lane[i] : otherwise.lane[i]; });
}

inline Float4 flushed(Float4 v) { return detail::eachLane([&](int i) { return dsp::flushed(v.lane[i]); }); }
inline Float4 flushedSubnormal(Float4 v) { return detail::eachLane([&](int i) { return dsp::flushedSubnormal(v.lane[i]); }); }
inline Float4 safeOutput(Float4 v) { return detail::eachLane([&](int i) { return dsp::safeOutput(v.lane[i]); }); }

inline Double2 set2(double l0, double l1) { return {{l0, l1}}; }
inline Double2 splat2(double v) { return {{v, v}}; }
template <int I>
inline double lane(Double2 v)
{
    return v.lane[I];
}
inline Double2 operator+(Double2 a, Double2 b) { return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}}; }
inline Double2 operator-(Double2 a, Double2 b) { return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}}; }
/// Each lane truncated towards 0 (a lane beyond the int32 range is undefined, as a cast is).
inline Int2 truncate2(Double2 v) { return {{static_cast<std::int32_t>(v.lane[0]), static_cast<std::int32_t>(v.lane[1])}}; }
inline Double2 toDouble2(Int2 v) { return {{static_cast<double>(v.lane[0]), static_cast<double>(v.lane[1])}}; }
template <int I>
inline std::int32_t lane(Int2 v)
{
    return v.lane[I];
}
/// The four lanes of low and high, rounded to floats: low's in lanes 0 and 1.
inline Float4 narrow4(Double2 low, Double2 high)
{
    return {{static_cast<float>(low.lane[0]), static_cast<float>(low.lane[1]), static_cast<float>(high.lane[0]),
             static_cast<float>(high.lane[1])}};
}
/// Frames k and k + 1 of data for the four frames of low (lanes 0, 1) and high (lanes 2, 3):
/// data[k] into a, data[k + 1] into b. Every k is at least 0.
inline void loadPairs4(const float* data, Int2 low, Int2 high, Float4& a, Float4& b)
{
    const std::int32_t k[4] = {low.lane[0], low.lane[1], high.lane[0], high.lane[1]};
    for (int i = 0; i < 4; ++i) {
        a.lane[i] = data[k[i]];
        b.lane[i] = data[k[i] + 1];
    }
}

}  // namespace scalar

// --- the SSE2 forms ---
#if defined(QRV_HAS_SSE2)
#if defined(QRV_USE_SSE2)
inline namespace sse2 {
#else
namespace sse2 {
#endif

// The register itself, whose + − × GCC's and clang's vector arithmetic give lane by lane (a struct
// around it cost the reverb's block form three instructions a frame).
using Float4 = __m128;
struct Double2 {
    __m128d v;
};
struct Int2 {
    __m128i v;  // the low two lanes
};
struct Mask4 {
    __m128 v;  // all bits set in a lane that is true
};

inline Float4 load4(const float* p) { return _mm_loadu_ps(p); }
inline void store4(float* p, Float4 v) { _mm_storeu_ps(p, v); }
inline Float4 splat4(float v) { return _mm_set1_ps(v); }
inline Float4 set4(float l0, float l1, float l2, float l3) { return _mm_setr_ps(l0, l1, l2, l3); }
inline Float4 zero4() { return _mm_setzero_ps(); }
template <int I>
inline float lane(Float4 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I)));
}

inline Float4 abs4(Float4 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

inline Float4 shiftIn(Float4 v, float x) { return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(x)); }
inline void transpose4(Float4& a, Float4& b, Float4& c, Float4& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

inline Mask4 mask4(bool l0, bool l1, bool l2, bool l3)
{
    return {_mm_castsi128_ps(_mm_setr_epi32(-int{l0}, -int{l1}, -int{l2}, -int{l3}))};
}
inline Mask4 greaterThan(Float4 a, Float4 b) { return {_mm_cmpgt_ps(a, b)}; }
inline Mask4 lessThan(Float4 a, Float4 b) { return {_mm_cmplt_ps(a, b)}; }
inline Mask4 notEqual(Float4 a, Float4 b) { return {_mm_cmpneq_ps(a, b)}; }
inline Mask4 notAtMost(Float4 a, Float4 b) { return {_mm_cmpnle_ps(a, b)}; }
inline Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline int maskBits(Mask4 m) { return _mm_movemask_ps(m.v); }
inline Float4 select(Mask4 m, Float4 ifSet, Float4 otherwise)
{
    return _mm_or_ps(_mm_and_ps(m.v, ifSet), _mm_andnot_ps(m.v, otherwise));
}

/// dsp::flushed on four lanes, without a branch: a mask built from the exponent bits.
inline Float4 flushed(Float4 x)
{
    // One step added to the exponent field leaves 0 (zero, subnormal) at one step and carries the
    // all-ones field (infinite, NaN) into the sign bit; as signed numbers only the normal exponents
    // then lie above one step.
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(static_cast<int>(kFloatExponentBits)));
    const __m128i step = _mm_set1_epi32(static_cast<int>(kFloatExponentStep));
    const __m128i normal = _mm_cmpgt_epi32(_mm_add_epi32(exponent, step), step);
    return _mm_and_ps(x, _mm_castsi128_ps(normal));
}

/// dsp::flushedSubnormal on four lanes, without a branch.
inline Float4 flushedSubnormal(Float4 x)
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(static_cast<int>(kFloatExponentBits)));
    const __m128i tiny = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    return _mm_andnot_ps(_mm_castsi128_ps(tiny), x);
}

/// dsp::safeOutput on four lanes, without a branch.
inline Float4 safeOutput(Float4 x)
{
    const __m128 loudest = _mm_set1_ps(kLoudestOutput);
    const __m128 quietest = _mm_set1_ps(-kLoudestOutput);
    const __m128 low = _mm_cmpngt_ps(x, quietest);  // not above −loudest: NaN too
    const __m128 high = _mm_cmpgt_ps(x, loudest);
    const __m128 inRange = _mm_or_ps(_mm_andnot_ps(high, flushedSubnormal(x)), _mm_and_ps(high, loudest));
    const __m128 limited = _mm_or_ps(_mm_andnot_ps(low, inRange), _mm_and_ps(low, quietest));
    return _mm_andnot_ps(_mm_cmpunord_ps(x, x), limited);  // and a NaN becomes 0
}

inline Double2 set2(double l0, double l1) { return {_mm_set_pd(l1, l0)}; }
inline Double2 splat2(double v) { return {_mm_set1_pd(v)}; }
template <int I>
inline double lane(Double2 v)
{
    if constexpr (I == 0)
        return _mm_cvtsd_f64(v.v);
    else
        return _mm_cvtsd_f64(_mm_unpackhi_pd(v.v, v.v));
}
inline Double2 operator+(Double2 a, Double2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Double2 operator-(Double2 a, Double2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Int2 truncate2(Double2 v) { return {_mm_cvttpd_epi32(v.v)}; }
inline Double2 toDouble2(Int2 v) { return {_mm_cvtepi32_pd(v.v)}; }
template <int I>
inline std::int32_t lane(Int2 v)
{
    if constexpr (I == 0)
        return _mm_cvtsi128_si32(v.v);
    else
        return _mm_cvtsi128_si32(_mm_shuffle_epi32(v.v, 1));
}
inline Float4 narrow4(Double2 low, Double2 high) { return _mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v)); }

namespace detail {
/// Frames k and k + 1 side by side in the low half.
inline __m128 framePair(const float* data, std::int32_t k)
{
    // k is at least 0: as unsigned it needs no sign extension.
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + static_cast<std::uint32_t>(k))));
}
}  // namespace detail

inline void loadPairs4(const float* data, Int2 low, Int2 high, Float4& a, Float4& b)
{
    const __m128 ab01 = _mm_unpacklo_ps(detail::framePair(data, lane<0>(low)), detail::framePair(data, lane<1>(low)));
    const __m128 ab23 = _mm_unpacklo_ps(detail::framePair(data, lane<0>(high)), detail::framePair(data, lane<1>(high)));
    a = _mm_movelh_ps(ab01, ab23);
    b = _mm_movehl_ps(ab23, ab01);
}

}  // namespace sse2
#endif

// --- the floating-point environment ---

/// How a block form flushes its memories, decided once per block by its caller: value by value
/// (each: dsp::flushed wherever a value is read back or kept), or by the arithmetic itself
/// (byArithmetic: under flush-to-zero and denormals-are-zero no operation makes a subnormal or
/// takes one in, so those flushes would change nothing but the sign of a zero). What byArithmetic
/// leaves to the block form is an infinity or a NaN that reached a memory: each block form that
/// takes it looks for one once per block and clears its memories when it finds one.
enum class Flushing { each, byArithmetic };

/// Sets flush-to-zero and denormals-are-zero for its scope (one rendered block), where the target
/// has the SSE control register: both targets, in either build, since scalar float arithmetic
/// runs on SSE there too. Decaying envelopes, filters and reverb tails would otherwise reach
/// subnormal floats, which cost many times the normal arithmetic. The previous mode is restored,
/// so the host's own code runs as it expects.
class DenormalGuard {
public:
    DenormalGuard()
    {
#if defined(__SSE__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~DenormalGuard()
    {
#if defined(__SSE__)
        _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

    /// What the block forms may leave to the arithmetic in this scope: byArithmetic where the
    /// guard set the modes, each where the target has none. (An emulator that ignores the modes,
    /// as valgrind does, computes subnormals there, slowly but finitely.)
    static constexpr Flushing flushing()
    {
#if defined(__SSE__)
        return Flushing::byArithmetic;
#else
        return Flushing::each;
#endif
    }

private:
#if defined(__SSE__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_ = 0;
#endif
};

/// dsp::flushed(x) when F is each, x itself when the arithmetic flushes (T float or Float4).
template <Flushing F, typename T>
inline T flushedIf(T x)
{
    if constexpr (F == Flushing::each)
        return flushed(x);
    else
        return x;
}

/// True when none of x[0 … n) is infinite or NaN: x · 0 is 0 for every finite x and NaN for the rest.
inline bool allFinite(const float* x, int n)
{
    Float4 sum4 = zero4();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        sum4 = sum4 + load4(x + i) * zero4();
    float sum = (lane<0>(sum4) + lane<1>(sum4)) + (lane<2>(sum4) + lane<3>(sum4));
    for (; i < n; ++i)
        sum += x[i] * 0.0f;
    return sum == sum;
}

}  // namespace dsp
