// Four one-pole filters in series over a stretch of samples: the tone filters' chain.
//
// out[i] = f3(f2(f1(f0(in[i])))), each filter ticked once per sample in order, its memory and
// last output left as n ticks leave them: the same bits as ticking the four in turn. The four
// filters run side by side, one per lane of a dsp::Float4, each a sample behind the one before
// it, so that every lane's input is the output the lane below gave one step earlier. Where the
// arithmetic flushes (dsp::Flushing::byArithmetic) the memories are not flushed step by step: it
// makes no subnormal, and a memory made infinite or NaN is cleared once, at the end of the stretch.
// Threads: the caller's (the audio thread); plain arithmetic, nothing allocated.
#pragma once

#include <array>

#include "engine/FilterOneP.h"

namespace engine {

/// The chain over n samples of in into out (in and out may be the same array).
void runChain(std::array<FilterOneP, 4>& filters, const float* in, float* out, int n,
              dsp::Flushing flushing = dsp::Flushing::each);

}  // namespace engine
