// Loaded sound sets: one store for every instance of the process, filled by one loading thread and
// played from by each instance's audio thread without any lock, wait or allocation on its side.
//
// Users. Each instance is a User of the store (SoundSetCache::shared(), made by the first instance
// and gone with the last). It names sets by their codes, which mean files of its own data folder.
//
// Identity. Before it reads a set, the loading thread asks the user for the set's identity: the
// paths of its files and what the file system tells of each (volume, file number, size, times;
// os::fileIdentity). A set loaded under the same identity is shared: two instances on the same
// files hold one copy. A file changed or replaced on disk has another identity, so an instance that
// asks after the change reads it anew instead of taking the old set; an instance that resolved a
// code to a set keeps that set for the code while it stays in the store.
//
// Budget. One budget bounds the bytes of all the sets kept: the one set last (each instance sets
// the budget it reads as it starts, so the newest setting holds for the whole process). A requested
// set loads whatever the budget; sets nobody uses make room for it first, then leave, least recently
// used first, until the store fits again. A set of a fill list loads only while it fits.
//
// In use. A set is in use while an instance's audio thread plays from it (its pin, from the acquire
// that found it to the acquire that finds another) and while it answers an instance's newest
// request (its hold). A set in use is never evicted; an instance's close drops its pin and its hold.
//
// Pinning and evicting meet on two sequentially consistent atomics of the slot: the audio thread
// adds its pin, then checks that the slot still holds the set it resolved (Ready, same serial); the
// loading thread marks the slot Evicting, then checks that it holds no pin or hold. Whichever comes
// second sees the other and backs off. A serial is never reused, so a slot emptied and filled again
// is never taken for the set it held before.
//
// Requests. request(code) marks a code wanted, lock-free, from any thread, and hands back a ticket;
// the loading thread serves wanted codes first (each user's newest first, users in turn), then the
// fill lists that prefetch gave. Failures: a set whose files fail to load is never kept, and the
// load answers the tickets of the requests made before it began (failed, outOfMemory, waitFor).
//
// Waking. The loading thread sleeps on an os::WakeSignal and wakes only when asked: for a request,
// a fill list, a budget, a close or its end; never on a timer.
//
// Memory. The loading thread allocates and frees every set; the audio thread never does. A set that
// memory cannot hold, or that would leave less than kHostReserveBytes free for the host (32-bit
// processes), is not kept: the user hears it once (one message a user, through its TellFunction)
// and goes on with what it has.
//
// Threads. request, failed, outOfMemory, acquire and the counters: any thread, real-time safe.
// waitFor, waitUntilIdle, prefetch, setBudget, making and closing users: not a real-time thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/MessageBox.h"
#include "platform/os/ThreadName.h"
#include "platform/os/WakeSignal.h"

namespace library {

/// How one load of a set went.
enum class SetLoad { loaded, failed, outOfMemory };

/// What the loading thread asks of a user before it reads a set: a text that tells these files, as
/// they are now, from any others (empty: nothing can be told, the set is never shared), and the
/// bytes the set is expected to take (0 when unknown).
struct SetIdentity {
    std::string key;
    std::size_t expectedBytes = 0;
};

/// Set is default-constructible and tells its size with std::size_t bytes() const.
template <typename Set>
class SoundSetCache {
public:
    /// Codes a user may ask for: 0 … kCodes − 1.
    static constexpr int kCodes = 128;
    /// Sets the store holds at most (a slot's index fits 8 bits).
    static constexpr int kSlots = 255;
    /// The memory a 32-bit process keeps free beside the sets, for the host and its other plug-ins.
    static constexpr std::size_t kHostReserveBytes = sizeof(void*) >= 8 ? 0 : std::size_t{64} << 20;
    static constexpr const char* kOutOfMemoryText =
        "Not enough memory for this sound set: the instrument goes on with the set it has.";

    /// Names one request, for asking later how the load that answered it went. 0 names none.
    using Ticket = std::uint64_t;
    /// Fills a fresh set with the files of a code, on the loading thread. report is false for the
    /// fill: the user is then told nothing, and the set is loaded again, with reports, when asked.
    using LoadFunction = std::function<SetLoad(Set& set, int code, bool report)>;
    /// The identity of the set a code names now, on the loading thread.
    using IdentifyFunction = std::function<SetIdentity(int code)>;
    /// Tells the user a message on its behalf, on the loading thread.
    using TellFunction = std::function<void(const char* text, const char* title)>;

