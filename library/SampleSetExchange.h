// Hands freshly loaded sample sets to the audio thread, without any lock or wait on its side.
//
// Two complete sets exist: the live one, which the audio thread reads, and a spare one. Loading
// always fills the spare set, on a worker thread of its own, while the audio thread goes on
// playing the live set; the worker then publishes it. The audio thread adopts a published set at
// the start of its next block, before it reads any sample of that block, and re-attaches its
// players itself. So only the audio thread ever touches the players, and no buffer is freed or
// replaced while it is read, whichever thread asked for the load.
//
// One atomic word holds which set is live and whether the spare is published; every change of it
// is a single compare-and-swap, so the two threads always agree on which set is free:
//   - the audio thread adopts: {live a, published} → {live 1 − a};
//   - the worker takes a published set back to load it again, if the audio thread has not
//     adopted it yet: {live a, published} → {live a}; when that fails, the audio thread just
//     adopted it and the old live set, whose last block is over, is the free one.
//
// Requests from the audio thread (a MIDI program change) are posted and return at once; the
// worker picks them up within a few milliseconds. Requests from any other thread return once the
// new set is loaded and published, so it plays from the next block on.
//
// The same worker also runs one other kind of small job for its owner (reading the scale file a
// program names), with the same rules: posted from the audio thread, waited for elsewhere, the
// latest request wins.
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
    /// Fills a set with the files of one sound-set code; runs on the worker only.
    using LoadFunction = std::function<void(Set& set, int code)>;
    /// The owner's other job, run on the worker with the value of the latest request.
    using JobFunction = std::function<void(int value)>;

    explicit SampleSetExchange(LoadFunction load, JobFunction job = nullptr)
        : load_(std::move(load)), job_(std::move(job)), worker_([this] { run(); })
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

    struct Block {
        const Set* set;  // the live set, for the whole block
        bool switched;   // the set changed since the last block: re-attach the players
    };

    /// Adopts a published set, if there is one, and returns the live set. Never waits.
    Block beginBlock()
    {
        audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        inBlock_ = true;
        std::uint32_t state = state_.load(std::memory_order_acquire);
        bool switched = false;
        if ((state & kPublished) &&
            state_.compare_exchange_strong(state, liveOf(state) ^ 1u, std::memory_order_acq_rel)) {
            state = liveOf(state) ^ 1u;
            switched = true;
            adopted_.fetch_add(1, std::memory_order_release);
        }
        return {&slots_[liveOf(state)], switched};
    }

    /// Marks the end of the block that beginBlock opened.
    void endBlock() { inBlock_ = false; }

    // --- any thread ---

    /// True on the thread that renders: inside a block, or the thread that rendered the last one.
    bool onAudioThread() const
    {
        return inBlock_ || audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    /// Loads the set with this code into the spare set and publishes it. From the audio thread
    /// the request is posted and the call returns at once; from any other thread the call returns
    /// once the set is published. When requests cross, the latest one wins.
    void request(int code) { submit(sets_, code); }

    /// Runs the owner's job with this value on the worker, as request does for a set.
    void requestJob(int value) { submit(jobs_, value); }

    /// The set asked for last: published or already live. For reading outside the audio thread
    /// while no further request runs (the owner's own thread, tests).
    const Set& newest() const
    {
        const std::uint32_t state = state_.load(std::memory_order_acquire);
        return slots_[(state & kPublished) ? liveOf(state) ^ 1u : liveOf(state)];
    }

    /// How many sets have been published, and how many of them the audio thread has adopted.
    std::uint64_t published() const { return published_.load(std::memory_order_acquire); }
    std::uint64_t adopted() const { return adopted_.load(std::memory_order_acquire); }

private:
    static constexpr std::uint32_t kPublished = 2;
    static constexpr auto kPollInterval = std::chrono::milliseconds(2);
    static std::uint32_t liveOf(std::uint32_t state) { return state & 1u; }

    // A request is one 64-bit word, its ticket above its code, so the newest one is taken whole.
    static std::uint64_t pack(std::uint32_t ticket, int code)
    {
        return (static_cast<std::uint64_t>(ticket) << 32) | static_cast<std::uint32_t>(code);
    }
    static std::uint32_t ticketOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
    static int codeOf(std::uint64_t word) { return static_cast<int>(static_cast<std::uint32_t>(word)); }

    /// One kind of request: the newest one posted, and the ticket of the last one done.
    struct Queue {
        std::atomic<std::uint64_t> request{0};
        std::uint32_t completed = 0;  // under mutex_
    };

    void submit(Queue& queue, int value)
    {
        const std::uint32_t ticket = post(queue.request, value);
        if (onAudioThread())
            return;
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return queue.completed >= ticket || stopping_; });
    }

    /// Publishes a request unless a newer one is already there; lock-free, for the audio thread too.
    std::uint32_t post(std::atomic<std::uint64_t>& request, int value)
    {
        const std::uint32_t ticket = tickets_.fetch_add(1, std::memory_order_relaxed) + 1;
        const std::uint64_t word = pack(ticket, value);
        std::uint64_t current = request.load(std::memory_order_relaxed);
        while (ticketOf(current) < ticket &&
               !request.compare_exchange_weak(current, word, std::memory_order_release, std::memory_order_relaxed)) {
        }
        return ticket;
    }

    static bool waiting(const Queue& queue)
    {
        return ticketOf(queue.request.load(std::memory_order_acquire)) > queue.completed;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, kPollInterval, [&] { return stopping_ || waiting(sets_) || waiting(jobs_); });
            if (stopping_)
                break;
            for (Queue* queue : {&sets_, &jobs_}) {
                const std::uint64_t word = queue->request.load(std::memory_order_acquire);
                if (ticketOf(word) <= queue->completed)
                    continue;
                lock.unlock();
                if (queue == &sets_)
                    loadAndPublish(codeOf(word));
                else if (job_)
                    job_(codeOf(word));
                lock.lock();
                queue->completed = ticketOf(word);
                done_.notify_all();
            }
        }
        done_.notify_all();
    }

    void loadAndPublish(int code)
    {
        // Find the free set: take back a published one the audio thread has not adopted yet.
        std::uint32_t state = state_.load(std::memory_order_acquire);
        while ((state & kPublished) &&
               !state_.compare_exchange_weak(state, liveOf(state), std::memory_order_acq_rel)) {
        }
        // Now nothing is published; only this thread publishes, so the spare stays free.
        const std::uint32_t spare = liveOf(state_.load(std::memory_order_acquire)) ^ 1u;
        load_(slots_[spare], code);
        state_.store(liveOf(spare ^ 1u) | kPublished, std::memory_order_release);
        published_.fetch_add(1, std::memory_order_release);
    }

    Set slots_[2];
    std::atomic<std::uint32_t> state_{0};  // bit 0: live set; bit 1: the spare is published
    std::atomic<std::uint32_t> tickets_{0};
    Queue sets_;
    Queue jobs_;
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> adopted_{0};
    std::atomic<std::thread::id> audioThread_{};
    static inline thread_local bool inBlock_ = false;

    LoadFunction load_;
    JobFunction job_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace library
