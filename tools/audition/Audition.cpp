#include "tools/audition/Audition.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <iterator>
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

constexpr double kTuneTail = 2.0;  // seconds rendered after a tune's end
constexpr double kNoLoudness = -200.0;

double decibels(double level) { return 20.0 * std::log10(std::max(level, 1e-10)); }

struct Meter {
    Meter() : state(ebur128_init(2, kRate, EBUR128_MODE_I)) {}
    ~Meter() { ebur128_destroy(&state); }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void add(const float* left, const float* right, int frames)
    {
        interleaved.resize(2 * static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            interleaved[2 * static_cast<std::size_t>(i)] = left[i];
            interleaved[2 * static_cast<std::size_t>(i) + 1] = right[i];
        }
        if (state)
            ebur128_add_frames_float(state, interleaved.data(), static_cast<std::size_t>(frames));
    }
    double lufs() const
    {
        double value = kNoLoudness;
        if (!state || ebur128_loudness_global(state, &value) != EBUR128_SUCCESS || !std::isfinite(value))
            return kNoLoudness;
        return value;
    }

    ebur128_state* state;
    std::vector<float> interleaved;
};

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

Tune tuneFrom(const std::string& name, const midifile::File& file, double maxSeconds)
{
    Tune tune;
    tune.name = name;
    const long end = std::lround(maxSeconds * kRate);
    tune.frames = std::min(end, std::lround(file.durationSeconds * kRate));
    bool held[16][128] = {};
    for (const midifile::Event& event : file.events) {
        const long frame = std::lround(event.seconds * kRate);
        if (event.channel() == 9 || frame >= tune.frames)
            continue;
        const std::uint8_t kind = event.kind();
        if (kind == 0x90 || kind == 0x80) {
            const bool on = kind == 0x90 && event.bytes[2] > 0;
            held[event.channel()][event.bytes[1] & 127] = on;
        } else if (kind != 0xA0 && kind != 0xD0 && kind != 0xE0) {
            continue;
        }
        host::MidiMessage message;
        message.frame = static_cast<int>(frame);
        std::copy(std::begin(event.bytes), std::end(event.bytes), std::begin(message.bytes));
        message.size = event.size;
        tune.messages.push_back(message);
    }
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            if (held[channel][key])
                tune.messages.push_back({static_cast<int>(tune.frames),
                                         {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0},
                                         3});
    return tune;
}

Loudness loudness(host::Plugin& plugin, int program, const std::vector<Tune>& tunes)
{
    plugin.setOfflineRendering(true);
    plugin.setSampleRate(kRate);
    plugin.setBlockSize(kBlock);
    Loudness result;
    Meter whole;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    std::vector<host::MidiMessage> batch;
    double peak = 0.0;
    for (const Tune& tune : tunes) {
        plugin.setProgram(program);
        plugin.resume();
        Meter alone;
        const long frames = tune.frames + static_cast<long>(kTuneTail * kRate);
        std::size_t next = 0;
        for (long start = 0; start < frames; start += kBlock) {
            const int count = static_cast<int>(std::min<long>(kBlock, frames - start));
            batch.clear();
            for (; next < tune.messages.size() && tune.messages[next].frame < start + count; ++next) {
                host::MidiMessage message = tune.messages[next];
                message.frame -= static_cast<int>(start);
                batch.push_back(message);
            }
            plugin.process(batch, count, outputs);
            for (int i = 0; i < count; ++i) {
                const float l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
                if (!std::isfinite(l) || !std::isfinite(r)) {
                    result.finite = false;
                    left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = 0.0f;
                    continue;
                }
                peak = std::max({peak, std::fabs(static_cast<double>(l)), std::fabs(static_cast<double>(r))});
            }
            whole.add(left.data(), right.data(), count);
            alone.add(left.data(), right.data(), count);
        }
        plugin.suspend();
        result.tuneLufs.push_back(alone.lufs());
    }
    result.wholeLufs = whole.lufs();
    result.peakDb = decibels(peak);
    return result;
}

}  // namespace audition
