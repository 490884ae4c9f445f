// Note events kept while the sound set they are for is still loading, to be played once it is there.
//
// A fixed queue of note-ons and note-offs in the order they came; nothing is allocated. A note-off
// is kept only when it ends a note-on of the queue: the other keys were ended by the change that
// started the wait. At most half the queue holds note-ons, so every note-off that matters finds
// room; note-ons beyond that are dropped, with their note-offs.
// Threads: the audio thread's alone.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

class HeldNotes {
public:
    static constexpr int kCapacity = 512;

    struct Event {
        std::uint8_t note;
        std::uint8_t velocity;
        bool on;
    };

    void clear()
    {
        count_ = 0;
        ons_ = 0;
        open_.fill(0);
    }
    int size() const { return count_; }
    const Event& operator[](int index) const { return events_[static_cast<std::size_t>(index)]; }

    /// Keeps the event; false when it is dropped.
    bool add(int note, int velocity, bool on)
    {
        const auto key = static_cast<std::size_t>(note & 127);
        if (on ? ons_ >= kCapacity / 2 : open_[key] == 0)
            return false;
        if (on) {
            ++ons_;
            ++open_[key];
        } else {
            --open_[key];
        }
        events_[static_cast<std::size_t>(count_++)] = {static_cast<std::uint8_t>(key),
                                                       static_cast<std::uint8_t>(velocity & 127), on};
        return true;
    }

private:
    std::array<Event, kCapacity> events_{};
    std::array<std::uint16_t, 128> open_{};  // note-ons of each key not yet ended in the queue
    int count_ = 0;
    int ons_ = 0;
};

}  // namespace engine
