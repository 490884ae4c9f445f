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

using Exchange = library::SampleSetExchange<FakeSet>;

TEST(SampleSetExchange, RequestReturnsPublishedAndTheNextBlockAdopts)
{
    Exchange exchange(loadFake);
    exchange.request(4);
    EXPECT_EQ(exchange.newest().code, 4);
    EXPECT_EQ(exchange.published(), 1u);
    EXPECT_EQ(exchange.adopted(), 0u);

    // Requests while no block runs replace the published set instead of queueing behind it.
    exchange.request(9);
    EXPECT_EQ(exchange.newest().code, 9);
    std::thread audio([&] {
        const auto first = exchange.beginBlock();
        EXPECT_TRUE(first.switched);
        EXPECT_EQ(first.set->code, 9);
        exchange.endBlock();
        const auto second = exchange.beginBlock();
        EXPECT_FALSE(second.switched);
        EXPECT_EQ(second.set, first.set);
        exchange.endBlock();
    });
    audio.join();
    EXPECT_EQ(exchange.adopted(), 1u);
}

TEST(SampleSetExchange, AudioThreadPostsAndKeepsRendering)
{
    Exchange exchange(loadFake);
    std::thread audio([&] {
        const auto block = exchange.beginBlock();
        exchange.request(3);  // a MIDI program change inside the block: posted, no wait
        EXPECT_EQ(block.set->code, -1);
        exchange.endBlock();
        for (int i = 0; i < 20000; ++i) {
            const auto next = exchange.beginBlock();
            exchange.endBlock();
            if (next.switched) {
                EXPECT_EQ(next.set->code, 3);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ADD_FAILURE() << "the posted set never became live";
    });
    audio.join();
}

TEST(SampleSetExchange, StressNoReaderSeesAFreedOrTornSet)
{
    Exchange exchange(loadFake);
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0}, faults{0};

    std::thread audio([&] {
        std::minstd_rand random(1);
        while (running) {
            const auto block = exchange.beginBlock();
            // A player reading its whole zone, as the set was when it became live.
            for (float sample : block.set->samples)
                if (sample != static_cast<float>(block.set->code))
                    ++faults;
            if (random() % 64 == 0)
                exchange.request(static_cast<int>(random() % 50));
            exchange.endBlock();
            ++blocks;
        }
    });
    std::thread editor([&] {
        std::minstd_rand random(2);
        for (int i = 0; i < 300; ++i)
            exchange.request(static_cast<int>(random() % 50));
    });
    editor.join();
    running = false;
    audio.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GE(exchange.published(), 300u);
    EXPECT_GT(exchange.adopted(), 0u);
}

}  // namespace
