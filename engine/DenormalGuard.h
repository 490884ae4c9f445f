// Sets flush-to-zero and denormals-are-zero for the scope of one rendered block.
//
// Decaying envelopes, filters and reverb tails would otherwise reach subnormal floats, which
// cost many times the normal arithmetic on x86. The previous mode is restored, so the host's
// own code runs as it expects.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define QRV_HAS_MXCSR 1
#endif

namespace engine {

class DenormalGuard {
public:
    DenormalGuard()
    {
#if defined(QRV_HAS_MXCSR)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~DenormalGuard()
    {
#if defined(QRV_HAS_MXCSR)
        _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(QRV_HAS_MXCSR)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_ = 0;
#endif
};

}  // namespace engine
