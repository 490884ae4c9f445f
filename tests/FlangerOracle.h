// The flanger frame by frame, written plainly from its laws, for tests to hold effects::Flanger to.
//
// One tick: the silence count, the sweep from the oscillator (or the comb's fixed sweep), both
// delays moved every third tick, the fed-back inputs, both lines. The same arithmetic as the
// flanger's, on the delay line's and the oscillator's own per-sample calls, so every value is the
// same bits; only the laws' constants are repeated here.
#pragma once

#include <cstdint>

#include "dsp/Flush.h"
#include "dsp/SampleRate.h"
#include "effects/DelayL.h"
#include "effects/Flanger.h"
#include "effects/LFOx.h"

namespace test {

class FlangerOracle {
public:
    explicit FlangerOracle(float rate = dsp::kDefaultSampleRate)
        : rate_(dsp::usableRate(rate)),
          lineRate_(rate_),
          rateInt_(static_cast<std::int32_t>(lineRate_)),
          silenceLimit_(static_cast<float>(rateInt_ - 1)),
          lineA_(lineDelay(0.00608, lineRate_), kLargestLineDelay),
          lineB_(lineDelay(0.0266, lineRate_), kLargestLineDelay)
    {
        oscillator_.setWaveform(effects::LFOx::kSineOfTriangle);
    }

    void setSampleRate(float rate) { rate_ = dsp::usableRate(rate); }

    void setDepth(float v)
    {
        if (rate_ != lineRate_) {
            lineRate_ = rate_;
            rateInt_ = static_cast<std::int32_t>(rate_);
            lineA_.resize(rateInt_);
            lineB_.resize(rateInt_);
            silenceLimit_ = static_cast<float>(rateInt_ - 1);
        }
        if (!(v >= 0.0f))
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        const float c = 0.4f * v + 0.5f;
        depth_ = c;
        feedback_ = 0.5f * (c + 0.119f);
        oscillator_.setIncrement(1.6f / (lineRate_ * (c + 1.1f)));
    }

    effects::Flanger::Output tick(float x, bool combMode)
    {
        if (x > 0.0f)
            silenceCount = 0;
        if (isQuiet()) {
            outA_ = 0.0f;
            outB_ = 0.0f;
            return {0.0f, 0.0f};
        }
        const float b = combMode ? 2.0f : oscillator_.tick() * depth_ + 1.0f;
        sweep_ = b;
        if (++updateCounter_ >= 3) {
            const auto rate = static_cast<float>(rateInt_);
            lineA_.setDelay(b * 0.0032f * rate);
            lineB_.setDelay(b * 0.014f * rate);
            updateCounter_ = 0;
        }
        const float inA = dsp::flushed(x + outA_ * feedback_);
        const float inB = dsp::flushed(x + outB_ * feedback_);
        if (outA_ > effects::DelayL::kStartValue)
            silenceCount = 0;
        else
            ++silenceCount;
        outA_ = dsp::flushed(lineA_.tick(inA));
        outB_ = dsp::flushed(lineB_.tick(inB));
        return {outA_, outB_};
    }

    bool isQuiet() const { return static_cast<float>(silenceCount) > silenceLimit_; }
    float sweep() const { return sweep_; }
    const effects::LFOx& oscillator() const { return oscillator_; }
    const effects::DelayL& lineA() const { return lineA_; }
    const effects::DelayL& lineB() const { return lineB_; }

    std::int32_t silenceCount = 0;

private:
    static constexpr std::int32_t kLargestLineDelay = static_cast<std::int32_t>(effects::Flanger::kMaxSampleRate);
    static std::int32_t lineDelay(double seconds, float rate) { return 100 + static_cast<std::int32_t>(seconds * rate); }

    float rate_;
    float lineRate_;
    std::int32_t rateInt_;
    float silenceLimit_;
    effects::DelayL lineA_;
    effects::DelayL lineB_;
    effects::LFOx oscillator_;
    float depth_ = 0.3f;
    float feedback_ = 0.0f;
    float outA_ = 0.0f;
    float outB_ = 0.0f;
    float sweep_ = 0.0f;
    std::int32_t updateCounter_ = 0;
};

}  // namespace test
