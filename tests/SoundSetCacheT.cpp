// Loaded sets kept in memory for every user of the process: one copy of the same files, filled in
// order within one budget, least recently used out first, never a set someone plays or asked for,
// a changed file read anew, a loading thread that wakes only when asked, and no reader ever sees a
// freed or torn set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "library/SoundSetCache.h"

namespace {

/// Stands for the three sample files: a buffer of 1000 floats a unit of size, every element holding
/// the set's code, so a reader sees at once a freed, torn or half-loaded set.
struct FakeSet {
    std::vector<float> samples;
    int code = -1;
    std::size_t bytes() const { return samples.size() * sizeof(float); }
};

constexpr std::size_t kUnit = 1000 * sizeof(float);

/// Set c holds (c % 3 + 1) units; codes 90 and above fail a quiet load.
library::SetLoad loadFake(FakeSet& set, int code, bool report)
{
    set.samples.assign(static_cast<std::size_t>(1000 * (code % 3 + 1)), static_cast<float>(code));
    set.code = code;
    return report || code < 90 ? library::SetLoad::loaded : library::SetLoad::failed;
}

using Cache = library::SoundSetCache<FakeSet>;

/// A folder of fake files as users see it: each code's identity is the folder's name, the code and
/// the file's version, which a test bumps to stand for a file written anew.
class FakeFolder {
public:
    explicit FakeFolder(std::string name) : name_(std::move(name)) {}
    library::SetIdentity identify(int code)
    {
        std::lock_guard lock(mutex_);
        return {name_ + "/" + std::to_string(code) + "@" + std::to_string(versions_[code]), 0};
    }
    void rewrite(int code)
    {
        std::lock_guard lock(mutex_);
        ++versions_[code];
    }

private:
    std::string name_;
    std::mutex mutex_;
    std::map<int, int> versions_;
};

/// A user reading fake sets from a folder (by default a folder of its own).
struct FakeUser {
    std::shared_ptr<FakeFolder> folder;
    Cache::User user;
    FakeUser(std::shared_ptr<Cache> cache, std::shared_ptr<FakeFolder> from = std::make_shared<FakeFolder>("own"),
             Cache::LoadFunction load = loadFake)
        : folder(std::move(from)), user(std::move(cache), std::move(load), [f = folder](int code) { return f->identify(code); })
    {
    }
};

/// The codes a user finds in the store, in code order.
std::vector<int> cached(const Cache::User& user)
{
    std::vector<int> codes;
    for (int code = 0; code < Cache::kCodes; ++code)
        if (user.find(code))
            codes.push_back(code);
    return codes;
}

/// Runs body on a thread of its own, as a user's audio thread.
template <typename Body>
void onAudioThread(Body body)
{
    std::thread(body).join();
}

TEST(SoundSetCache, TheFillKeepsSetsInOrderWhileTheyFitAndSkipsFailures)
{
    struct Case {
        std::size_t budgetUnits;
        std::vector<int> fill;
        std::vector<int> kept;
    } cases[] = {
        {100, {4, 0, 91, 2}, {0, 2, 4}},  // 91 fails quietly: left out, the fill goes on
        {5, {0, 1, 2, 3}, {0, 1}},        // 1 + 2 units fit; 3 more would not: the fill ends there
        {0, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        auto cache = std::make_shared<Cache>();
        FakeUser one(cache);
        cache->setBudget(c.budgetUnits * kUnit);
        one.user.prefetch(c.fill);
        one.user.waitUntilIdle();
        EXPECT_EQ(cached(one.user), c.kept) << c.budgetUnits;
        EXPECT_LE(cache->bytesUsed(), c.budgetUnits * kUnit);
    }
}

TEST(SoundSetCache, ARequestedSetLoadsWhateverTheBudgetAndTheOldestUnusedOnesLeave)
{
    auto cache = std::make_shared<Cache>();
    FakeUser one(cache);
    cache->setBudget(6 * kUnit);
    one.user.prefetch({0, 1, 2});  // 1 + 2 + 3 units: full
    one.user.waitUntilIdle();
    ASSERT_EQ(cached(one.user), (std::vector<int>{0, 1, 2}));

    onAudioThread([&] {
        ASSERT_NE(one.user.acquire(0), nullptr);  // played from: pinned, and the most recently used
        ASSERT_NE(one.user.acquire(1), nullptr);  // now 1 is played, 0 no longer
        ASSERT_NE(one.user.acquire(0), nullptr);  // and 0 again: 1 is released, 2 is the oldest
    });
    // A failing quiet load is no failure when asked for: it loads, with reports.
    ASSERT_TRUE(one.user.waitFor(93));
    EXPECT_EQ(cached(one.user), (std::vector<int>{0, 1, 93})) << "2, the least recently used, left";
    ASSERT_TRUE(one.user.waitFor(5));  // 3 units: 1, now the oldest set nobody uses, leaves
    EXPECT_EQ(cached(one.user), (std::vector<int>{0, 5, 93}));
    // 93 leaves, then 5, no longer the newest request: only the pinned set and the new one stay.
    ASSERT_TRUE(one.user.waitFor(8));
    EXPECT_EQ(cached(one.user), (std::vector<int>{0, 8}));
    EXPECT_EQ(cache->setCount(), 2);
    EXPECT_EQ(cache->bytesUsed(), 4 * kUnit);
    EXPECT_FALSE(one.user.waitFor(Cache::kCodes)) << "no such code";
}

TEST(SoundSetCache, UsersOfTheSameFilesShareOneCopyAndOtherFilesAreTheirOwn)
{
    auto cache = std::make_shared<Cache>();
    auto shared = std::make_shared<FakeFolder>("shared");
    FakeUser one(cache, shared), two(cache, shared), elsewhere(cache, std::make_shared<FakeFolder>("other"));
    ASSERT_TRUE(one.user.waitFor(4));
    two.user.prefetch({4, 5});
    two.user.waitUntilIdle();
    ASSERT_TRUE(two.user.waitFor(4));
    EXPECT_EQ(two.user.find(4), one.user.find(4)) << "one copy";
    EXPECT_EQ(one.user.loads(), 1u);
    EXPECT_EQ(two.user.loads(), 1u) << "set 5 alone was read for the second user";
    EXPECT_EQ(one.user.find(5), nullptr) << "a user finds only the sets it asked for";

    // The same code in another folder is another set.
    ASSERT_TRUE(elsewhere.user.waitFor(4));
    EXPECT_NE(elsewhere.user.find(4), one.user.find(4));
    EXPECT_EQ(cache->loads(), 3u);
    EXPECT_EQ(cache->setCount(), 3);
    EXPECT_EQ(cache->bytesUsed(), (2 + 3 + 2) * kUnit);
}

TEST(SoundSetCache, AFileChangedBetweenTwoLoadsIsReadAnewAndTheOldSetStaysWithItsUser)
{
    auto cache = std::make_shared<Cache>();
    auto folder = std::make_shared<FakeFolder>("shared");
    FakeUser one(cache, folder), two(cache, folder);
    ASSERT_TRUE(one.user.waitFor(2));
    const FakeSet* old = one.user.find(2);
    folder->rewrite(2);
    ASSERT_TRUE(two.user.waitFor(2));
    EXPECT_NE(two.user.find(2), old) << "the changed files are not taken for the old ones";
    EXPECT_EQ(one.user.find(2), old) << "the first user keeps what it resolved";
    EXPECT_EQ(cache->loads(), 2u);

    // A file written again while it is read gives a set under the identity it has once read.
    folder->rewrite(2);
    std::atomic<bool> writing{true};
    FakeUser racing(cache, folder, [&](FakeSet& set, int code, bool report) {
        if (writing.exchange(false))
            folder->rewrite(code);
        return loadFake(set, code, report);
    });
    ASSERT_TRUE(racing.user.waitFor(2));
    EXPECT_EQ(cache->loads(), 3u);
    FakeUser later(cache, folder);
    ASSERT_TRUE(later.user.waitFor(2));
    EXPECT_EQ(later.user.find(2), racing.user.find(2)) << "read again, and shared under the new identity";
    EXPECT_EQ(later.user.loads(), 0u);
}

TEST(SoundSetCache, ASetPlayedOrAskedForByAnyUserIsNeverEvictedAndACloseReleasesIt)
{
    auto cache = std::make_shared<Cache>();
    auto folder = std::make_shared<FakeFolder>("shared");
    cache->setBudget(0);  // every set is over the budget: only being in use keeps one
    auto player = std::make_unique<FakeUser>(cache, folder);
    auto asker = std::make_unique<FakeUser>(cache, folder);
    FakeUser busy(cache, folder);
    ASSERT_TRUE(player->user.waitFor(1));
    onAudioThread([&] { ASSERT_NE(player->user.acquire(1), nullptr); });
    ASSERT_TRUE(player->user.waitFor(3));  // asked for, not yet played: held
    ASSERT_TRUE(asker->user.waitFor(4));
    for (int code = 5; code < 20; ++code)
        ASSERT_TRUE(busy.user.waitFor(code));
    EXPECT_NE(player->user.find(1), nullptr) << "played from";
    EXPECT_NE(player->user.find(3), nullptr) << "its user's newest request";
    EXPECT_NE(asker->user.find(4), nullptr) << "another user's newest request";
    EXPECT_EQ(cache->setCount(), 4);

    // Closing a user drops its pin and its hold: the store no longer keeps those sets.
    player.reset();
    asker.reset();
    cache->waitUntilIdle();
    EXPECT_EQ(cache->setCount(), 1) << "only the last set asked for is left";
    EXPECT_NE(busy.user.find(19), nullptr);
}

TEST(SoundSetCache, TheAudioThreadTakesSetsWithoutAllocatingOrWaiting)
{
    auto cache = std::make_shared<Cache>();
    FakeUser one(cache);
    one.user.prefetch({3});
    one.user.waitUntilIdle();
    onAudioThread([&] {
        test::AllocationScope scope;
        const FakeSet* set = one.user.acquire(3);
        EXPECT_EQ(one.user.acquire(4), nullptr) << "not cached: nothing, and no wait";
        one.user.request(4);
        EXPECT_EQ(scope.count(), 0u);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->code, 3);
        // The request woke the loading thread: a generous deadline, never a pace.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!one.user.acquire(4) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_NE(one.user.acquire(4), nullptr) << "the posted request was loaded";
    });
}

TEST(SoundSetCache, TheLoadingThreadWakesOnlyWhenAsked)
{
    auto cache = std::make_shared<Cache>();
    FakeUser one(cache);
    one.user.prefetch({0, 1, 2});
    one.user.waitUntilIdle();
    const std::uint64_t settled = cache->wakeUps();
    // A timer would have woken it many times over by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(cache->wakeUps(), settled);
    onAudioThread([&] {
        for (int round = 0; round < 100; ++round)
            one.user.request(round % 3);
    });
    one.user.waitUntilIdle();
    EXPECT_GE(cache->wakeUps() - settled, 1u);
    const std::uint64_t after = cache->wakeUps();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cache->wakeUps(), after);
}

