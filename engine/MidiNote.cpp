// Held-key table of one voice group: a last-note stack for a mono voice, or a slot allocator with voice stealing.
#include "engine/MidiNote.h"

#include <algorithm>
#include <limits>

namespace engine {

void MidiNote::reset()
{
    clear();
    polyphony_ = 1;
}

void MidiNote::clear()
{
    ages_.fill(0);
    keys_.fill(kNoKey);
    velocities_.fill(0);
    top_ = -1;
    heldCount_ = 0;
}

void MidiNote::setPolyphony(int voices)
{
    const int clamped = std::clamp(voices, 1, kCapacity);
    if (clamped == polyphony_)
        return;
    polyphony_ = clamped;
    clear();
}

int MidiNote::noteOn(int key, int velocity, const IdleSlots& idleSlots)
{
    if (!isKey(key))
        return -1;
    velocity = std::clamp(velocity, 0, int{kHighestVelocity});  // a copy: clamp binds references
    return isStack() ? push(key, velocity) : assignSlot(key, velocity, idleSlots);
}

int MidiNote::noteOff(int key)
{
    if (!isKey(key))
        return isStack() ? (top_ < 0 ? 0 : -1) : -1;
    return isStack() ? pop(key) : releaseSlot(key);
}

bool MidiNote::isHeld(int key) const
{
    if (!isKey(key))
        return false;
    // A stack also answers for the entry above its top: kNoKey after a removal, or the bottom entry
    // just released once the stack is empty. A full stack has no entry above its top.
    const int last = isStack() ? std::min(top_ + 1, kCapacity - 1) : polyphony_ - 1;
    for (int i = 0; i <= last; ++i)
        if (keys_[i] == key)
            return true;
    return false;
}

int MidiNote::topKey() const
{
    const int key = keys_[std::max(top_, 0)];
    return key == kNoKey ? 0 : key;
}

int MidiNote::topVelocity() const
{
    return velocities_[std::max(top_, 0)];
}

int MidiNote::push(int key, int velocity)
{
    // The table has room for 128 entries; more pushes are refused. Only unreleased duplicate
    // note-ons or keys that never get a note-off can fill it.
    if (top_ >= kCapacity - 1)
        return -1;
    ++top_;
    keys_[top_] = key;
    velocities_[top_] = velocity;
    return top_ == 0 ? 0 : -1;
}

int MidiNote::pop(int key)
{
    const int oldTop = top_;
    top_ = std::max(top_ - 1, -1);
    if (top_ == -1) {
        // The bottom entry keeps its key: the mono voice fades out on it.
        keys_[1] = kNoKey;
        return 0;
    }
    // Every release takes one entry, so the count follows the note-offs even when the key was not
    // found; then the top entry goes.
    for (int i = 0; i <= oldTop; ++i) {
        if (keys_[i] != key)
            continue;
        for (int j = i; j < oldTop; ++j) {
            keys_[j] = keys_[j + 1];
            velocities_[j] = velocities_[j + 1];
        }
        break;
    }
    keys_[oldTop] = kNoKey;
    velocities_[oldTop] = 0;
    return -1;
}

int MidiNote::assignSlot(int key, int velocity, const IdleSlots& idleSlots)
{
    // A key pressed again while held strikes its own string again; velocity and age stay.
    for (int slot = 0; slot < polyphony_; ++slot)
        if (keys_[slot] == key)
            return slot;

    int chosen = -1;
    for (int slot = 0; slot < polyphony_ && chosen < 0; ++slot)
        if (idleSlots[slot])
            chosen = slot;

    if (chosen < 0 && heldCount_ < polyphony_) {
        // Some key was released and its voice still rings: take the highest such slot.
        chosen = 0;
        for (int slot = polyphony_ - 1; slot >= 0; --slot) {
            if (keys_[slot] == kNoKey) {
                chosen = slot;
                break;
            }
        }
    }

    if (chosen < 0) {
        // Every slot holds a key: steal the oldest, the lowest slot on a tie.
        chosen = 0;
        for (int slot = 1; slot < polyphony_; ++slot)
            if (ages_[slot] < ages_[chosen])
                chosen = slot;
    }

    // An idle slot may still hold a key whose voice has ended; that key is replaced, not added.
    if (keys_[chosen] == kNoKey)
        heldCount_ = std::min(heldCount_ + 1, polyphony_);

    if (top_ == std::numeric_limits<int>::max())
        renumberAges();
    keys_[chosen] = key;
    velocities_[chosen] = velocity;
    ages_[chosen] = top_;
    ++top_;
    return chosen;
}

int MidiNote::releaseSlot(int key)
{
    for (int slot = 0; slot < polyphony_; ++slot) {
        if (keys_[slot] == key) {
            keys_[slot] = kNoKey;
            heldCount_ = std::max(heldCount_ - 1, 0);
            return slot;
        }
    }
    return -1;
}

void MidiNote::renumberAges()
{
    // The stamp would overflow: give each slot its rank among the slots instead, which keeps the
    // order (and any tie) that stealing reads, and carry on from there.
    std::array<int, kCapacity> ranks{};
    for (int slot = 0; slot < polyphony_; ++slot)
        for (int other = 0; other < polyphony_; ++other)
            if (ages_[other] < ages_[slot])
                ++ranks[slot];
    for (int slot = 0; slot < polyphony_; ++slot)
        ages_[slot] = ranks[slot];
    top_ = polyphony_;
}

}  // namespace engine
