#include "tools/audition/Audition.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace audition {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

struct Note {
    double on, off;
    int key, velocity;
};

// Times in seconds.
constexpr Note kPhrase[] = {
    {0.00, 0.35, 48, 100}, {0.40, 0.75, 55, 95},  {0.80, 1.15, 60, 105}, {1.20, 1.55, 64, 90},
    {1.60, 1.95, 67, 100}, {2.00, 2.35, 72, 110}, {2.40, 3.00, 62, 100}, {2.90, 3.40, 64, 95},
    {3.50, 5.00, 57, 105},
};
constexpr double kPhraseEnd = 5.0;

double decibels(double level) { return 20.0 * std::log10(std::max(level, 1e-10)); }

}  // namespace

Result play(host::Plugin& plugin, int program, double tailLimit)
{
    plugin.setOfflineRendering(true);
    plugin.setSampleRate(kRate);
    plugin.setBlockSize(kBlock);
    plugin.setProgram(program);
    plugin.resume();
    Result result;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    std::vector<host::MidiMessage> events;
    double sum = 0.0, peak = 0.0;
    long phraseFrames = 0, quietFrames = 0;
    const long endFrame = static_cast<long>(kPhraseEnd * kRate);
    const long limitFrame = endFrame + static_cast<long>(tailLimit * kRate);
    for (long start = 0; start < limitFrame; start += kBlock) {
        events.clear();
        for (const Note& note : kPhrase) {
            for (auto [time, on] : {std::pair{note.on, true}, std::pair{note.off, false}}) {
                const long frame = static_cast<long>(std::lround(time * kRate));
                if (frame >= start && frame < start + kBlock)
                    events.push_back({static_cast<int>(frame - start),
                                      {static_cast<std::uint8_t>(on ? 0x90 : 0x80), static_cast<std::uint8_t>(note.key),
                                       static_cast<std::uint8_t>(on ? note.velocity : 0)},
                                      3});
            }
        }
        plugin.process(events, kBlock, outputs);
        for (int i = 0; i < kBlock; ++i) {
            const double l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
            if (!std::isfinite(l) || !std::isfinite(r)) {
                result.finite = false;
                continue;
            }
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            const long frame = start + i;
            if (frame < endFrame) {
                sum += 0.5 * (l * l + r * r);
                ++phraseFrames;
            } else {
                quietFrames = std::max(std::fabs(l), std::fabs(r)) < 1e-4 ? quietFrames + 1 : 0;
                if (quietFrames >= kRate / 5) {
                    result.tailEnds = true;
                    result.tailSeconds = static_cast<double>(frame - endFrame - quietFrames) / kRate;
                    break;
                }
            }
        }
        if (result.tailEnds)
            break;
    }
    plugin.suspend();
    result.rmsDb = decibels(std::sqrt(sum / std::max<long>(phraseFrames, 1)));
    result.peakDb = decibels(peak);
    return result;
}

}  // namespace audition
