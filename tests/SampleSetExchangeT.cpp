// Sample sets change hands between a loading thread and the audio thread with no torn or freed reads.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "library/SampleSetExchange.h"

namespace {

/// Stands for the three sample files: a buffer that every load frees and allocates anew, every
/// element holding the set's code, so a reader sees at once a freed, torn or half-loaded set.
struct FakeSet {
    std::vector<float> samples;
    int code = -1;
};

void loadFake(FakeSet& set, int code)
{
    set.samples = std::vector<float>(static_cast<std::size_t>(1000 + 37 * code), static_cast<float>(code));
    set.code = code;
}

TEST(SampleSetExchange, RequestFromAnotherThreadReturnsWhenTheSetIsLive)
{
    int attached = -1;
    library::SampleSetExchange<FakeSet> exchange(loadFake, [&](FakeSet& live) { attached = live.code; });
    exchange.request(4);
    EXPECT_EQ(exchange.live().code, 4);
    EXPECT_EQ(attached, 4);
    exchange.request(9);
    EXPECT_EQ(exchange.live().code, 9);
    EXPECT_EQ(exchange.switches(), 2u);
}

TEST(SampleSetExchange, AudioThreadPostsAndKeepsRendering)
{
    library::SampleSetExchange<FakeSet> exchange(loadFake, nullptr);
    std::thread audio([&] {
        const FakeSet* set = exchange.beginBlock();
        ASSERT_NE(set, nullptr);
        exchange.request(3);  // a MIDI program change inside the block: posted, no wait
        EXPECT_EQ(set->code, -1);
        exchange.endBlock();
        for (int block = 0; block < 20000; ++block) {
            const FakeSet* live = exchange.beginBlock();
            const bool switched = live && live->code == 3;
            if (live)
                exchange.endBlock();
            if (switched)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ADD_FAILURE() << "the posted set never became live";
    });
    audio.join();
}

TEST(SampleSetExchange, StressNoReaderSeesAFreedOrTornSet)
{
    std::atomic<int> attachedCode{-1};
    library::SampleSetExchange<FakeSet> exchange(loadFake, [&](FakeSet& live) { attachedCode = live.code; });
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0}, skipped{0}, faults{0};

    std::thread audio([&] {
        std::minstd_rand random(1);
        while (running) {
            const FakeSet* set = exchange.beginBlock();
            if (!set) {
                ++skipped;
                continue;
            }
            // A player reading its whole zone; the owner's attach saw the same set.
            for (float sample : set->samples)
                if (sample != static_cast<float>(set->code))
                    ++faults;
            if (set->code != attachedCode.load())
                ++faults;
            if (random() % 64 == 0)
                exchange.request(static_cast<int>(random() % 50));
            exchange.endBlock();
            ++blocks;
        }
    });
    std::thread editor([&] {
        std::minstd_rand random(2);
        for (int i = 0; i < 200; ++i) {
            const int code = static_cast<int>(random() % 50);
            exchange.request(code);
        }
    });
    editor.join();
    running = false;
    audio.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GE(exchange.switches(), 200u);
}

}  // namespace
