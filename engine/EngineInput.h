// What the engine is given from outside: MIDI messages at frames, the host's transport, the parameters.
//
// Plain values and one small interface, in no plug-in format's terms: the plug-in converts what its
// host hands over at its boundary, and a test or a benchmark builds them directly.
// Threads: the audio thread's; the parameter view is read there, sample by sample, without a lock.
#pragma once

#include <cstdint>

namespace engine {

/// A message of up to three MIDI bytes, due at a frame of the block, or a system-exclusive message
/// (size 0, sysex its bytes from F0 to F7, kept by the owner as long as the event). size 0 without
/// sysex marks an event of another kind: it plays nothing, but keeps its place in the block's order.
struct MidiEvent {
    std::int32_t frame = 0;
    std::uint8_t size = 0;
    std::uint8_t data[3] = {0, 0, 0};
    const std::uint8_t* sysex = nullptr;
    std::int32_t sysexSize = 0;
};

/// A MIDI message of three bytes at a frame.
constexpr MidiEvent midiMessage(std::int32_t frame, int status, int data1, int data2)
{
    return {frame, 3, {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)}};
}

/// A system-exclusive message at a frame; bytes (F0 … F7) stay the caller's.
constexpr MidiEvent sysexMessage(std::int32_t frame, const std::uint8_t* bytes, std::int32_t size)
{
    return {frame, 0, {0, 0, 0}, bytes, size};
}

/// The events of one block, handed to the engine one at a time in the order they are to be played.
/// The owner keeps what backs them valid until the end of the render they are given to.
class EventSource {
public:
    /// The next event not yet taken, or nullptr once every one is; valid until take().
    virtual const MidiEvent* next() = 0;
    /// Takes the event next() gave: the one after it comes next.
    virtual void take() = 0;

protected:
    ~EventSource() = default;
};

/// A list of events in memory, walked in its order.
class EventList final : public EventSource {
public:
    EventList() = default;
    EventList(const MidiEvent* events, int count) : events_(events), count_(events && count > 0 ? count : 0) {}
    const MidiEvent* next() override { return position_ < count_ ? events_ + position_ : nullptr; }
    void take() override { ++position_; }

private:
    const MidiEvent* events_ = nullptr;
    int count_ = 0;
    int position_ = 0;
};

/// Where the host's transport stands at the start of the block.
struct Transport {
    bool valid = false;         // the host told anything at all; without it the transport counts as stopped
    bool playing = false;
    double samplePosition = 0;  // samples from the start of the song
};

/// The live value of every parameter (indices in params/ParameterIndex.h), as the owner keeps them.
class ParameterView {
public:
    virtual float operator[](int index) const = 0;

protected:
    ~ParameterView() = default;
};

}  // namespace engine
