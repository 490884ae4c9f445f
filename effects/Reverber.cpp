// Stereo reverb: eight damped combs in parallel and four all-passes in series per channel, fed by the summed input.
#include "effects/Reverber.h"

#include <cmath>
#include <limits>

namespace effects {

namespace {

// Written so that a NaN lands on the lower limit rather than in a feedback coefficient.
float limited(float x, float lo, float hi)
{
    if (!(x >= lo))
        return lo;
    return x > hi ? hi : x;
}

}  // namespace

Reverber::Reverber()
{
    for (std::size_t i = 0; i < kCombs; ++i) {
        combsLeft[i].length = kCombLengths[i];
        combsRight[i].length = kCombLengths[i] + kStereoSpread;
    }
    for (std::size_t i = 0; i < kAllPasses; ++i) {
        allPassesLeft[i].length = kAllPassLengths[i];
        allPassesRight[i].length = kAllPassLengths[i] + kStereoSpread;
        allPassesLeft[i].feedback = kAllPassFeedback;
        allPassesRight[i].feedback = kAllPassFeedback;
    }
    updateGains();
    mute();
}

void Reverber::updateGains()
{
    const float feedback = limited(roomSize, 0.0f, kMaxRoomSize);
    const float damp = limited(damping, 0.0f, kMaxDamping);
    for (auto* combs : {&combsLeft, &combsRight}) {
        for (ReverbComb& comb : *combs) {
            comb.feedback = feedback;
            comb.damp1 = damp;
            comb.damp2 = 1.0f - damp;
        }
    }
}

void Reverber::mute()
{
    // Whole arrays rather than the cells in use: no length the owner may have written can send
    // the clearing past the end, and it costs a few hundred cells more on a rare call.
    for (auto* combs : {&combsLeft, &combsRight}) {
        for (ReverbComb& comb : *combs)
            comb.buffer.fill(0.0f);
    }
    for (auto* allPasses : {&allPassesLeft, &allPassesRight}) {
        for (ReverbAllPass& allPass : *allPasses)
            allPass.buffer.fill(0.0f);
    }
}

void Reverber::setMix(float m)
{
    const float v = limited(m, 0.0f, 1.0f);
    wet = 3.0f * v * v;
    dry = 1.0f - v * v;
}

void Reverber::setSpace(float s)
{
    const float v = limited(s, 0.0f, 1.0f);
    damping = kMaxDamping * v;
    roomSize = 0.28f * v + 0.7f;
    updateGains();
}

}  // namespace effects
