// Stereo reverb: eight damped combs in parallel and four all-passes in series per channel, fed by the summed input.
//
// Both channels hear the same mono sum; the right channel's filters are 23 samples longer than the
// left ones, which is all that makes the two tails differ. The lengths are fixed numbers of samples
// and do not follow the sample rate, so every delay memory is a fixed array inside the object and
// nothing is allocated after construction (the object is about 120 KB: build it once, with its owner).
//
// Every value read back from a delay memory, the combs' low-pass memory and the sum that leaves the
// all-passes are flushed to 0 when they are subnormal (a decaying tail would otherwise crawl through
// slow denormal arithmetic, here and in whatever follows) and also when they are infinite or NaN, so
// that one bad input sample is dropped when it comes round again instead of ringing in the feedback
// loop for ever. The final outputs are flushed when subnormal: the tail ends in exact zeros. Under
// flush-to-zero and denormals-are-zero (dsp::DenormalGuard, as the plug-in renders) the arithmetic
// does the first part itself and process leaves those flushes out; it then looks once per call for
// an infinity or a NaN in its outputs, which every memory reaches within one turn of its longest
// comb, and clears every memory when it finds one: a bad input costs the tail, not the reverb.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "dsp/Flush.h"
#include "dsp/Simd.h"

namespace effects {

namespace reverb_detail {

// Lengths of the left channel's filters; the right channel adds kStereoSpread to each.
inline constexpr std::array<std::int32_t, 8> kCombLengths = {1115, 1188, 1277, 1355, 1422, 1491, 1556, 1616};
inline constexpr std::array<std::int32_t, 4> kAllPassLengths = {555, 440, 340, 224};
inline constexpr std::int32_t kStereoSpread = 23;

// Room for the longest filter of each kind, right channel included.
inline constexpr std::size_t kCombCapacity =
    static_cast<std::size_t>(*std::max_element(kCombLengths.begin(), kCombLengths.end()) + kStereoSpread);
inline constexpr std::size_t kAllPassCapacity =
    static_cast<std::size_t>(*std::max_element(kAllPassLengths.begin(), kAllPassLengths.end()) + kStereoSpread);

}  // namespace reverb_detail

/// Feedback comb with a one-pole low-pass in its loop: the echo returns `length` samples later and
/// each return is darker than the last.
class ReverbComb {
public:
    /// The comb's law, for one comb or four side by side (T float or dsp::Float4): from the echo y
    /// read back (flushed) and the input x, the low-pass memory moves and the value to write back.
    template <dsp::Flushing F = dsp::Flushing::each, typename T>
    static T feed(T y, T x, T& store, T damp1, T damp2, T feedback)
    {
        store = dsp::flushedIf<F>(y * damp2 + store * damp1);
        return x + store * feedback;
    }

    std::array<float, reverb_detail::kCombCapacity> buffer{};
    std::int32_t length = 1;  // cells of buffer in use, 1 … capacity
    std::int32_t index = 0;
    float feedback = 0.0f;
    float damp1 = 0.0f;  // share of the low-pass memory kept per step
    float damp2 = 1.0f;  // share of the new echo taken in, 1 − damp1
    float store = 0.0f;  // the low-pass memory
};

/// Schroeder all-pass with feedback 0.5: smears each echo into a dense cluster without colouring it.
/// Its direct path inverts the input.
class ReverbAllPass {
public:
    /// The all-pass law, for one value or four (T float or dsp::Float4): from the value b read
    /// back (flushed) and the input x, what goes into the memory (written) and the output.
    template <typename T>
    static T pass(T b, T x, T feedback, T& written)
    {
        written = x + b * feedback;
        return b - x;
    }

    std::array<float, reverb_detail::kAllPassCapacity> buffer{};
    std::int32_t length = 1;  // cells of buffer in use, 1 … capacity
    std::int32_t index = 0;
    float feedback = 0.5f;
};

class Reverber {
public:
    static constexpr std::size_t kCombs = reverb_detail::kCombLengths.size();
    static constexpr std::size_t kAllPasses = reverb_detail::kAllPassLengths.size();
    static constexpr auto& kCombLengths = reverb_detail::kCombLengths;
    static constexpr auto& kAllPassLengths = reverb_detail::kAllPassLengths;
    static constexpr std::int32_t kStereoSpread = reverb_detail::kStereoSpread;

