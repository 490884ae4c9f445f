// Held-key table of one voice group: a last-note stack for a mono voice, or a slot allocator with voice stealing.
//
// With a polyphony of 1 the table is a stack: keys are pushed as they are pressed and taken out when
// released, so the newest held key is on top. When the last key leaves, the bottom entry keeps it:
// the mono voice fades out on the key just released, and a repeated note-off still finds it.
//
// With a larger polyphony each new key gets one of that many slots (voice and envelope index):
// a slot whose envelope is Idle first, else the highest slot whose key was released, else the slot
// of the oldest key (voice stealing). A released slot keeps sounding in its release.
//
// Only MIDI keys 0 … 127 enter the table; anything else is refused and changes nothing. An empty
// entry or slot holds kNoKey, so key 0 is an ordinary key. Every operation is a linear scan over at
// most 128 fixed entries: no allocation, no lock, safe on the audio thread.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <iterator>
#include <ranges>
#include <type_traits>


namespace engine {

class MidiNote {
public:
    static constexpr int kCapacity = 128;  // stack entries, and the most slots a table can have
    static constexpr int kNoKey = -1;      // an empty stack entry or a slot whose key was released
    static constexpr int kLowestKey = 0;
    static constexpr int kHighestKey = 127;
    static constexpr int kHighestVelocity = 127;

    /// Which slots may be taken as silent voices (bit s: the envelope of slot s is Idle).
    using IdleSlots = std::bitset<kCapacity>;

    MidiNote() { reset(); }

    /// Empties the table and makes it a stack.
    void reset();

    /// Empties the table; the polyphony stays.
    void clear();

    /// 1 makes a stack, 2 … 128 a slot table of that many slots; other values are clamped into
    /// 1 … 128. A change empties the table, whose entries mean something else in the other kind.
    void setPolyphony(int voices);

    int polyphony() const { return polyphony_; }
    bool isStack() const { return polyphony_ == 1; }

    /// Registers a pressed key. Stack: 0 when the key is now the only entry, -1 when other entries
    /// are below it, and -1 when the push is refused (a full stack, a key outside 0 … 127).
    /// Slot table: the slot the key was given, or -1 for a key outside 0 … 127.
    int noteOn(int key, int velocity, const IdleSlots& idleSlots);

    /// Registers a pressed key, asking the group's envelopes whether they are idle, one per slot; a stack
    /// never reads them. envelopes is a pointer to the first of at least polyphony() envelopes, a
    /// sized range of them (slots beyond its size count as sounding), or a single envelope; its
    /// elements are envelopes or pointers to envelopes with an `idle()` that is true when they are Idle.
    template <typename Envelopes>
    int noteOn(int key, int velocity, const Envelopes& envelopes)
    {
        return noteOn(key, velocity, isStack() ? IdleSlots{} : idleSlotsOf(envelopes));
    }

    /// Removes a released key. Stack: 0 when the stack is now empty, -1 when entries remain.
    /// Slot table: the slot the key occupied, or -1 when the key is not in the table (stolen or never
    /// registered), and the caller then releases nothing.
    int noteOff(int key);

    /// Whether the key is in the table. For a stack this includes the bottom entry just released.
    bool isHeld(int key) const;

    /// Stack: no entry left. Slot table: no slot holds a key.
    bool empty() const { return isStack() ? top_ < 0 : heldCount_ == 0; }

    /// Stack: entries held. Slot table: slots holding a key.
    int count() const { return isStack() ? top_ + 1 : heldCount_; }

    /// The key on top of a stack and its velocity; once the stack is empty, the key last released
    /// from its bottom entry. 0 when nothing was pushed since the last clear, so the result can
    /// always index a note table.
    int topKey() const;
    int topVelocity() const;

    /// Stack entry or slot at index 0 … 127: its key (kNoKey when empty), velocity and age stamp;
    /// kNoKey, 0 and 0 for an index outside the table.
    int keyAt(int index) const { return inTable(index) ? keys_[index] : kNoKey; }
    int velocityAt(int index) const { return inTable(index) ? velocities_[index] : 0; }
    int ageAt(int index) const { return inTable(index) ? ages_[index] : 0; }

private:
    static constexpr bool isKey(int key) { return key >= kLowestKey && key <= kHighestKey; }
    static constexpr bool inTable(int index) { return index >= 0 && index < kCapacity; }

    int push(int key, int velocity);
    int pop(int key);
    int assignSlot(int key, int velocity, const IdleSlots& idleSlots);
    int releaseSlot(int key);
    void renumberAges();

    template <typename Envelope>
    static bool isIdle(const Envelope& envelope)
    {
        if constexpr (std::is_pointer_v<Envelope>) {
            return envelope != nullptr && isIdle(*envelope);
        } else {
            return envelope.idle();
        }
    }

    template <typename Envelopes>
    IdleSlots idleSlotsOf(const Envelopes& envelopes) const
    {
        IdleSlots idle;
        if constexpr (std::is_pointer_v<Envelopes>) {
            // Pointer to the first envelope of the group: the owner vouches for polyphony() of them.
            for (int slot = 0; envelopes != nullptr && slot < polyphony_; ++slot)
                idle[slot] = isIdle(envelopes[slot]);
        } else if constexpr (std::ranges::random_access_range<const Envelopes> &&
                             std::ranges::sized_range<const Envelopes>) {
            const auto size = static_cast<std::ptrdiff_t>(std::ranges::size(envelopes));
            const auto first = std::ranges::begin(envelopes);
            for (int slot = 0; slot < polyphony_ && slot < size; ++slot)
                idle[slot] = isIdle(first[slot]);
        } else {
            idle[0] = isIdle(envelopes);  // one envelope: slot 0 only
        }
        return idle;
    }

    // Order and meaning as the table is laid out: the age stamp, key and velocity of each entry.
    std::array<int, kCapacity> ages_{};
    std::array<int, kCapacity> keys_{};
    std::array<int, kCapacity> velocities_{};
    int top_ = -1;        // stack: index of the top entry, -1 when empty; slot table: next age stamp
    int heldCount_ = 0;   // slot table: slots holding a key, 0 … polyphony
    int polyphony_ = 1;
};

}  // namespace engine
