// A wake-up one thread sleeps on and any thread gives, the real-time one included.
//
// notify() never blocks, locks or allocates: it sets a flag, and only when it was clear asks the
// system to wake the sleeper (on Linux sem_post, which enters the kernel only while a thread sleeps
// on it; on Windows ReleaseSemaphore). wait() sleeps until a notify() that came after the last
// wait() returned, or returns at once when one came already; however many notify() calls came
// between two waits, the next wait returns once and the one after sleeps. Whoever notifies has
// written what it asks for before it calls, and the waiter reads it after wait() returns.
// One thread waits; construction and destruction are not for the audio thread.
#pragma once

#include <atomic>
#include <memory>

namespace os {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void notify() noexcept;
    void wait() noexcept;

private:
    struct Semaphore;
    std::unique_ptr<Semaphore> semaphore_;
    std::atomic<bool> pending_{false};
};

}  // namespace os
