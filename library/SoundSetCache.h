// Loaded sound sets kept in memory, filled by a loading thread of its own and played from by the
// audio thread without any lock, wait or allocation on its side.
//
// Slots. A slot holds at most one loaded set, with the code it was loaded for and its size. Only the
// loading thread fills or empties a slot: it loads into a set of its own making, then publishes the
// slot (Ready); it empties (evicts) a slot only while nobody has it pinned. The audio thread takes
// a Ready set by code with acquire, which pins it: the set it plays from stays pinned until it
// acquires another, so a set never leaves the cache while a voice plays from it. Pinning and
// evicting meet on two sequentially consistent atomics of the slot: the audio thread adds its pin,
// then checks that the slot is still Ready with that code; the loading thread marks the slot
// Evicting, then checks that it holds no pin. Whichever comes second sees the other and backs off.
//
// Requests. request(code) marks a code wanted, lock-free, from any thread, and hands back a ticket;
// the loading thread loads wanted codes first, the newest request first, and goes on with the fill
// list that prefetch gave once none is wanted. A wanted set is loaded whatever the budget; then the
// least recently used unpinned sets leave until the cache fits its budget again. A set of the fill
// list is kept only while it fits; the fill ends at the first one that does not.
//
// Failures. A set whose files fail to load is never kept: the next request of its code reads the
// files again. The load that failed answers the tickets of the requests made before it began, so
// whoever asked learns of it (failed, waitFor) without asking again. A set of the fill list that
// fails is skipped until the next fill list or a request.
//
// Memory. The budget bounds the bytes of the sets kept; while one set loads, memory passes it by
// that set at most. The loading thread allocates and frees every set; the audio thread never does.
// Threads. request, failed, acquire and the counters: any thread, real-time safe. waitFor waits: any thread
// but a real-time one (an offline render may wait). The audio thread posts without waking the
// loading thread, which looks for requests every kPollInterval.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace library {

template <typename Set>
class SoundSetCache {
public:
    /// Codes a set may have: 0 … kCodes − 1.
    static constexpr int kCodes = 128;
    static constexpr auto kPollInterval = std::chrono::milliseconds(2);

    /// Fills a fresh set with the files of a code, on the loading thread; false when a file failed,
    /// and the set is then not kept. report is false for the fill: the user is then told nothing,
    /// and the set is loaded again, with reports, once it is asked for.
    using LoadFunction = std::function<bool(Set& set, int code, bool report)>;
    /// Names one request, for asking later how the load that answered it went. 0 names none.
    using Ticket = std::uint64_t;
    /// The bytes a loaded set holds.
    using SizeFunction = std::function<std::size_t(const Set& set)>;

    SoundSetCache(LoadFunction load, SizeFunction size)
        : load_(std::move(load)), size_(std::move(size)), worker_([this] { run(); })
    {
    }

