// The tests' host event blocks are laid out as a host lays them out, whatever their size and however copied.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "EventBlock.h"

namespace {

TEST(EventBlock, ListsItsOwnEventsAndForeignOnesInOrderWithoutAllocating)
{
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    test::EventBlock block{test::midiEvent(3, 0x90, 60, 100)};
    block.addForeign(&sysex);
    block.addForeign(nullptr);
    for (int i = 0; i < 5000; ++i)  // more than any fixed table of a host or of the plug-in
        block.add(test::midiEvent(i, 0xB0, 7, i % 128));
    test::EventBlock copy = block;
    block[0].deltaFrames = 9;

    vst::VstEvents* list = nullptr;
    {
        test::AllocationScope scope;
        list = block.list();
        EXPECT_EQ(scope.count(), 0u);
    }
    ASSERT_EQ(list->numEvents, 5003);
    // The list runs past the two pointers its declaration shows, as every host's does.
    vst::VstEvent* const* events = list->events;
    EXPECT_EQ(events[0]->deltaFrames, 9);
    EXPECT_EQ(reinterpret_cast<vst::VstMidiEvent*>(events[0])->midiData[1], 60);
    EXPECT_EQ(events[1], &sysex);
    EXPECT_EQ(events[2], nullptr);
    const auto* last = reinterpret_cast<const vst::VstMidiEvent*>(events[5002]);
    EXPECT_EQ(last->type, vst::kVstMidiType);
    EXPECT_EQ(last->byteSize, static_cast<vst::int32>(sizeof(vst::VstMidiEvent)));
    EXPECT_EQ(last->deltaFrames, 4999);
    EXPECT_EQ(last->midiData[2], 4999 % 128);

    // The copy hands out its own events, as they were when it was made, without allocating either.
    vst::VstEvents* copyList = nullptr;
    {
        test::AllocationScope scope;
        copyList = copy.list();
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_NE(copyList->events[0], list->events[0]);
    EXPECT_EQ(copyList->events[0]->deltaFrames, 3);

    test::EventBlock empty;
    EXPECT_EQ(empty.list()->numEvents, 0);
}

}  // namespace
