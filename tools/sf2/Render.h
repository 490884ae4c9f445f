// Renders SoundFont regions as the SoundFont plays them, at 44100 Hz, into the sound of one zone.
//
// A zone is rendered for one key with its tuning folded into the resampling ratio, so that the key
// is exact. Plucked and struck sounds are baked into one-shots: attenuation, the low-pass and the
// volume envelope of a held note are applied as the SoundFont would play it (its short loop
// repeating under the decay), then it fades to zero; the modulation envelope bends pitch and
// cutoff as it runs, and each half of a stereo pair keeps its own tuning and attenuation while the
// pair keeps its loudness. Sustained sounds keep a loop, resampled to a whole number of output
// samples so the seam stays smooth. Not for real-time threads: everything allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/soundset/Resample.h"
#include "tools/soundset/SoundSet.h"
#include "tools/sf2/SoundFont.h"

namespace sf2 {

inline constexpr double kOutputRate = soundset::kOutputRate;
inline constexpr double kMaxLoopSustain = 400;  // centibels: below that a held note has decayed away

/// Output samples per source sample for the region sounding at outputRoot, tuning included.
double resampleRatio(const Region& region, int outputRoot);

/// The region's sound as -1..1 floats from its start to its end, with the loop positions relative
/// to start. A stereo pair is mixed to mono when its halves line up and move together
/// (correlation 0.9 or more); otherwise the left half stands alone.
struct SourceSound {
    std::vector<float> samples;
    std::size_t loopStart = 0;
    std::size_t loopEnd = 0;  // one past; equal to loopStart when the region does not loop
    bool looped = false;
};
SourceSound sourceSound(const SoundFont& font, const Region& region);
/// True when the region is a joined stereo pair whose halves sourceSound would mix.
bool halvesMix(const SoundFont& font, const Region& region);

using soundset::Rendered;

/// Renders a looped region at 44100 Hz for playedKey (default: its root key): the loop is unrolled,
/// resampled at a ratio nudged so that a whole number of its repeats spans a whole number of output
/// samples, and cut where the result repeats exactly. Attenuation, the low-pass (its cutoff where
/// the modulation envelope's sustain leaves it) and the sustain level are applied (the sustain
/// level only when it is no more than 40 dB down: a sound that decays away keeps the level it was
/// recorded at). A stereo pair sounds at the loudness its two halves have.
bool renderLooped(const SoundFont& font, const Region& region, Rendered& out, std::string& error, int playedKey = -1);

/// Renders a held note of the regions sounding together at playedKey (default: the first one's
/// root key) as a one-shot of at most `seconds`, ending in a short fade to zero.
bool renderOneShot(const SoundFont& font, const std::vector<const Region*>& layers, double seconds, Rendered& out,
                   std::string& error, int playedKey = -1);

/// The level the layers' low-pass takes from each key low..high (dB, the mean power from 10 to 110 ms
/// of the note at that key; for held notes at the cutoff the modulation envelope's sustain
/// leaves); all 0 when they are unfiltered.
std::vector<double> filterLossDb(const SoundFont& font, const std::vector<const Region*>& layers, int low, int high,
                                 bool held);

}  // namespace sf2