    ~SoundSetCache()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
        for (Slot& slot : slots_)
            delete slot.set.load(std::memory_order_relaxed);
    }

    SoundSetCache(const SoundSetCache&) = delete;
    SoundSetCache& operator=(const SoundSetCache&) = delete;

    // --- any thread ---

    /// The most bytes the sets kept may hold.
    void setBudget(std::size_t bytes) { budget_.store(bytes, std::memory_order_relaxed); }
    std::size_t budget() const { return budget_.load(std::memory_order_relaxed); }

    /// Asks for the set with this code to be loaded, before any set of the fill list; its ticket.
    /// Never waits, allocates nothing. A code outside 0 … kCodes − 1 is ignored (ticket 0).
    Ticket request(int code)
    {
        if (code < 0 || code >= kCodes)
            return 0;
        const Ticket ticket = tickets_.fetch_add(1, std::memory_order_seq_cst) + 1;
        latest_.store(code, std::memory_order_relaxed);
        wanted_[code / 64].fetch_or(std::uint64_t{1} << (code % 64), std::memory_order_seq_cst);
        return ticket;
    }

    /// True once a load of the set that answers this request of it has failed: the set is not in
    /// the cache, and only a new request reads its files again. Never waits, allocates nothing.
    bool failed(int code, Ticket ticket) const
    {
        return code >= 0 && code < kCodes && ticket != 0 &&
               failedUpTo_[code].load(std::memory_order_acquire) >= ticket;
    }

    /// Waits until the request with this ticket is answered; true when the set is in the cache
    /// then. Not for a real-time thread.
    bool waitFor(int code, Ticket ticket)
    {
        if (code < 0 || code >= kCodes)
            return false;
        std::unique_lock lock(mutex_);
        wake_.notify_all();
        done_.wait(lock, [&] {
            return stopping_ || find(code) || answeredUpTo_[code].load(std::memory_order_acquire) >= ticket;
        });
        return find(code) != nullptr;
    }

    /// Asks for the set and waits until it is loaded, or its load failed; true when it is in the
    /// cache then. Not for a real-time thread.
    bool waitFor(int code) { return waitFor(code, request(code)); }

    /// Replaces the fill list: these codes are loaded in order, quietly, while they fit the budget.
    /// Not for the audio thread (it copies the list).
    void prefetch(const std::vector<int>& codes)
    {
        {
            std::lock_guard lock(mutex_);
            fill_ = codes;
            fillNext_ = 0;
            refused_.fill(false);  // the files may be back: each set gets its one quiet try again
            idle_ = false;
        }
        wake_.notify_all();
    }

    /// Waits until nothing is wanted and the fill list is done. For tests, benchmarks and tools.
    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        wake_.notify_all();
        done_.wait(lock, [&] { return stopping_ || (idle_ && !anyWanted()); });
    }

    /// The cached set with this code, without pinning it, or nullptr. For the owner's own thread and
    /// tests while the set cannot leave (no load runs that could evict it).
    const Set* find(int code) const
    {
        const int index = slotOf(code);
        return index < 0 ? nullptr : slots_[index].set.load(std::memory_order_acquire);
    }

    /// Sets loaded since construction (each load counts, the fill's included), sets and bytes kept.
    std::uint64_t loads() const { return loads_.load(std::memory_order_acquire); }
    int setCount() const { return count_.load(std::memory_order_acquire); }
    std::size_t bytesUsed() const { return used_.load(std::memory_order_acquire); }

    // --- audio thread (one thread at a time) ---

    /// The cached set with this code, pinned until the next acquire that finds a set, or nullptr
    /// when it is not cached (the set pinned before stays pinned). Marks it the most recently used.
    /// Never waits, allocates nothing.
    const Set* acquire(int code)
    {
        for (int index = 0; index < kSlots; ++index) {
            Slot& slot = slots_[index];
            if (slot.state.load(std::memory_order_acquire) != Ready ||
                slot.code.load(std::memory_order_acquire) != code)
                continue;
            if (index != pinned_)
                slot.pins.fetch_add(1, std::memory_order_seq_cst);
            if (slot.state.load(std::memory_order_seq_cst) != Ready ||
                slot.code.load(std::memory_order_seq_cst) != code) {
                if (index != pinned_)
                    slot.pins.fetch_sub(1, std::memory_order_release);
                continue;  // it is leaving the cache
            }
            if (index != pinned_) {
                if (pinned_ >= 0)
                    slots_[pinned_].pins.fetch_sub(1, std::memory_order_release);
                pinned_ = index;
            }
            slot.lastUsed.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return slot.set.load(std::memory_order_acquire);
        }
        return nullptr;
    }

