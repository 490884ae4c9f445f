// Loaded sets kept in memory: filled in order within the budget, least recently used out first,
// never one the audio thread plays from, and no reader ever sees a freed or torn set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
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
};

constexpr std::size_t kUnit = 1000 * sizeof(float);

/// Set c holds (c % 3 + 1) units; codes 90 and above fail a quiet load.
bool loadFake(FakeSet& set, int code, bool report)
{
    set.samples.assign(static_cast<std::size_t>(1000 * (code % 3 + 1)), static_cast<float>(code));
    set.code = code;
    return report || code < 90;
}

std::size_t sizeOf(const FakeSet& set) { return set.samples.size() * sizeof(float); }

using Cache = library::SoundSetCache<FakeSet>;

/// The codes in the cache, in code order.
std::vector<int> cached(const Cache& cache)
{
    std::vector<int> codes;
    for (int code = 0; code < Cache::kCodes; ++code)
        if (cache.find(code))
            codes.push_back(code);
    return codes;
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
        Cache cache(loadFake, sizeOf);
        cache.setBudget(c.budgetUnits * kUnit);
        cache.prefetch(c.fill);
        cache.waitUntilIdle();
        EXPECT_EQ(cached(cache), c.kept) << c.budgetUnits;
        EXPECT_LE(cache.bytesUsed(), c.budgetUnits * kUnit);
    }
}

TEST(SoundSetCache, ARequestedSetLoadsWhateverTheBudgetAndTheOldestUnpinnedOnesLeave)
{
    Cache cache(loadFake, sizeOf);
    cache.setBudget(6 * kUnit);
    cache.prefetch({0, 1, 2});  // 1 + 2 + 3 units: full
    cache.waitUntilIdle();
    ASSERT_EQ(cached(cache), (std::vector<int>{0, 1, 2}));

    std::thread audio([&] {
        ASSERT_NE(cache.acquire(0), nullptr);  // played from: pinned, and the most recently used
        ASSERT_NE(cache.acquire(1), nullptr);  // now 1 is played, 0 no longer
        ASSERT_NE(cache.acquire(0), nullptr);  // and 0 again: 1 is released, 2 is the oldest
    });
    audio.join();
    // A failing quiet load is no failure when asked for: it loads, with reports.
    ASSERT_TRUE(cache.waitFor(93));
    EXPECT_EQ(cached(cache), (std::vector<int>{0, 1, 93})) << "2, the least recently used, left";
    ASSERT_TRUE(cache.waitFor(5));  // 3 units: 1, now the oldest unpinned set, leaves
    EXPECT_EQ(cached(cache), (std::vector<int>{0, 5, 93}));
    ASSERT_TRUE(cache.waitFor(8));  // 93 leaves, then 5: only the pinned set and the new one stay
    EXPECT_EQ(cached(cache), (std::vector<int>{0, 8}));
    EXPECT_EQ(cache.setCount(), 2);
    EXPECT_EQ(cache.bytesUsed(), 4 * kUnit);
    EXPECT_FALSE(cache.waitFor(Cache::kCodes)) << "no such code";
}

TEST(SoundSetCache, TheAudioThreadTakesSetsWithoutAllocatingOrWaiting)
{
    Cache cache(loadFake, sizeOf);
    cache.prefetch({3});
    cache.waitUntilIdle();
    std::thread audio([&] {
        test::AllocationScope scope;
        const FakeSet* set = cache.acquire(3);
        EXPECT_EQ(cache.acquire(4), nullptr) << "not cached: nothing, and no wait";
        cache.request(4);
        EXPECT_EQ(scope.count(), 0u);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->code, 3);
        // The loading thread looks for posted requests on its own: a generous deadline, never a pace.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cache.acquire(4) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_NE(cache.acquire(4), nullptr) << "the posted request was loaded";
    });
    audio.join();
}

TEST(SoundSetCache, AFailedLoadIsNeverKeptAndTheNextRequestReadsTheFilesAgain)
{
    std::atomic<bool> filesThere{false};
    std::atomic<int> reads{0};
    Cache cache(
        [&](FakeSet& set, int code, bool report) {
            ++reads;
            loadFake(set, code, report);
            return filesThere.load();
        },
        sizeOf);

    // Asked for by a thread that waits: it hears of the failure, and nothing is kept.
    EXPECT_FALSE(cache.waitFor(7));
    EXPECT_EQ(cache.find(7), nullptr);
    EXPECT_EQ(cache.setCount(), 0);
    EXPECT_EQ(cache.loads(), 0u);
    EXPECT_EQ(reads.load(), 1);

    // Asked for again by the audio thread: the files are read again, and the thread learns of the
    // failure from its ticket, without waiting, allocating or asking once more.
    std::thread audio([&] {
        test::AllocationScope scope;
        const Cache::Ticket ticket = cache.request(7);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cache.failed(7, ticket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(cache.failed(7, ticket));
        EXPECT_EQ(cache.acquire(7), nullptr);
        EXPECT_EQ(scope.count(), 0u);
    });
    audio.join();
    EXPECT_EQ(reads.load(), 2);

    // The files are back: an old failure answers no new request, which loads and keeps the set.
    filesThere = true;
    const Cache::Ticket ticket = cache.request(7);
    EXPECT_FALSE(cache.failed(7, ticket));
    EXPECT_TRUE(cache.waitFor(7, ticket));
    EXPECT_EQ(reads.load(), 3);
    ASSERT_NE(cache.find(7), nullptr);
    EXPECT_EQ(cache.find(7)->code, 7);
    EXPECT_TRUE(cache.waitFor(7));
    EXPECT_EQ(reads.load(), 3) << "a kept set is not read again";

    // The fill tries a failing set once per fill list.
    filesThere = false;
    for (int fill = 1; fill <= 2; ++fill) {
        cache.prefetch({9, 9});
        cache.waitUntilIdle();
        EXPECT_EQ(reads.load(), 3 + fill);
    }
    EXPECT_EQ(cache.find(9), nullptr);
}

TEST(SoundSetCache, StressNoReaderSeesAFreedOrTornSet)
{
    Cache cache(loadFake, sizeOf);
    cache.setBudget(8 * kUnit);  // a few sets: most loads evict
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0}, faults{0}, played{0};

    std::thread audio([&] {
        std::minstd_rand random(1);
        const FakeSet* playing = nullptr;
        while (running) {
            const int code = static_cast<int>(random() % 40);
            if (const FakeSet* set = cache.acquire(code)) {
                playing = set;
                ++played;
            } else {
                cache.request(code);
            }
            // A player reading its whole zone, as long as the set is the one it plays from.
            if (playing)
                for (float sample : playing->samples)
                    if (sample != static_cast<float>(playing->code))
                        ++faults;
            ++blocks;
        }
    });
    // The threads overlap whatever the scheduler does: the editor starts once the player runs, and
    // the player goes on until it has played from sets many times, not for a length of time.
    std::thread editor([&] {
        while (blocks.load() == 0)
            std::this_thread::yield();
        std::minstd_rand random(2);
        // At least 200 loads, and on until the audio thread has played a while (a loaded machine
        // may not schedule it at all during the first 200).
        for (int i = 0; i < 200 || (played.load() < 100 && i < 200000); ++i)
            cache.waitFor(static_cast<int>(random() % 40));
    });
    cache.prefetch({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    editor.join();
    while (played.load() < 100)
        std::this_thread::yield();
    running = false;
    audio.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GE(cache.loads(), 50u);
}

}  // namespace
