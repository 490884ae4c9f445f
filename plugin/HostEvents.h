// The host's event batches for the next block, handed to the engine as one list in the engine's terms.
//
// A host may call processEvents more than once before a process call, each time with a batch of its
// own; every batch stays the host's and valid until the end of that process call, so the queue keeps
// references to them, copies no event and has no limit on a batch's size. The engine is handed the
// events of all batches merged by frame: each event at its frame, events of one batch in that
// batch's order, and at one frame the earlier batch's first. A SysEx event reaches the engine with
// the host's own bytes, read where they are.
//
// Threads: the audio thread's (processEvents and processReplacing). Memory: fixed, inside the
// object; nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

#include "engine/EngineInput.h"
#include "platform/vst/VstAbi.h"

namespace qrv {

class HostEventQueue final : public engine::EventSource {
public:
    /// Batches kept for one block. A host that sends more before one process call loses the
    /// events of the batches beyond (droppedBatches counts them); no host we know sends more than
    /// a few.
    static constexpr int kMaxBatches = 128;

    /// Keeps a batch for the next block. A batch without events adds nothing, and one already kept
    /// (a host that hands over the same block again, refilled or not) is kept once, with what it
    /// holds now: that is played once.
    void add(const vst::VstEvents* batch);
    /// Forgets every batch: at the end of each process call, whose end ends the host's batches.
    void clear();

    /// The engine's walk: the due event of the batch whose next event comes first.
    const engine::MidiEvent* next() override;
    void take() override;

    int batches() const { return count_; }
    /// Batches turned away since construction because kMaxBatches were kept.
    std::uint64_t droppedBatches() const { return dropped_; }

private:
    struct Batch {
        const vst::VstEvents* block;        // the host's, to tell a repeat
        const vst::VstEvent* const* events;  // its numEvents pointers
        int count;
        int position;                        // the next event not yet played
        std::int32_t frame;                  // its frame as the engine counts it (a missing one: 0)
    };
    /// Sets batch.frame from its next event, if there is one.
    static void readFrame(Batch& batch);

    std::array<Batch, kMaxBatches> batches_{};
    int count_ = 0;
    int current_ = -1;  // the batch whose next event head_ holds; -1 while none is chosen
    engine::MidiEvent head_{};
    std::uint64_t dropped_ = 0;
};

}  // namespace qrv
