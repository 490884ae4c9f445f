// Blocks of events as a host hands them to processEvents, for tests, benchmarks and fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/vst/VstAbi.h"

namespace test {

/// A MIDI message as a host hands it over, at a frame of the next block.
inline vst::VstMidiEvent midiEvent(int frame, int status, int data1, int data2)
{
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = frame;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

/// The events of one host block, any number of them, and the `VstEvents` list that points at them.
///
/// The block owns its MIDI events; an event of another kind (or a null pointer, a missing event) is
/// the caller's and keeps its place among them. `list()` lays the list out afresh from the events as
/// they are now, pointing into this object, so a copy of a block hands out its own events; it never
/// allocates (adding does, up to the most the block has held), so a loop that changes the events in
/// place, or clears and refills up to the same count, allocates nothing.
class EventBlock {
public:
    EventBlock() { reserveList(); }
    EventBlock(std::initializer_list<vst::VstMidiEvent> events) : EventBlock(std::vector<vst::VstMidiEvent>(events)) {}
    explicit EventBlock(const std::vector<vst::VstMidiEvent>& events)
    {
        for (const vst::VstMidiEvent& event : events)
            add(event);
    }
    // A copy takes the events, and room for its own list.
    EventBlock(const EventBlock& other) : midi_(other.midi_), slots_(other.slots_) { reserveList(); }
    EventBlock& operator=(const EventBlock& other)
    {
        midi_ = other.midi_;
        slots_ = other.slots_;
        reserveList();
        return *this;
    }
    EventBlock(EventBlock&&) = default;
    EventBlock& operator=(EventBlock&&) = default;

    /// Appends a MIDI event.
    void add(const vst::VstMidiEvent& event)
    {
        slots_.push_back({nullptr, midi_.size()});
        midi_.push_back(event);
        reserveList();
    }
    /// Appends an event the block does not own, left as it is: another kind, or null for a missing one.
    void addForeign(vst::VstEvent* event)
    {
        slots_.push_back({event, kForeign});
        reserveList();
    }
    /// Empties the block and keeps its storage.
    void clear()
    {
        slots_.clear();
        midi_.clear();
    }

    /// The block's MIDI events in their order, the foreign ones left out, to change in place.
    vst::VstMidiEvent& operator[](std::size_t i) { return midi_.at(i); }
    std::size_t midiCount() const { return midi_.size(); }
    /// Every event of the block, the foreign ones included.
    std::size_t size() const { return slots_.size(); }

    /// The list to hand to processEvents (or to effProcessEvents), valid until the block changes or goes.
    vst::VstEvents* list()
    {
        // The head (the count and the reserved word) takes the room of kHead pointers, on either
        // pointer size; the declared array holds two pointers, however few the block holds.
        list_.assign(kHead + std::max<std::size_t>(slots_.size(), 2), nullptr);
        vst::VstEvents head{};
        head.numEvents = static_cast<vst::int32>(slots_.size());
        std::memcpy(list_.data(), &head, kHeadBytes);
        for (std::size_t i = 0; i < slots_.size(); ++i)
            list_[kHead + i] = slots_[i].midi == kForeign ? slots_[i].foreign
                                                           : reinterpret_cast<vst::VstEvent*>(&midi_[slots_[i].midi]);
        return reinterpret_cast<vst::VstEvents*>(list_.data());
    }

private:
    void reserveList() { list_.reserve(kHead + std::max<std::size_t>(slots_.size(), 2)); }

    static constexpr std::size_t kHeadBytes = offsetof(vst::VstEvents, events);
    static constexpr std::size_t kHead = kHeadBytes / sizeof(vst::VstEvent*);
    static_assert(kHeadBytes % sizeof(vst::VstEvent*) == 0 && sizeof(vst::VstEvents) == kHeadBytes + 2 * sizeof(vst::VstEvent*));
    static constexpr std::size_t kForeign = static_cast<std::size_t>(-1);

    struct Slot {
        vst::VstEvent* foreign;
        std::size_t midi;  // the index in midi_, or kForeign
    };
    std::vector<vst::VstMidiEvent> midi_;
    std::vector<Slot> slots_;
    std::vector<vst::VstEvent*> list_;
};

}  // namespace test
