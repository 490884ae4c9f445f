// The reverb frame by frame, each filter a step at a time: the form tests and the benchmarks hold
// effects::Reverber::process (the block form) to.
//
// The filters' and the mix's laws are the reverb's own (ReverbComb::feed, ReverbAllPass::pass,
// Reverber::inputOf and outputOf); what this adds is their order: every comb of a channel in turn
// on the same input, summed, then the four all-passes in series, then the mix and the silence count.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/Flush.h"
#include "effects/Reverber.h"

namespace test {

/// One step of a comb: the echo read back (flushed) is its output; the input and the low-passed
/// echo go into the cell, and the position moves on.
inline float combStep(effects::ReverbComb& c, float x)
{
    float& cell = c.buffer[static_cast<std::size_t>(c.index)];
    const float y = dsp::flushed(cell);
    cell = effects::ReverbComb::feed(y, x, c.store, c.damp1, c.damp2, c.feedback);
    if (++c.index >= c.length)
        c.index = 0;
    return y;
}

/// One step of an all-pass.
inline float allPassStep(effects::ReverbAllPass& a, float x)
{
    float& cell = a.buffer[static_cast<std::size_t>(a.index)];
    const float y = effects::ReverbAllPass::pass(dsp::flushed(cell), x, a.feedback, cell);
    if (++a.index >= a.length)
        a.index = 0;
    return y;
}

/// One stereo frame through the whole reverb, its output kept in r.output and its silence count
/// moved on, as the block form does for each of its frames.
inline effects::Reverber::Frame reverbFrame(effects::Reverber& r, float inL, float inR)
{
    using effects::Reverber;
    const float input = Reverber::inputOf(inL, inR, Reverber::kInputGain);
    if (std::fabs(input) > Reverber::kLoudInput)
        r.silenceCount = 0;
    float outL = 0.0f;
    float outR = 0.0f;
    for (std::size_t i = 0; i < Reverber::kCombs; ++i) {
        outL += combStep(r.combsLeft[i], input);
        outR += combStep(r.combsRight[i], input);
    }
    for (std::size_t i = 0; i < Reverber::kAllPasses; ++i) {
        outL = allPassStep(r.allPassesLeft[i], outL);
        outR = allPassStep(r.allPassesRight[i], outR);
    }
    r.output.left = Reverber::outputOf(outL, inL, r.wet, r.dry);
    r.output.right = Reverber::outputOf(outR, inR, r.wet, r.dry);
    // Both channels count; the count saturates.
    if (std::fabs(r.output.left) > Reverber::kAudibleOutput || std::fabs(r.output.right) > Reverber::kAudibleOutput)
        r.silenceCount = 0;
    else if (r.silenceCount < std::numeric_limits<std::int32_t>::max())
        ++r.silenceCount;
    return r.output;
}

}  // namespace test
