// The host's event batches as the engine walks them: merged by frame, each batch in its own order.
#include "plugin/HostEvents.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "EventBlock.h"

namespace {

/// Host blocks of events, each named by its data 1 byte: a block of MIDI events at these frames,
/// named first, first + 1, ...; a frame of -1 stands for a missing event and -2 for one of another
/// kind (at frame 7).
class Batches {
public:
    vst::VstEvents* add(const std::vector<int>& frames, int first)
    {
        test::EventBlock& block = blocks_.emplace_back();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] == -1)
                block.addForeign(nullptr);
            else if (frames[i] == -2)
                block.addForeign(reinterpret_cast<vst::VstEvent*>(&sysex_));
            else
                block.add(test::midiEvent(frames[i], 0x90, first + static_cast<int>(i), 1));
        }
        return block.list();
    }

private:
    vst::VstMidiSysexEvent sysex_{vst::kVstSysExType, sizeof(vst::VstMidiSysexEvent), 7, 0, 0, 0, nullptr, 0};
    std::deque<test::EventBlock> blocks_;
};

std::vector<std::string> walk(qrv::HostEventQueue& queue)
{
    std::vector<std::string> taken;
    while (const engine::MidiEvent* event = queue.next()) {
        taken.push_back(std::to_string(event->frame) + ":" + (event->size ? std::to_string(event->data[1]) : "-"));
        queue.take();
    }
    return taken;
}

TEST(HostEvents, BatchesMergeByFrameEachInItsOwnOrder)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> batches;  // frames; batch b's events are named 10 b, 10 b + 1, ...
        std::vector<std::string> walk;
    };
    const Case cases[] = {
        {"one batch, unsorted", {{5, 2, 9}}, {"5:0", "2:1", "9:2"}},
        {"two batches", {{0, 10, 20}, {5, 10}}, {"0:0", "5:10", "10:1", "10:11", "20:2"}},
        {"the later batch first", {{300}, {100, 200}}, {"100:10", "200:11", "300:0"}},
        {"a missing event and one of another kind keep their places", {{-1, 3, -2, 4}}, {"0:-", "3:1", "7:-", "4:3"}},
        {"a batch without events adds nothing", {{}, {1}}, {"1:10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Batches batches;
        qrv::HostEventQueue queue;
        for (std::size_t b = 0; b < c.batches.size(); ++b)
            queue.add(batches.add(c.batches[b], static_cast<int>(10 * b)));
        queue.add(nullptr);
        EXPECT_EQ(walk(queue), c.walk);
        EXPECT_EQ(walk(queue), std::vector<std::string>{}) << "each event is taken once";
    }
}

TEST(HostEvents, ABatchHandedOverTwiceIsPlayedOnceAndTheLimitDropsTheRest)
{
    Batches batches;
    qrv::HostEventQueue queue;
    vst::VstEvents* again = batches.add({1, 2}, 0);
    queue.add(again);
    queue.add(again);
    EXPECT_EQ(walk(queue), (std::vector<std::string>{"1:0", "2:1"}));
    // A host that refills its block and hands it over again: what it holds now, once.
    queue.clear();
    test::EventBlock refilled{test::midiEvent(1, 0x90, 40, 1), test::midiEvent(2, 0x90, 41, 1)};
    vst::VstEvents* list = refilled.list();
    queue.add(list);
    refilled.clear();
    refilled.add(test::midiEvent(5, 0x90, 42, 1));
    ASSERT_EQ(refilled.list(), list) << "the block keeps its place";
    queue.add(list);
    EXPECT_EQ(walk(queue), std::vector<std::string>{"5:42"});

    queue.clear();
    for (int b = 0; b <= qrv::HostEventQueue::kMaxBatches; ++b)
        queue.add(batches.add({b}, b % 100));
    EXPECT_EQ(queue.batches(), qrv::HostEventQueue::kMaxBatches);
    EXPECT_EQ(queue.droppedBatches(), 1u);
    const std::vector<std::string> taken = walk(queue);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(qrv::HostEventQueue::kMaxBatches));
    EXPECT_EQ(taken.back(), "127:27") << "the batches up to the limit, the one beyond it dropped";

    queue.clear();
    queue.add(batches.add({0}, 5));
    EXPECT_EQ(walk(queue), std::vector<std::string>{"0:5"}) << "a process call's end makes room again";
}

}  // namespace
