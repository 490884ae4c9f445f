// Values handed from any thread to the user-interface thread without locks: the sender stores a
// value and marks its index; the user-interface thread later takes every marked index with its
// latest value and applies it to the views (views are never touched anywhere else).
//
// post is wait-free and allocates nothing, so the audio thread may call it; several threads may
// post at once (for one index the last store wins). drain belongs to one thread at a time (the
// user-interface thread, in its idle processing). A value posted during a drain is applied by that
// drain or by the next one, never lost; an index posted twice before a drain is applied once with
// the later value.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gui {

template <std::size_t Count, typename T = float>
class ParameterMailbox {
    static_assert(std::atomic<T>::is_always_lock_free, "values must be stored without locks");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "marks must be set without locks");

public:
    static constexpr std::size_t size() { return Count; }

    /// Stores value for index and marks it; an index outside the mailbox is ignored. Any thread.
    void post(std::size_t index, T value) noexcept
    {
        if (index >= Count)
            return;
        values_[index].store(value, std::memory_order_relaxed);
        // Release: whoever sees the mark sees this value or a later one.
        marks_[index / kBits].fetch_or(uint32_t{1} << (index % kBits), std::memory_order_release);
    }

    /// Calls apply(index, value) for every marked index, in index order, with its latest value,
    /// and clears the marks; returns how many were applied. One thread at a time.
    template <typename Apply>
    std::size_t drain(Apply&& apply)
    {
        std::size_t applied = 0;
        for (std::size_t word = 0; word < kWords; ++word) {
            uint32_t marked = marks_[word].exchange(0, std::memory_order_acquire);
            while (marked) {
                const int bit = lowestBit(marked);
                marked &= marked - 1;
                const std::size_t index = word * kBits + static_cast<std::size_t>(bit);
                apply(index, values_[index].load(std::memory_order_relaxed));
                ++applied;
            }
        }
        return applied;
    }

    /// True when some index waits to be applied.
    bool pending() const noexcept
    {
        for (const auto& word : marks_)
            if (word.load(std::memory_order_relaxed))
                return true;
        return false;
    }

    /// Forgets every mark (the values stay); used when the views that would show them are gone.
    void clear() noexcept
    {
        for (auto& word : marks_)
            word.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t kBits = 32;
    static constexpr std::size_t kWords = (Count + kBits - 1) / kBits;

    static int lowestBit(uint32_t v)
    {
        int bit = 0;
        while (!(v & 1u)) {
            v >>= 1;
            ++bit;
        }
        return bit;
    }

    std::array<std::atomic<T>, Count> values_{};
    std::array<std::atomic<uint32_t>, kWords> marks_{};
};

}  // namespace gui
