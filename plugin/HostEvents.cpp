#include "plugin/HostEvents.h"

#include <cstddef>

namespace qrv {

namespace {

/// An event in the engine's terms. The block holds numEvents pointers, however many its declared
/// array names; a MIDI event gives its three bytes, a SysEx event its dump; an event of another
/// kind, or a missing one, keeps its place and frame but plays nothing.
engine::MidiEvent converted(const vst::VstEvent* event)
{
    engine::MidiEvent to{};
    if (!event)
        return to;
    to.frame = event->deltaFrames;
    if (event->type == vst::kVstMidiType) {
        const auto& midi = *reinterpret_cast<const vst::VstMidiEvent*>(event);
        to.size = 3;
        for (int b = 0; b < 3; ++b)
            to.data[b] = static_cast<std::uint8_t>(midi.midiData[b]);
    } else if (event->type == vst::kVstSysExType) {
        // The bytes stay the host's, valid as long as the batch.
        // An event too short to hold the dump's pointer (in either reading of byteSize) has none.
        constexpr vst::int32 kThroughDump = static_cast<vst::int32>(
            offsetof(vst::VstMidiSysexEvent, sysexDump) + sizeof(char*) - offsetof(vst::VstMidiSysexEvent, deltaFrames));
        const auto& sysex = *reinterpret_cast<const vst::VstMidiSysexEvent*>(event);
        if (event->byteSize >= kThroughDump && sysex.sysexDump && sysex.dumpBytes > 0) {
            to.sysex = reinterpret_cast<const std::uint8_t*>(sysex.sysexDump);
            to.sysexSize = sysex.dumpBytes;
        }
    }
    return to;
}

}  // namespace

void HostEventQueue::add(const vst::VstEvents* batch)
{
    if (!batch)
        return;
    // A block handed over again is kept once, with what it holds now.
    Batch* kept = nullptr;
    for (int b = 0; b < count_ && !kept; ++b)
        if (batches_[static_cast<std::size_t>(b)].block == batch)
            kept = &batches_[static_cast<std::size_t>(b)];
    if (!kept) {
        if (batch->numEvents <= 0)
            return;
        if (count_ == kMaxBatches) {
            ++dropped_;
            return;
        }
        kept = &batches_[static_cast<std::size_t>(count_++)];
    }
    // The pointers are read through a plain pointer: the block's declared array is shorter.
    const vst::VstEvent* const* events = batch->events;
    *kept = {batch, events, batch->numEvents > 0 ? batch->numEvents : 0, 0, 0};
    readFrame(*kept);
    current_ = -1;  // the batch's first event may come before the one chosen
}

void HostEventQueue::clear()
{
    count_ = 0;
    current_ = -1;
}

void HostEventQueue::readFrame(Batch& batch)
{
    if (batch.position < batch.count) {
        const vst::VstEvent* event = batch.events[batch.position];
        batch.frame = event ? event->deltaFrames : 0;
    }
}

const engine::MidiEvent* HostEventQueue::next()
{
    if (current_ < 0) {
        // The earliest next event of all batches; at one frame the earlier batch's.
        for (int b = 0; b < count_; ++b) {
            const Batch& batch = batches_[static_cast<std::size_t>(b)];
            if (batch.position < batch.count &&
                (current_ < 0 || batch.frame < batches_[static_cast<std::size_t>(current_)].frame))
                current_ = b;
        }
        if (current_ < 0)
            return nullptr;
        const Batch& chosen = batches_[static_cast<std::size_t>(current_)];
        head_ = converted(chosen.events[chosen.position]);
    }
    return &head_;
}

void HostEventQueue::take()
{
    if (current_ < 0)
        return;
    Batch& batch = batches_[static_cast<std::size_t>(current_)];
    ++batch.position;
    readFrame(batch);
    current_ = -1;
}

}  // namespace qrv
