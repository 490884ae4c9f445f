// A host's audio thread for tests that change the instrument's state from other threads while it plays.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "EventBlock.h"
#include "dsp/Flush.h"
#include "plugin/VstSynth.h"

namespace test {

/// Renders blocks on a thread of its own from construction until stop(): before each block `fill`
/// writes the block's events (with the thread's own random numbers, from `seed`), then the block is
/// rendered and its samples checked, and the thread pauses a little, as a host's thread waits for
/// its next buffer. Counts are read from any thread.
class AudioThread {
public:
    using Fill = std::function<void(EventBlock&, std::minstd_rand&)>;

    AudioThread(qrv::VstSynth& synth, int frames, unsigned seed, std::chrono::microseconds pause, Fill fill)
        : thread_([this, &synth, frames, seed, pause, fill = std::move(fill)] {
              std::minstd_rand random(seed);
              EventBlock events;
              std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
              float* outputs[] = {left.data(), right.data()};
              while (running_) {
                  fill(events, random);
                  synth.processEvents(events.list());
                  synth.processReplacing(nullptr, outputs, frames);
                  for (std::size_t i = 0; i < left.size(); ++i)
                      if (!safe(left[i]) || !safe(right[i]))
                          ++unsafe_;
                  ++blocks_;
                  std::this_thread::sleep_for(pause);
              }
          })
    {
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    ~AudioThread() { stop(); }

    /// Ends the loop after the block under way and waits for the thread.
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    long blocks() const { return blocks_.load(); }
    /// Samples of either channel that were not finite or went beyond the output's bound (+24 dBFS).
    long unsafeSamples() const { return unsafe_.load(); }

private:
    static bool safe(float x) { return std::isfinite(x) && std::fabs(x) <= dsp::kLoudestOutput; }

    std::atomic<bool> running_{true};
    std::atomic<long> blocks_{0}, unsafe_{0};
    std::thread thread_;  // last: it starts once the counts above exist
};

}  // namespace test
