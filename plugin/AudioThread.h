// Which thread renders: the one inside a block of the instrument, or the one that rendered the last.
//
// Program and parameter changes ask it where they run: on the audio thread they act at once, at
// their event's frame; elsewhere they leave their work for the next block. Lock-free throughout.
#pragma once

#include <atomic>
#include <thread>

namespace qrv {

class AudioThreadMark {
public:
    /// At the start and the end of each block, on the thread that renders it.
    void enterBlock()
    {
        thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        inBlock_ = true;
    }
    void leaveBlock() { inBlock_ = false; }

    /// True on the thread that renders: inside a block, or the thread that rendered the last one.
    bool here() const { return inBlock_ || thread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::atomic<std::thread::id> thread_{};
    static inline thread_local bool inBlock_ = false;
};

}  // namespace qrv
