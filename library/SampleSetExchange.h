// Hands freshly loaded sample sets to the audio thread, without any lock or wait on its side.
//
// Two complete sets exist: the live one, which the audio thread reads, and a spare one. Loading
// always fills the spare set, on a worker thread of its own, while the audio thread goes on
// playing the live set. Only the switch itself must not overlap a rendered block, and for that
// the two sides share one flag, the render token:
//   - the audio thread takes it with one atomic exchange at the start of a block and gives it
//     back at the end; when the worker holds it (for the few microseconds of a switch), the audio
//     thread does not wait but renders that one block without voices;
//   - the worker takes it only between blocks, makes the spare set live, lets the owner re-attach
//     its players while nothing renders, and gives it back. While it waits for the token, the next
//     block leaves it alone, so a switch never waits longer than the block being rendered.
// After a switch the old live set is the spare one; no block can still be reading it, because the
// switch happened between blocks. So no buffer is ever freed or replaced while it is read,
// whichever thread asked for the load.
//
// Requests from the audio thread (a MIDI program change) are posted and return at once; the
// worker picks them up within a few milliseconds. Requests from any other thread wait until the
// new set is live, so a program selected from the editor or the host has its sound when the call
// returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace library {

template <typename Set>
class SampleSetExchange {
public:
    /// load fills a set with the files of one sound-set code; it runs on the worker only.
    /// attach runs on the worker right after a switch, while no block renders.
    using LoadFunction = std::function<void(Set& set, int code)>;
    using AttachFunction = std::function<void(Set& live)>;

    SampleSetExchange(LoadFunction load, AttachFunction attach)
        : load_(std::move(load)), attach_(std::move(attach)), worker_([this] { run(); })
    {
    }

    ~SampleSetExchange()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    SampleSetExchange(const SampleSetExchange&) = delete;
    SampleSetExchange& operator=(const SampleSetExchange&) = delete;

    // --- audio thread ---

    /// Takes the render token for one block and returns the live set, or nullptr when a switch
    /// holds it right now (the block then renders without voices). Never blocks.
    const Set* beginBlock()
    {
        audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // A waiting switch gets this block, so the worker never waits longer than one block.
        if (switchWaiting_.load(std::memory_order_acquire) || token_.exchange(true, std::memory_order_acquire))
            return nullptr;
        inBlock_ = true;
        return &sets_[live_.load(std::memory_order_relaxed)];
    }

    /// Gives the token back; pairs with a beginBlock that returned a set.
    void endBlock()
    {
        inBlock_ = false;
        token_.store(false, std::memory_order_release);
    }

    // --- any thread ---

    /// True on the thread that renders: inside a block, or the thread that rendered the last one.
    bool onAudioThread() const
    {
        return inBlock_ || audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    /// Loads the set with this code into the spare set and makes it live. From the audio thread
    /// the request is posted and the call returns at once; from any other thread the call returns
    /// once the set is live. When requests cross, the latest one wins.
    void request(int code)
    {
        const std::uint32_t ticket = post(code);
        if (onAudioThread())
            return;
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return completed_ >= ticket || stopping_; });
    }

    /// The live set, for reading outside the audio thread while no switch can happen (tests,
    /// and the owner's own thread between requests).
    const Set& live() const { return sets_[live_.load(std::memory_order_acquire)]; }

    /// How many switches have been made.
    std::uint64_t switches() const { return switches_.load(std::memory_order_acquire); }

private:
    static constexpr auto kPollInterval = std::chrono::milliseconds(2);

    // A request is one 64-bit word, its ticket above its code, so the newest one is taken whole.
    static std::uint64_t pack(std::uint32_t ticket, int code)
    {
        return (static_cast<std::uint64_t>(ticket) << 32) | static_cast<std::uint32_t>(code);
    }
    static std::uint32_t ticketOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
    static int codeOf(std::uint64_t word) { return static_cast<int>(static_cast<std::uint32_t>(word)); }

    /// Publishes a request unless a newer one is already there; lock-free, for the audio thread too.
    std::uint32_t post(int code)
    {
        const std::uint32_t ticket = tickets_.fetch_add(1, std::memory_order_relaxed) + 1;
        const std::uint64_t word = pack(ticket, code);
        std::uint64_t current = pending_.load(std::memory_order_relaxed);
        while (ticketOf(current) < ticket &&
               !pending_.compare_exchange_weak(current, word, std::memory_order_release, std::memory_order_relaxed)) {
        }
        return ticket;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, kPollInterval, [&] {
                return stopping_ || ticketOf(pending_.load(std::memory_order_acquire)) > completed_;
            });
            if (stopping_)
                break;
            const std::uint64_t word = pending_.load(std::memory_order_acquire);
            if (ticketOf(word) <= completed_)
                continue;
            lock.unlock();
            loadAndSwitch(codeOf(word));
            lock.lock();
            completed_ = ticketOf(word);
            done_.notify_all();
        }
        done_.notify_all();
    }

    void loadAndSwitch(int code)
    {
        const int spare = 1 - live_.load(std::memory_order_relaxed);
        load_(sets_[spare], code);
        // Between blocks only: wait for the audio thread to finish the block it is in.
        switchWaiting_.store(true, std::memory_order_release);
        while (token_.exchange(true, std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        switchWaiting_.store(false, std::memory_order_release);
        live_.store(spare, std::memory_order_release);
        if (attach_)
            attach_(sets_[spare]);
        switches_.fetch_add(1, std::memory_order_acq_rel);
        token_.store(false, std::memory_order_release);
    }

    Set sets_[2];
    std::atomic<int> live_{0};
    std::atomic<bool> token_{false};
    std::atomic<bool> switchWaiting_{false};
    std::atomic<std::uint32_t> tickets_{0};
    std::atomic<std::uint64_t> pending_{0};
    std::atomic<std::uint64_t> switches_{0};
    std::atomic<std::thread::id> audioThread_{};
    static inline thread_local bool inBlock_ = false;

    LoadFunction load_;
    AttachFunction attach_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint32_t completed_ = 0;  // ticket of the last request made live
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace library