    class User;

    /// The process's store, made when none is alive.
    static std::shared_ptr<SoundSetCache> shared()
    {
        static std::mutex mutex;
        static std::weak_ptr<SoundSetCache> current;
        std::lock_guard lock(mutex);
        std::shared_ptr<SoundSetCache> cache = current.lock();
        if (!cache) {
            cache = std::make_shared<SoundSetCache>();
            current = cache;
        }
        return cache;
    }

    SoundSetCache() : worker_([this] { run(); }) {}

    /// Every user is gone by now (each holds the store).
    ~SoundSetCache()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify();
        worker_.join();
        for (Slot& slot : slots_)
            delete slot.set.load(std::memory_order_relaxed);
    }

    SoundSetCache(const SoundSetCache&) = delete;
    SoundSetCache& operator=(const SoundSetCache&) = delete;

    /// The most bytes the sets kept may hold; sets nobody uses leave until they fit.
    void setBudget(std::size_t bytes)
    {
        budget_.store(bytes, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            trimWanted_ = true;
        }
        wake_.notify();
    }
    std::size_t budget() const { return budget_.load(std::memory_order_relaxed); }

    /// Waits until no user wants anything and every fill list is done. For tests and tools.
    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] {
            return stopping_ || (!busy_ && !trimWanted_ &&
                                 std::none_of(users_.begin(), users_.end(), [](const User* user) { return user->hasWork(); }));
        });
    }

    /// Sets read from files since the store was made (the fills' included), sets and bytes kept,
    /// and how often the loading thread woke.
    std::uint64_t loads() const { return loads_.load(std::memory_order_acquire); }
    int setCount() const { return count_.load(std::memory_order_acquire); }
    std::size_t bytesUsed() const { return used_.load(std::memory_order_acquire); }
    std::uint64_t wakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