private:
    static constexpr int kSlots = kCodes;
    enum State : int { Empty, Ready, Evicting };

    struct Slot {
        std::atomic<int> state{Empty};
        std::atomic<int> code{-1};
        std::atomic<int> pins{0};
        std::atomic<std::uint64_t> lastUsed{0};
        std::atomic<Set*> set{nullptr};
        std::size_t bytes = 0;  // the loading thread's
    };

    int slotOf(int code) const
    {
        for (int index = 0; index < kSlots; ++index)
            if (slots_[index].state.load(std::memory_order_acquire) == Ready &&
                slots_[index].code.load(std::memory_order_acquire) == code)
                return index;
        return -1;
    }

    bool anyWanted() const
    {
        return (wanted_[0].load(std::memory_order_acquire) | wanted_[1].load(std::memory_order_acquire)) != 0;
    }

    /// Takes one wanted code off the requests, the newest first; -1 when none is wanted.
    int takeWanted()
    {
        const int latest = latest_.load(std::memory_order_relaxed);
        const std::uint64_t latestBit = std::uint64_t{1} << (latest % 64);
        if (wanted_[latest / 64].fetch_and(~latestBit, std::memory_order_acq_rel) & latestBit)
            return latest;
        for (int word = 0; word < 2; ++word) {
            std::uint64_t bits = wanted_[word].load(std::memory_order_acquire);
            while (bits != 0) {
                const int bit = std::countr_zero(bits);
                const std::uint64_t mask = std::uint64_t{1} << bit;
                if (wanted_[word].fetch_and(~mask, std::memory_order_acq_rel) & mask)
                    return word * 64 + bit;
                bits = wanted_[word].load(std::memory_order_acquire);
            }
        }
        return -1;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            bool report = true;
            int code = takeWanted();
            if (code < 0) {
                report = false;
                while (fillNext_ < fill_.size() && code < 0) {
                    const int next = fill_[fillNext_++];
                    if (next >= 0 && next < kCodes && !refused_[next] && slotOf(next) < 0)
                        code = next;
                }
            }
            if (code < 0) {
                idle_ = true;
                done_.notify_all();
                wake_.wait_for(lock, kPollInterval,
                               [&] { return stopping_ || anyWanted() || fillNext_ < fill_.size(); });
                idle_ = false;
                continue;
            }
            // Every request of the code made until now is answered by this load: it reads the files
            // after them.
            const Ticket answers = report ? tickets_.load(std::memory_order_seq_cst) : 0;
            lock.unlock();
            const Outcome outcome = load(code, report);
            lock.lock();
            if (report) {
                if (outcome == Outcome::failed)
                    failedUpTo_[code].store(answers, std::memory_order_release);
                answeredUpTo_[code].store(answers, std::memory_order_release);
            }
            if (outcome == Outcome::fillOver)
                fillNext_ = fill_.size();  // the fill is over: the next set does not fit
            done_.notify_all();
        }
        done_.notify_all();
    }

    /// How a load went: kept (or there already), its files failed, or (for the fill) the fill ends.
    enum class Outcome { kept, failed, fillOver };

    /// Loads a set into a free slot.
    Outcome load(int code, bool report)
    {
        if (slotOf(code) >= 0)
            return Outcome::kept;
        Set* set = nullptr;
        try {
            set = new Set();
        } catch (...) {
            return report ? Outcome::failed : Outcome::fillOver;
        }
        if (!load_(*set, code, report)) {
            delete set;
            if (report)
                return Outcome::failed;
            std::lock_guard lock(mutex_);
            refused_[code] = true;
            return Outcome::failed;  // this one is left for its own request; the fill goes on
        }
        const std::size_t bytes = size_(*set);
        if (!report && used_.load(std::memory_order_relaxed) + bytes > budget()) {
            delete set;
            return Outcome::fillOver;
        }
        int free = -1;
        for (int index = 0; index < kSlots && free < 0; ++index)
            if (slots_[index].state.load(std::memory_order_acquire) == Empty)
                free = index;
        if (free < 0) {
            delete set;  // cannot happen: there are as many slots as codes
            return report ? Outcome::failed : Outcome::fillOver;
        }
        Slot& slot = slots_[free];
        slot.bytes = bytes;
        slot.set.store(set, std::memory_order_relaxed);
        slot.code.store(code, std::memory_order_relaxed);
        slot.lastUsed.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        slot.state.store(Ready, std::memory_order_seq_cst);
        used_.fetch_add(bytes, std::memory_order_acq_rel);
        count_.fetch_add(1, std::memory_order_acq_rel);
        loads_.fetch_add(1, std::memory_order_acq_rel);
        trim(free);
        return Outcome::kept;
    }

    /// Evicts the least recently used unpinned sets, never keep, until the cache fits its budget.
    void trim(int keep)
    {
        while (used_.load(std::memory_order_relaxed) > budget()) {
            int oldest = -1;
            std::uint64_t oldestUse = std::numeric_limits<std::uint64_t>::max();
            for (int index = 0; index < kSlots; ++index) {
                const Slot& slot = slots_[index];
                if (index == keep || slot.state.load(std::memory_order_acquire) != Ready ||
                    slot.pins.load(std::memory_order_acquire) != 0)
                    continue;
                const std::uint64_t use = slot.lastUsed.load(std::memory_order_relaxed);
                if (use < oldestUse) {
                    oldestUse = use;
                    oldest = index;
                }
            }
            if (oldest < 0 || !evict(slots_[oldest]))
                return;  // what is left is pinned or was pinned just now
        }
    }

    bool evict(Slot& slot)
    {
        int ready = Ready;
        if (!slot.state.compare_exchange_strong(ready, Evicting, std::memory_order_seq_cst))
            return false;
        if (slot.pins.load(std::memory_order_seq_cst) != 0) {
            slot.state.store(Ready, std::memory_order_seq_cst);
            return false;
        }
        delete slot.set.exchange(nullptr, std::memory_order_acq_rel);
        used_.fetch_sub(slot.bytes, std::memory_order_acq_rel);
        count_.fetch_sub(1, std::memory_order_acq_rel);
        slot.bytes = 0;
        slot.code.store(-1, std::memory_order_relaxed);
        slot.state.store(Empty, std::memory_order_release);
        return true;
    }

    LoadFunction load_;
    SizeFunction size_;
    std::array<Slot, kSlots> slots_{};
    int pinned_ = -1;  // the audio thread's
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<std::uint64_t> wanted_[2] = {};
    std::atomic<int> latest_{0};
    std::atomic<Ticket> tickets_{0};  // the last ticket handed out
    // Per code: the highest ticket a requested load answered, and one that failed answered.
    std::array<std::atomic<Ticket>, kCodes> answeredUpTo_{};
    std::array<std::atomic<Ticket>, kCodes> failedUpTo_{};
    std::atomic<std::size_t> budget_{std::numeric_limits<std::size_t>::max()};
    std::atomic<std::size_t> used_{0};
    std::atomic<int> count_{0};
    std::atomic<std::uint64_t> loads_{0};

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<int> fill_;
    std::size_t fillNext_ = 0;
    std::array<bool, kCodes> refused_{};  // failed quietly in this fill; loaded only when asked for
    bool idle_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace library