    /// Scales the summed input so that eight combs at high feedback stay well inside ±1.
    static constexpr float kInputGain = 0.015f;
    static constexpr float kAllPassFeedback = 0.5f;
    /// Highest comb feedback the room control reaches; updateGains never goes above it, because at
    /// 1 and beyond the tail would never die or would grow without bound.
    static constexpr float kMaxRoomSize = 0.98f;
    /// Highest damping the room control reaches; updateGains keeps damping within [0, kMaxDamping].
    static constexpr float kMaxDamping = 0.4f;

    /// Samples the output must stay quiet before the owner may treat the reverb as silent (about
    /// one second at 44100 Hz; it does not follow the rate).
    static constexpr std::int32_t kSilenceLimit = 44100;
    /// A summed, scaled input above this restarts the silence count.
    static constexpr float kLoudInput = 0.1f;
    /// An output above this, on either channel, restarts the silence count.
    static constexpr float kAudibleOutput = 0.0001f;

    static constexpr float kStartRoomSize = 0.84f;
    static constexpr float kStartDamping = 0.2f;

    struct Frame {
        float left = 0.0f;
        float right = 0.0f;
    };

    /// Start settings (room 0.84, damping 0.2, wet 1, dry 0), filters bound to their lengths,
    /// coefficients computed and memories clear.
    Reverber();

    /// The reverb over a stretch of frames: left[i] and right[i] (distinct arrays) are the inputs
    /// of frame i and are replaced by its outputs, the reverberated sum of both inputs at the wet
    /// gain plus each input at the dry gain; the silence count moves on frame by frame, and
    /// `output` holds the last frame run. The frames run in order and the
    /// call stops after the first frame at whose end quiet() holds: it returns the number of
    /// frames run (n unless the reverb fell quiet, at least 1 when n > 0); the frames after them
    /// are left as they were. The combs run four to a SIMD register and the all-passes four frames
    /// to one; wet, dry and the filters' coefficients are read once per call. flushing is what the
    /// caller's floating-point environment leaves to the arithmetic (see the top of this file).
    /// Arithmetic only: no allocation, no division, no branch on the settings.
    int process(float* left, float* right, int n, dsp::Flushing flushing = dsp::Flushing::each);

    /// Gives every comb feedback = roomSize and damping = damping, each first limited to the
    /// range the controls reach (a NaN counts as 0).
    void updateGains();

    /// Clears every delay memory. The combs' low-pass memories, the positions, the settings and
    /// silenceCount stay as they are.
    void mute();

    /// The mix control m (limited to [0, 1]): wet = 3 m², dry = 1 − m².
    void setMix(float m);

    /// The space control s (limited to [0, 1]): damping = 0.4 s, room size = 0.28 s + 0.7; then
    /// updateGains.
    void setSpace(float s);

    /// True once the output has stayed quiet for more than kSilenceLimit samples.
    bool quiet() const { return silenceCount > kSilenceLimit; }

    /// The input law, for one frame or four (T float or dsp::Float4): the mono sum the combs hear.
    template <typename T>
    static T inputOf(T left, T right, T inputGain)
    {
        return (left + right) * inputGain;
    }
    /// The output law of one channel: the all-passes' sum (flushed: near the end of a tail their
    /// differences of tiny values can fall below the normal range) at the wet gain plus the input
    /// at the dry gain, flushed where subnormal (a small gain can take a normal value there).
    template <dsp::Flushing F = dsp::Flushing::each, typename T>
    static T outputOf(T sum, T in, T wetGain, T dryGain)
    {
        if constexpr (F == dsp::Flushing::each)
            return dsp::flushedSubnormal(dsp::flushed(sum) * wetGain + in * dryGain);
        else
            return sum * wetGain + in * dryGain;
    }

    // Settings, read by process (wet, dry) and by updateGains (roomSize, damping).
    float roomSize = kStartRoomSize;
    float damping = kStartDamping;
    float wet = 1.0f;
    float dry = 0.0f;

    std::array<ReverbComb, kCombs> combsLeft;
    std::array<ReverbComb, kCombs> combsRight;
    std::array<ReverbAllPass, kAllPasses> allPassesLeft;
    std::array<ReverbAllPass, kAllPasses> allPassesRight;

    Frame output;
    /// Samples since the input or the output was last loud; saturates instead of wrapping. The
    /// owner resets it to 0 at a note start.
    std::int32_t silenceCount = 0;

private:
    template <dsp::Flushing F>
    int run(float* left, float* right, int n);
};

}  // namespace effects