private:
    enum State : int { Empty, Ready, Evicting };

    struct Slot {
        std::atomic<int> state{Empty};
        std::atomic<std::uint64_t> serial{0};
        std::atomic<int> pins{0};   // audio threads playing from it
        std::atomic<int> holds{0};  // users whose newest request it answers
        std::atomic<std::uint64_t> lastUse{0};
        std::atomic<Set*> set{nullptr};
        // The loading thread's.
        std::size_t bytes = 0;
        std::string key;
    };

    /// A user's code resolved to a slot: the slot's serial above its index; 0 is none.
    static constexpr std::uint64_t resolution(int index, std::uint64_t serial)
    {
        return serial << 8 | static_cast<std::uint64_t>(index);
    }

    /// The slot a resolution names while it still holds that set, or -1.
    int slotOf(std::uint64_t resolved) const
    {
        if (resolved == 0)
            return -1;
        const int index = static_cast<int>(resolved & 0xff);
        const Slot& slot = slots_[static_cast<std::size_t>(index)];
        return slot.state.load(std::memory_order_acquire) == Ready &&
                       slot.serial.load(std::memory_order_acquire) == resolved >> 8
                   ? index
                   : -1;
    }

    struct Work {
        User* user = nullptr;
        int code = -1;
        bool report = false;
    };

    /// The next thing to load, under the mutex: requests before fills, users in turn.
    Work nextWork()
    {
        const std::size_t users = users_.size();
        for (std::size_t i = 0; i < users; ++i) {
            User* user = users_[(nextUser_ + i) % users];
            const int code = user->takeWanted();
            if (code >= 0) {
                nextUser_ = (nextUser_ + i + 1) % users;
                return {user, code, true};
            }
        }
        for (User* user : users_) {
            while (user->fillNext_ < user->fill_.size()) {
                const int code = user->fill_[user->fillNext_++];
                if (code >= 0 && code < kCodes && !user->refused_[static_cast<std::size_t>(code)] &&
                    slotOf(user->resolved_[static_cast<std::size_t>(code)].load(std::memory_order_acquire)) < 0)
                    return {user, code, false};
            }
        }
        return {};
    }

    void run()
    {
        os::nameThisThread("qrv sound sets");
        for (;;) {
            wake_.wait();
            wakeUps_.fetch_add(1, std::memory_order_relaxed);
            std::unique_lock lock(mutex_);
            if (stopping_)
                break;
            busy_ = true;
            for (Work work = nextWork(); work.user && !stopping_; work = nextWork())
                serve(work, lock);
            if (trimWanted_) {
                trimWanted_ = false;
                lock.unlock();
                trim(-1, 0);
                lock.lock();
            }
            busy_ = false;
            done_.notify_all();
        }
        done_.notify_all();
    }

    static constexpr int kReadAttempts = 3;

    /// How a load went, as the loading thread goes on from it.
    enum class Outcome { kept, failed, outOfMemory, refused, fillOver };

    void serve(const Work& work, std::unique_lock<std::mutex>& lock)
    {
        User& user = *work.user;
        const auto code = static_cast<std::size_t>(work.code);
        // Every request of the code made until now is answered by this load: it reads the files after them.
        const Ticket answers = work.report ? user.tickets_.load(std::memory_order_seq_cst) : 0;
        // The user has moved on from the set it asked for before: only its pin, if any, keeps that one.
        if (work.report && work.code == user.latest_.load(std::memory_order_relaxed))
            hold(user, -1);
        current_ = &user;
        lock.unlock();
        // What the load finds wrong is the user's to tell, without waiting for anybody.
        const os::MessageScope messages(user.messages_);
        Outcome outcome = Outcome::kept;
        int index = slotOf(user.resolved_[code].load(std::memory_order_acquire));
        if (index < 0) {
            SetIdentity identity;
            try {
                identity = user.identify_(work.code);
            } catch (...) {  // no memory for the key: not shared
            }
            index = slotOfKey(identity.key);
            if (index < 0)
                outcome = load(user, work.code, work.report, identity, index);
            if (index >= 0)
                user.resolved_[code].store(resolution(index, slots_[static_cast<std::size_t>(index)].serial.load()),
                                           std::memory_order_release);
        }
        lock.lock();
        current_ = nullptr;
        if (index >= 0 && work.report && work.code == user.latest_.load(std::memory_order_relaxed))
            hold(user, index);
        if (work.report) {
            if (outcome == Outcome::failed || outcome == Outcome::outOfMemory)
                user.failedUpTo_[code].store(answers, std::memory_order_release);
            if (outcome == Outcome::outOfMemory)
                user.memoryFailedUpTo_[code].store(answers, std::memory_order_release);
            user.answeredUpTo_[code].store(answers, std::memory_order_release);
        }
        if (outcome == Outcome::refused)
            user.refused_[code] = true;  // left for its own request; the fill goes on
        if (outcome == Outcome::fillOver)
            user.fillNext_ = user.fill_.size();  // the next set does not fit
        if (outcome == Outcome::outOfMemory && work.report && !user.toldOutOfMemory_) {
            user.toldOutOfMemory_ = true;
            current_ = &user;  // the user stays while it is told
            lock.unlock();
            try {
                user.tell_(kOutOfMemoryText, "Warning!");
            } catch (...) {  // no memory for the message either: the user learns it from the silence
            }
            lock.lock();
            current_ = nullptr;
        }
        done_.notify_all();
    }

    /// The user's newest request is answered by the set at index (-1: none yet): it holds that one
    /// from now on, and no longer the one before.
    void hold(User& user, int index)
    {
        if (user.held_ == index)
            return;
        if (user.held_ >= 0)
            slots_[static_cast<std::size_t>(user.held_)].holds.fetch_sub(1, std::memory_order_seq_cst);
        if (index >= 0)
            slots_[static_cast<std::size_t>(index)].holds.fetch_add(1, std::memory_order_seq_cst);
        user.held_ = index;
    }

    int slotOfKey(const std::string& key) const
    {
        if (key.empty())
            return -1;
        for (int index = 0; index < kSlots; ++index) {
            const Slot& slot = slots_[static_cast<std::size_t>(index)];
            if (slot.state.load(std::memory_order_acquire) == Ready && slot.key == key)
                return index;
        }
        return -1;
    }

    /// Reads a set into a free slot (index), making room first when it was asked for.
    Outcome load(User& user, int code, bool report, SetIdentity identity, int& index)
    {
        const std::size_t budget = this->budget();
        if (!report && used_.load(std::memory_order_relaxed) + identity.expectedBytes > budget)
            return Outcome::fillOver;
        if (report)
            trim(-1, identity.expectedBytes);  // while it loads, the store passes its budget by this set at most
        Set* set = nullptr;
        SetLoad result = SetLoad::outOfMemory;
        // A file written while it was read has changed its identity: read again, a few times at most.
        for (int attempt = 1;; ++attempt) {
            try {
                set = new Set();
                result = user.load_(*set, code, report);
                if (result != SetLoad::loaded || identity.key.empty() || attempt == kReadAttempts)
                    break;
                SetIdentity after = user.identify_(code);
                if (after.key == identity.key)
                    break;
                identity = std::move(after);
            } catch (...) {
                result = SetLoad::outOfMemory;
                break;
            }
            delete set;
            set = nullptr;
        }
        if (result == SetLoad::loaded && !hostKeepsItsReserve())
            result = SetLoad::outOfMemory;
        if (result != SetLoad::loaded) {
            delete set;
            if (result == SetLoad::outOfMemory)
                return report ? Outcome::outOfMemory : Outcome::fillOver;
            return report ? Outcome::failed : Outcome::refused;
        }
        const std::size_t bytes = set->bytes();
        const int free = report || used_.load(std::memory_order_relaxed) + bytes <= budget ? freeSlot() : -1;
        if (free < 0) {
            delete set;  // larger than it looked (the fill ends here), or every slot is in use
            return report ? Outcome::outOfMemory : Outcome::fillOver;
        }
        Slot& slot = slots_[static_cast<std::size_t>(free)];
        slot.bytes = bytes;
        slot.key = identity.key;
        slot.set.store(set, std::memory_order_relaxed);
        slot.serial.store(++serials_, std::memory_order_relaxed);
        slot.lastUse.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        slot.state.store(Ready, std::memory_order_seq_cst);
        used_.fetch_add(bytes, std::memory_order_acq_rel);
        count_.fetch_add(1, std::memory_order_acq_rel);
        loads_.fetch_add(1, std::memory_order_acq_rel);
        user.loads_.fetch_add(1, std::memory_order_acq_rel);
        trim(free, 0);
        index = free;
        return Outcome::kept;
    }

    /// In a 32-bit process: whether the host could still allocate its reserve beside the sets.
    static bool hostKeepsItsReserve()
    {
        if constexpr (kHostReserveBytes == 0) {
            return true;
        } else {
            void* probe = ::operator new(kHostReserveBytes, std::nothrow);
            ::operator delete(probe);
            return probe != nullptr;
        }
    }

    /// An empty slot, or one emptied of the least recently used set nobody uses; -1 when all are in use.
    int freeSlot()
    {
        for (int index = 0; index < kSlots; ++index)
            if (slots_[static_cast<std::size_t>(index)].state.load(std::memory_order_acquire) == Empty)
                return index;
        const int oldest = leastRecentlyUsed(-1);
        return oldest >= 0 && evict(slots_[static_cast<std::size_t>(oldest)]) ? oldest : -1;
    }

    int leastRecentlyUsed(int keep) const
    {
        int oldest = -1;
        std::uint64_t oldestUse = std::numeric_limits<std::uint64_t>::max();
        for (int index = 0; index < kSlots; ++index) {
            const Slot& slot = slots_[static_cast<std::size_t>(index)];
            if (index == keep || slot.state.load(std::memory_order_acquire) != Ready ||
                slot.pins.load(std::memory_order_acquire) != 0 || slot.holds.load(std::memory_order_acquire) != 0)
                continue;
            const std::uint64_t use = slot.lastUse.load(std::memory_order_relaxed);
            if (use < oldestUse) {
                oldestUse = use;
                oldest = index;
            }
        }
        return oldest;
    }

    /// Evicts the least recently used sets nobody uses, never keep, until room more bytes fit the budget.
    void trim(int keep, std::size_t room)
    {
        while (used_.load(std::memory_order_relaxed) + room > budget()) {
            const int oldest = leastRecentlyUsed(keep);
            if (oldest < 0 || !evict(slots_[static_cast<std::size_t>(oldest)]))
                return;  // what is left is in use, or was taken just now
        }
    }

    bool evict(Slot& slot)
    {
        int ready = Ready;
        if (!slot.state.compare_exchange_strong(ready, Evicting, std::memory_order_seq_cst))
            return false;
        if (slot.pins.load(std::memory_order_seq_cst) != 0 || slot.holds.load(std::memory_order_seq_cst) != 0) {
            slot.state.store(Ready, std::memory_order_seq_cst);
            return false;
        }
        delete slot.set.exchange(nullptr, std::memory_order_acq_rel);
        used_.fetch_sub(slot.bytes, std::memory_order_acq_rel);
        count_.fetch_sub(1, std::memory_order_acq_rel);
        slot.bytes = 0;
        slot.key.clear();
        slot.state.store(Empty, std::memory_order_release);
        return true;
    }

    std::array<Slot, kSlots> slots_{};
    std::uint64_t serials_ = 0;  // the loading thread's
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<std::size_t> budget_{std::numeric_limits<std::size_t>::max()};
    std::atomic<std::size_t> used_{0};
    std::atomic<int> count_{0};
    std::atomic<std::uint64_t> loads_{0};
    std::atomic<std::uint64_t> wakeUps_{0};
    os::WakeSignal wake_;

    std::mutex mutex_;  // guards what follows, and each user's fill list and hold
    std::condition_variable done_;
    std::vector<User*> users_;
    std::size_t nextUser_ = 0;
    const User* current_ = nullptr;  // whose set is being loaded, with the mutex released
    bool busy_ = false;
    bool trimWanted_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists

public:
    /// One instance's view of the store: its codes, requests, fill list, pin and hold.
    class User {
    public:
        User(std::shared_ptr<SoundSetCache> cache, LoadFunction load, IdentifyFunction identify,
             TellFunction tell = os::showMessage)
            : cache_(std::move(cache)), load_(std::move(load)), identify_(std::move(identify)), tell_(std::move(tell))
        {
            std::lock_guard lock(cache_->mutex_);
            cache_->users_.push_back(this);
        }

        /// Releases what the instance used: the sets are the store's to evict from now on. No
        /// thread may call the user any more (its audio thread included).
        ~User()
        {
            {
                std::unique_lock lock(cache_->mutex_);
                cache_->done_.wait(lock, [&] { return cache_->current_ != this; });
                auto& users = cache_->users_;
                users.erase(std::find(users.begin(), users.end(), this));
                cache_->nextUser_ = 0;
                if (pinned_ >= 0)
                    cache_->slots_[static_cast<std::size_t>(pinned_)].pins.fetch_sub(1, std::memory_order_seq_cst);
                if (held_ >= 0)
                    cache_->slots_[static_cast<std::size_t>(held_)].holds.fetch_sub(1, std::memory_order_seq_cst);
                cache_->trimWanted_ = true;
                cache_->done_.notify_all();
            }
            cache_->wake_.notify();
        }

        User(const User&) = delete;
        User& operator=(const User&) = delete;

        SoundSetCache& cache() const { return *cache_; }
        /// Where the messages of this user's loads go (its instance's, kept for its window);
        /// none: the usual form. Before the first request.
        void tellMessagesTo(os::MessageSink* sink) { messages_ = sink; }

        // --- any thread ---

        /// Asks for the set with this code, before any set of a fill list; its ticket. Never waits,
        /// allocates nothing. A code outside 0 … kCodes − 1 is ignored (ticket 0).
        Ticket request(int code)
        {
            if (code < 0 || code >= kCodes)
                return 0;
            const Ticket ticket = tickets_.fetch_add(1, std::memory_order_seq_cst) + 1;
            latest_.store(code, std::memory_order_relaxed);
            wanted_[code / 64].fetch_or(std::uint64_t{1} << (code % 64), std::memory_order_seq_cst);
            cache_->wake_.notify();
            return ticket;
        }

        /// True once a load of the set that answers this request of it has failed: the set is not
        /// in the store, and only a new request reads its files again. Never waits, allocates nothing.
        bool failed(int code, Ticket ticket) const { return reached(failedUpTo_, code, ticket); }
        /// True when that failure was memory running out.
        bool outOfMemory(int code, Ticket ticket) const { return reached(memoryFailedUpTo_, code, ticket); }

        /// Waits until the request with this ticket is answered, or the code's set is there; true
        /// when it is there then. Not for a real-time thread.
        bool waitFor(int code, Ticket ticket)
        {
            if (code < 0 || code >= kCodes)
                return false;
            std::unique_lock lock(cache_->mutex_);
            cache_->done_.wait(lock, [&] {
                return cache_->stopping_ || find(code) ||
                       answeredUpTo_[static_cast<std::size_t>(code)].load(std::memory_order_acquire) >= ticket;
            });
            return find(code) != nullptr;
        }

        /// Asks for the set and waits until it is there, or its load failed. Not for a real-time thread.
        bool waitFor(int code) { return waitFor(code, request(code)); }

        /// Replaces the fill list: these codes are loaded in order, quietly, while they fit the
        /// budget. Not for the audio thread (it copies the list).
        void prefetch(const std::vector<int>& codes)
        {
            {
                std::lock_guard lock(cache_->mutex_);
                fill_ = codes;
                fillNext_ = 0;
                refused_.fill(false);  // the files may be back: each set gets its one quiet try again
            }
            cache_->wake_.notify();
        }

        /// Waits until nothing this user asked for is wanted or loading and its fill list is done.
        void waitUntilIdle()
        {
            std::unique_lock lock(cache_->mutex_);
            cache_->done_.wait(lock, [&] { return cache_->stopping_ || (!hasWork() && cache_->current_ != this); });
        }

        /// The set this code names, without pinning it, or nullptr. For the owner's own thread and
        /// tests while the set cannot leave (no load runs that could evict it).
        const Set* find(int code) const
        {
            if (code < 0 || code >= kCodes)
                return nullptr;
            const int index = cache_->slotOf(resolved_[static_cast<std::size_t>(code)].load(std::memory_order_acquire));
            return index < 0 ? nullptr : cache_->slots_[static_cast<std::size_t>(index)].set.load(std::memory_order_acquire);
        }

        /// Sets read from files for this user (not those it found loaded by another).
        std::uint64_t loads() const { return loads_.load(std::memory_order_acquire); }

        // --- its audio thread (one thread at a time) ---

        /// The set this code names, pinned until the next acquire that finds a set, or nullptr when
        /// it is not in the store (the set pinned before stays pinned). Marks it the most recently
        /// used. Never waits, allocates nothing.
        const Set* acquire(int code)
        {
            if (code < 0 || code >= kCodes)
                return nullptr;
            const std::uint64_t resolved = resolved_[static_cast<std::size_t>(code)].load(std::memory_order_acquire);
            if (resolved == 0)
                return nullptr;
            const int index = static_cast<int>(resolved & 0xff);
            Slot& slot = cache_->slots_[static_cast<std::size_t>(index)];
            if (index != pinned_)
                slot.pins.fetch_add(1, std::memory_order_seq_cst);
            if (slot.state.load(std::memory_order_seq_cst) != Ready ||
                slot.serial.load(std::memory_order_seq_cst) != resolved >> 8) {
                if (index != pinned_)
                    slot.pins.fetch_sub(1, std::memory_order_release);
                return nullptr;  // it left the store, or is leaving
            }
            if (index != pinned_) {
                if (pinned_ >= 0)
                    cache_->slots_[static_cast<std::size_t>(pinned_)].pins.fetch_sub(1, std::memory_order_release);
                pinned_ = index;
            }
            slot.lastUse.store(cache_->clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return slot.set.load(std::memory_order_acquire);
        }

    private:
        friend class SoundSetCache;

        static bool reached(const std::array<std::atomic<Ticket>, kCodes>& upTo, int code, Ticket ticket)
        {
            return code >= 0 && code < kCodes && ticket != 0 &&
                   upTo[static_cast<std::size_t>(code)].load(std::memory_order_acquire) >= ticket;
        }

        bool anyWanted() const
        {
            return (wanted_[0].load(std::memory_order_acquire) | wanted_[1].load(std::memory_order_acquire)) != 0;
        }
        /// Under the store's mutex.
        bool hasWork() const { return anyWanted() || fillNext_ < fill_.size(); }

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

        std::shared_ptr<SoundSetCache> cache_;
        LoadFunction load_;
        IdentifyFunction identify_;
        TellFunction tell_;
        std::atomic<std::uint64_t> wanted_[2] = {};
        std::atomic<int> latest_{0};
        std::atomic<Ticket> tickets_{0};  // the last ticket handed out
        // Per code: the set it resolved to, the highest ticket a requested load answered, one that
        // failed answered, and one that ran out of memory answered.
        std::array<std::atomic<std::uint64_t>, kCodes> resolved_{};
        std::array<std::atomic<Ticket>, kCodes> answeredUpTo_{};
        std::array<std::atomic<Ticket>, kCodes> failedUpTo_{};
        std::array<std::atomic<Ticket>, kCodes> memoryFailedUpTo_{};
        std::atomic<std::uint64_t> loads_{0};
        int pinned_ = -1;  // the audio thread's
        // Under the store's mutex.
        std::vector<int> fill_;
        std::size_t fillNext_ = 0;
        std::array<bool, kCodes> refused_{};  // failed quietly in this fill; loaded only when asked for
        int held_ = -1;
        bool toldOutOfMemory_ = false;
        os::MessageSink* messages_ = nullptr;
    };
};

}  // namespace library