TEST(SoundSetCache, AFailedLoadIsNeverKeptAndTheNextRequestReadsTheFilesAgain)
{
    std::atomic<bool> filesThere{false};
    std::atomic<int> reads{0};
    auto cache = std::make_shared<Cache>();
    FakeUser one(cache, std::make_shared<FakeFolder>("own"), [&](FakeSet& set, int code, bool report) {
        ++reads;
        loadFake(set, code, report);
        return filesThere.load() ? library::SetLoad::loaded : library::SetLoad::failed;
    });
    Cache::User& user = one.user;

    // Asked for by a thread that waits: it hears of the failure, and nothing is kept.
    EXPECT_FALSE(user.waitFor(7));
    EXPECT_EQ(user.find(7), nullptr);
    EXPECT_EQ(cache->setCount(), 0);
    EXPECT_EQ(cache->loads(), 0u);
    EXPECT_EQ(reads.load(), 1);

    // Asked for again by the audio thread: the files are read again, and the thread learns of the
    // failure from its ticket, without waiting, allocating or asking once more.
    onAudioThread([&] {
        test::AllocationScope scope;
        const Cache::Ticket ticket = user.request(7);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!user.failed(7, ticket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(user.failed(7, ticket));
        EXPECT_FALSE(user.outOfMemory(7, ticket));
        EXPECT_EQ(user.acquire(7), nullptr);
        EXPECT_EQ(scope.count(), 0u);
    });
    EXPECT_EQ(reads.load(), 2);

    // The files are back: an old failure answers no new request, which loads and keeps the set.
    filesThere = true;
    const Cache::Ticket ticket = user.request(7);
    EXPECT_FALSE(user.failed(7, ticket));
    EXPECT_TRUE(user.waitFor(7, ticket));
    EXPECT_EQ(reads.load(), 3);
    ASSERT_NE(user.find(7), nullptr);
    EXPECT_EQ(user.find(7)->code, 7);
    EXPECT_TRUE(user.waitFor(7));
    EXPECT_EQ(reads.load(), 3) << "a kept set is not read again";

    // The fill tries a failing set once per fill list.
    filesThere = false;
    for (int fill = 1; fill <= 2; ++fill) {
        user.prefetch({9, 9});
        user.waitUntilIdle();
        EXPECT_EQ(reads.load(), 3 + fill);
    }
    EXPECT_EQ(user.find(9), nullptr);
}

TEST(SoundSetCache, MemoryRunningOutIsToldOnceAUserAndKeepsNothing)
{
    auto cache = std::make_shared<Cache>();
    std::vector<std::string> told;
    os::setMessageHook(
        [](os::MessageKind, const char* text, const char*, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(text);
            return true;
        },
        &told);
    const auto noMemory = [](FakeSet& set, int code, bool) {
        if (code >= 10)
            throw std::bad_alloc();
        return code >= 5 ? library::SetLoad::outOfMemory : loadFake(set, code, true);
    };
    {
        FakeUser one(cache, std::make_shared<FakeFolder>("a"), noMemory);
        FakeUser two(cache, std::make_shared<FakeFolder>("b"), noMemory);
        ASSERT_TRUE(one.user.waitFor(1));
        for (const int code : {5, 10, 6}) {
            const Cache::Ticket ticket = one.user.request(code);
            EXPECT_FALSE(one.user.waitFor(code, ticket));
            EXPECT_TRUE(one.user.outOfMemory(code, ticket)) << code;
        }
        EXPECT_FALSE(two.user.waitFor(7));
        one.user.prefetch({8, 2});  // the fill stops at memory's end, and tells nothing
        one.user.waitUntilIdle();
        EXPECT_EQ(one.user.find(2), nullptr);
        EXPECT_EQ(cache->setCount(), 1);
    }
    os::setMessageHook(nullptr, nullptr);
    ASSERT_EQ(told.size(), 2u) << "one message each user";
    EXPECT_EQ(told[0], Cache::kOutOfMemoryText);
}

TEST(SoundSetCache, StressNoReaderSeesAFreedOrTornSet)
{
    auto cache = std::make_shared<Cache>();
    cache->setBudget(8 * kUnit);  // a few sets: most loads evict
    auto folder = std::make_shared<FakeFolder>("shared");
    FakeUser players[] = {{cache, folder}, {cache, folder}};
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0}, faults{0}, played{0};

    // Two instances' audio threads on the same files, taking and asking for sets at random.
    const auto audio = [&](Cache::User& user, unsigned seed) {
        std::minstd_rand random(seed);
        const FakeSet* playing = nullptr;
        while (running) {
            const int code = static_cast<int>(random() % 40);
            if (const FakeSet* set = user.acquire(code)) {
                playing = set;
                ++played;
            } else {
                user.request(code);
            }
            // A player reading its whole zone, as long as the set is the one it plays from.
            if (playing)
                for (float sample : playing->samples)
                    if (sample != static_cast<float>(playing->code))
                        ++faults;
            ++blocks;
        }
    };
    std::thread first(audio, std::ref(players[0].user), 1u), second(audio, std::ref(players[1].user), 3u);
    // The threads overlap whatever the scheduler does: the editor starts once the players run, and
    // they go on until they have played from sets many times, not for a length of time. Files are
    // rewritten meanwhile, so that sets of old and new identities meet.
    std::thread editor([&] {
        while (blocks.load() == 0)
            std::this_thread::yield();
        std::minstd_rand random(2);
        FakeUser third(cache, folder);
        for (int i = 0; i < 200 || (played.load() < 200 && i < 200000); ++i) {
            if (i % 17 == 0)
                folder->rewrite(static_cast<int>(random() % 40));
            third.user.waitFor(static_cast<int>(random() % 40));
        }
    });
    players[0].user.prefetch({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    editor.join();
    while (played.load() < 200)
        std::this_thread::yield();
    running = false;
    first.join();
    second.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GE(cache->loads(), 50u);
}

}  // namespace
