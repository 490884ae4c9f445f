// The lock-free mailbox that carries values from the audio thread to the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "platform/gui/ParameterMailbox.h"

namespace {

using Mailbox = gui::ParameterMailbox<73>;
using Applied = std::vector<std::pair<size_t, float>>;

Applied drainAll(Mailbox& mailbox)
{
    Applied applied;
    mailbox.drain([&](size_t index, float value) { applied.emplace_back(index, value); });
    return applied;
}

TEST(GuiParameterMailbox, DeliversTheLatestValueOfEveryMarkedIndexOnce)
{
    Mailbox mailbox;
    EXPECT_FALSE(mailbox.pending());
    mailbox.post(72, 0.5f);
    mailbox.post(13, 0.25f);
    mailbox.post(13, 1.0f);  // overwrites
    mailbox.post(31, 0.0f);
    mailbox.post(32, 7.0f);  // the first index of the second word
    mailbox.post(73, 9.0f);  // beyond the mailbox: ignored
    EXPECT_TRUE(mailbox.pending());
    EXPECT_EQ(drainAll(mailbox), (Applied{{13, 1.0f}, {31, 0.0f}, {32, 7.0f}, {72, 0.5f}}));
    EXPECT_TRUE(drainAll(mailbox).empty());
    mailbox.post(5, 1.0f);
    mailbox.clear();
    EXPECT_TRUE(drainAll(mailbox).empty());
}

TEST(GuiParameterMailbox, PostingAllocatesNothing)
{
    gui::ParameterMailbox<61, int32_t> marks;
    Mailbox mailbox;
    test::AllocationScope scope;
    for (size_t i = 0; i < 200; ++i) {
        mailbox.post(i % 80, static_cast<float>(i));
        marks.post(i % 61, static_cast<int32_t>(i));
    }
    EXPECT_EQ(scope.count(), 0u);
}

// The audio thread posts rising values while the user-interface thread drains: every drained
// value is one that was posted for its index, values of an index never go back, and the last
// value of every index arrives.
TEST(GuiParameterMailbox, AudioThreadPostsWhileTheInterfaceDrains)
{
    constexpr size_t kIndices = 57;
    constexpr int kRounds = 20000;
    Mailbox mailbox;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int round = 1; round <= kRounds; ++round)
            for (size_t i = 0; i < kIndices; i += 1 + static_cast<size_t>(round % 3))
                mailbox.post(i, static_cast<float>(round));
        for (size_t i = 0; i < kIndices; ++i)
            mailbox.post(i, static_cast<float>(kRounds + 1));
        done.store(true, std::memory_order_release);
    });
    std::vector<float> seen(kIndices, 0.0f);
    bool ordered = true, known = true;
    auto apply = [&](size_t index, float value) {
        known = known && index < kIndices && value >= 1 && value <= kRounds + 1;
        if (index < kIndices) {
            ordered = ordered && value >= seen[index];
            seen[index] = value;
        }
    };
    while (!done.load(std::memory_order_acquire))
        mailbox.drain(apply);
    audio.join();
    mailbox.drain(apply);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(known);
    for (size_t i = 0; i < kIndices; ++i)
        EXPECT_EQ(seen[i], static_cast<float>(kRounds + 1)) << i;
}

}  // namespace
