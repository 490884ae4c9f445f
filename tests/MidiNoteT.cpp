// Held-key tables: the main and drone note stacks and the sympathetic slot allocator.
#include "engine/MidiNote.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

namespace {

using engine::MidiNote;

// Stand-in for the group's envelopes: the table reads nothing but the stage.
enum class Stage { Attack, Decay, Sustain, Release, Idle, PreFade };
struct Envelope {
    Stage stage = Stage::Idle;
    bool idle() const { return stage == Stage::Idle; }
};

// An unscoped stage type, as an envelope class may declare it.
enum PlainStage { PlainAttack, PlainRelease, Idle };
struct PlainEnvelope {
    PlainStage stage = Idle;
    bool idle() const { return stage == Idle; }
};

constexpr int kSympatheticSlots = 12;
constexpr int kSympatheticVoices = 13;  // the engine keeps one envelope more than it has slots

std::vector<int> stackKeys(const MidiNote& table)
{
    std::vector<int> keys;
    for (int i = 0; i < table.count(); ++i)
        keys.push_back(table.keyAt(i));
    return keys;
}

MidiNote makeStack()
{
    MidiNote table;
    table.setPolyphony(1);
    return table;
}

// ---------------------------------------------------------------- stack

TEST(MidiNoteStack, ReleasesInAnyOrderKeepTheNewestOnTopAndTheBottomEntryAfterTheLast)
{
    MidiNote stack = makeStack();
    const Envelope mainEnvelope;
    EXPECT_EQ(stack.noteOn(60, 100, &mainEnvelope), 0);
    EXPECT_EQ(stack.noteOn(64, 90, &mainEnvelope), -1);
    EXPECT_EQ(stack.noteOn(67, 80, &mainEnvelope), -1);
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{60, 64, 67}));

    EXPECT_EQ(stack.noteOff(64), -1);
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{60, 67}));
    EXPECT_EQ(stack.topKey(), 67);
    EXPECT_EQ(stack.topVelocity(), 80);  // the velocity moved down with its key
    EXPECT_EQ(stack.keyAt(2), MidiNote::kNoKey);

    EXPECT_EQ(stack.noteOff(67), -1);
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{60}));
    EXPECT_EQ(stack.topKey(), 60);
    EXPECT_EQ(stack.topVelocity(), 100);

    EXPECT_EQ(stack.noteOff(60), 0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(stack.keyAt(0), 60);  // the mono voice fades out on the key just released
    EXPECT_EQ(stack.topKey(), 60);
    EXPECT_EQ(stack.topVelocity(), 100);
}

TEST(MidiNoteStack, IsHeldCoversTheHeldKeysAndTheLastKeyJustReleased)
{
    MidiNote stack = makeStack();
    stack.noteOn(60, 100, MidiNote::IdleSlots{});
    stack.noteOn(64, 100, MidiNote::IdleSlots{});
    EXPECT_TRUE(stack.isHeld(60));
    EXPECT_TRUE(stack.isHeld(64));
    EXPECT_FALSE(stack.isHeld(62));

    stack.noteOff(64);
    EXPECT_FALSE(stack.isHeld(64));  // a key released while others remain is gone
    stack.noteOff(60);
    EXPECT_TRUE(stack.isHeld(60));  // a repeated note-off of the last key still reaches the voice
    EXPECT_FALSE(stack.isHeld(64));

    stack.clear();
    EXPECT_FALSE(stack.isHeld(60));
}

TEST(MidiNoteStack, KeyZeroIsAnOrdinaryKeyAndNeverMarksAnEmptyEntry)
{
    MidiNote stack = makeStack();
    EXPECT_FALSE(stack.isHeld(0));  // a cleared table holds nothing, not key 0
    stack.noteOn(60, 100, MidiNote::IdleSlots{});
    EXPECT_FALSE(stack.isHeld(0));  // the empty entry above the top is not key 0 either

    EXPECT_EQ(stack.noteOn(0, 50, MidiNote::IdleSlots{}), -1);
    EXPECT_TRUE(stack.isHeld(0));
    EXPECT_EQ(stack.topKey(), 0);
    EXPECT_EQ(stack.noteOff(0), -1);
    EXPECT_FALSE(stack.isHeld(0));
    EXPECT_EQ(stack.topKey(), 60);
}

TEST(MidiNoteStack, AKeyPressedTwiceIsPushedTwiceAndLeavesOneEntryPerRelease)
{
    MidiNote stack = makeStack();
    stack.noteOn(60, 100, MidiNote::IdleSlots{});
    stack.noteOn(61, 90, MidiNote::IdleSlots{});
    stack.noteOn(60, 80, MidiNote::IdleSlots{});
    stack.noteOn(62, 70, MidiNote::IdleSlots{});
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{60, 61, 60, 62}));

    EXPECT_EQ(stack.noteOff(60), -1);  // only the lowest 60 goes; the newer one keeps its place
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{61, 60, 62}));
    EXPECT_EQ(stack.velocityAt(0), 90);
    EXPECT_EQ(stack.velocityAt(1), 80);
    EXPECT_EQ(stack.topVelocity(), 70);
    EXPECT_TRUE(stack.isHeld(60));

    EXPECT_EQ(stack.noteOff(62), -1);
    EXPECT_EQ(stack.topKey(), 60);
    EXPECT_EQ(stack.topVelocity(), 80);
}

TEST(MidiNoteStack, AReleaseOfAKeyNotInTheStackTakesTheTopEntry)
{
    MidiNote stack = makeStack();
    stack.noteOn(60, 100, MidiNote::IdleSlots{});
    stack.noteOn(64, 100, MidiNote::IdleSlots{});
    EXPECT_EQ(stack.noteOff(62), -1);
    EXPECT_EQ(stackKeys(stack), (std::vector<int>{60}));
    EXPECT_EQ(stack.noteOff(61), 0);
    EXPECT_TRUE(stack.empty());
}

TEST(MidiNoteStack, AReleaseOnAnEmptyStackReportsItEmpty)
{
    MidiNote stack = makeStack();
    EXPECT_EQ(stack.noteOff(60), 0);
    EXPECT_EQ(stack.noteOff(60), 0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.noteOn(61, 70, MidiNote::IdleSlots{}), 0);  // and it still works after
    EXPECT_EQ(stack.topKey(), 61);
}

TEST(MidiNoteStack, APushBeyond128EntriesIsRefusedAndTheStackStaysUsable)
{
    MidiNote stack = makeStack();
    // Velocity 61 also fills the cell that would follow the last key entry in memory, so a scan
    // one entry past a full stack would find key 61 there.
    for (int i = 0; i < MidiNote::kCapacity; ++i)
        ASSERT_EQ(stack.noteOn(60, 61, MidiNote::IdleSlots{}), i == 0 ? 0 : -1) << "push " << i;
    ASSERT_EQ(stack.count(), MidiNote::kCapacity);

    EXPECT_EQ(stack.noteOn(62, 100, MidiNote::IdleSlots{}), -1);
    EXPECT_EQ(stack.count(), MidiNote::kCapacity);
    EXPECT_EQ(stack.topKey(), 60);
    EXPECT_EQ(stack.topVelocity(), 61);
    EXPECT_FALSE(stack.isHeld(62));
    EXPECT_FALSE(stack.isHeld(61));

    EXPECT_EQ(stack.noteOff(60), -1);
    EXPECT_EQ(stack.noteOn(62, 100, MidiNote::IdleSlots{}), -1);  // room again
    EXPECT_EQ(stack.topKey(), 62);

    int releases = 0;
    while (stack.noteOff(60) != 0)
        ASSERT_LT(++releases, MidiNote::kCapacity);
    EXPECT_EQ(releases + 1, MidiNote::kCapacity);
    EXPECT_TRUE(stack.empty());
}

TEST(MidiNoteStack, ResetAndClearEmptyTheTableAndOnlyResetMakesItAStack)
{
    MidiNote table;
    EXPECT_EQ(table.polyphony(), 1);  // a new table is a stack
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.topKey(), 0);
    EXPECT_EQ(table.topVelocity(), 0);

    table.setPolyphony(kSympatheticSlots);
    table.noteOn(60, 100, MidiNote::IdleSlots{}.set());
    table.clear();
    EXPECT_EQ(table.polyphony(), kSympatheticSlots);
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.isHeld(60));
    for (int i = 0; i < MidiNote::kCapacity; ++i) {
        ASSERT_EQ(table.keyAt(i), MidiNote::kNoKey);
        ASSERT_EQ(table.velocityAt(i), 0);
        ASSERT_EQ(table.ageAt(i), 0);
    }

    table.noteOn(60, 100, MidiNote::IdleSlots{}.set());
    table.reset();
    EXPECT_EQ(table.polyphony(), 1);
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.isHeld(60));
}

// ---------------------------------------------------------------- both kinds

// Keys outside 0 … 127 never enter either kind of table and leave it as it was.
TEST(MidiNoteKeys, KeysOutsideTheMidiRangeAreRefused)
{
    for (const int polyphony : {1, kSympatheticSlots}) {
        MidiNote table;
        table.setPolyphony(polyphony);
        table.noteOn(60, 100, MidiNote::IdleSlots{}.set());
        for (const int key : {-1, 128, 255, 1000, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << "polyphony " << polyphony << ", key " << key);
            EXPECT_EQ(table.noteOn(key, 100, MidiNote::IdleSlots{}.set()), -1);
            EXPECT_FALSE(table.isHeld(key));
            EXPECT_EQ(table.noteOff(key), -1);
            EXPECT_EQ(table.count(), 1);
            EXPECT_TRUE(table.isHeld(60));
        }
    }
    MidiNote empty;
    EXPECT_EQ(empty.noteOff(200), 0);  // an empty stack stays empty and says so
    EXPECT_TRUE(empty.empty());
}

TEST(MidiNoteKeys, VelocitiesAreKeptWithinTheMidiRange)
{
    for (const int polyphony : {1, kSympatheticSlots}) {
        MidiNote table;
        table.setPolyphony(polyphony);
        const int low = table.noteOn(10, -5, MidiNote::IdleSlots{}.set());
        EXPECT_EQ(table.velocityAt(low == -1 ? 0 : low), 0);
        table.clear();
        const int high = table.noteOn(11, 300, MidiNote::IdleSlots{}.set());
        EXPECT_EQ(table.velocityAt(high == -1 ? 0 : high), 127);
    }
}

TEST(MidiNoteKeys, PolyphonyIsClampedAndAChangeEmptiesTheTable)
{
    struct Case {
        int requested;
        int expected;
    };
    for (const Case c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{12, 12}, Case{128, 128},
                         Case{129, 128}, Case{INT_MAX, 128}}) {
        MidiNote table;
        table.setPolyphony(c.requested);
        EXPECT_EQ(table.polyphony(), c.expected) << "requested " << c.requested;
        EXPECT_EQ(table.isStack(), c.expected == 1);
    }

    MidiNote table;
    table.setPolyphony(kSympatheticSlots);
    table.noteOn(60, 100, MidiNote::IdleSlots{}.set());
    table.setPolyphony(kSympatheticSlots);  // the same polyphony keeps the keys
    EXPECT_TRUE(table.isHeld(60));
    table.setPolyphony(1);  // slots read as stack entries would be nonsense
    EXPECT_FALSE(table.isHeld(60));
    EXPECT_TRUE(table.empty());
}

// ---------------------------------------------------------------- slot table

class MidiNoteSlots : public testing::Test {
protected:
    void SetUp() override { table.setPolyphony(kSympatheticSlots); }

    // Presses a key as the engine does: a voice given a slot starts sounding.
    int press(int key, int velocity = 100)
    {
        const int slot = table.noteOn(key, velocity, envelopes);
        if (slot >= 0)
            envelopes[slot].stage = Stage::Attack;
        return slot;
    }

    // Releases a key as the engine does: its voice goes into release and keeps sounding.
    int release(int key)
    {
        const int slot = table.noteOff(key);
        if (slot >= 0)
            envelopes[slot].stage = Stage::Release;
        return slot;
    }

    // Keys 40, 41, … 51 in slots 0 … 11, every voice sounding.
    void fillAllSlots()
    {
        for (int slot = 0; slot < kSympatheticSlots; ++slot)
            ASSERT_EQ(press(40 + slot), slot);
    }

    MidiNote table;
    std::array<Envelope, kSympatheticVoices> envelopes{};
};

TEST_F(MidiNoteSlots, SilentVoicesAreTakenLowestFirst)
{
    EXPECT_EQ(press(60), 0);
    EXPECT_EQ(press(61), 1);
    envelopes[0].stage = Stage::Idle;  // a voice may fall silent while its key is held
    EXPECT_EQ(press(62), 0);
    EXPECT_FALSE(table.isHeld(60));    // that key's slot went to the new key
    EXPECT_EQ(table.count(), 2);       // replaced, not added
    EXPECT_EQ(release(60), -1);
}

TEST_F(MidiNoteSlots, TheThirteenthKeyStealsTheVoiceOfTheFirst)
{
    fillAllSlots();
    EXPECT_EQ(table.count(), kSympatheticSlots);
    EXPECT_EQ(press(60), 0);
    EXPECT_FALSE(table.isHeld(40));
    EXPECT_TRUE(table.isHeld(60));
    EXPECT_EQ(table.count(), kSympatheticSlots);

    EXPECT_EQ(release(40), -1);  // the stolen key releases nothing
    EXPECT_EQ(envelopes[0].stage, Stage::Attack);
    EXPECT_EQ(table.count(), kSympatheticSlots);
}

TEST_F(MidiNoteSlots, StealingGoesFromTheOldestKeyToTheNewest)
{
    fillAllSlots();
    std::vector<int> stolen;
    for (int i = 0; i < 2 * kSympatheticSlots; ++i)
        stolen.push_back(press(70 + (i % 50)));
    for (int i = 0; i < 2 * kSympatheticSlots; ++i)
        EXPECT_EQ(stolen[i], i % kSympatheticSlots) << "key " << i;
}

TEST_F(MidiNoteSlots, AKeyPressedAgainWhileHeldKeepsItsSlotVelocityAndAge)
{
    EXPECT_EQ(press(60, 100), 0);
    EXPECT_EQ(press(64, 90), 1);
    const int age = table.ageAt(0);
    EXPECT_EQ(press(60, 20), 0);
    EXPECT_EQ(table.velocityAt(0), 100);
    EXPECT_EQ(table.ageAt(0), age);
    EXPECT_EQ(table.count(), 2);

    // Pressing it again does not make it newer: it is still the first to be stolen.
    for (int key = 70; key < 70 + kSympatheticSlots - 2; ++key)
        press(key);
    EXPECT_EQ(press(60, 30), 0);
    EXPECT_EQ(press(100), 0);
    EXPECT_FALSE(table.isHeld(60));
}

TEST_F(MidiNoteSlots, ARingingReleasedVoiceIsTakenBeforeAHeldOneIsStolen)
{
    fillAllSlots();
    EXPECT_EQ(release(44), 4);  // not the oldest key, so stealing would have taken slot 0
    EXPECT_EQ(table.count(), kSympatheticSlots - 1);
    EXPECT_EQ(press(60), 4);
    EXPECT_TRUE(table.isHeld(40));
    EXPECT_EQ(table.count(), kSympatheticSlots);
}

TEST_F(MidiNoteSlots, OfSeveralReleasedVoicesTheHighestSlotGoesFirst)
{
    fillAllSlots();
    EXPECT_EQ(release(43), 3);
    EXPECT_EQ(release(47), 7);
    EXPECT_EQ(press(60), 7);
    EXPECT_EQ(press(61), 3);
    EXPECT_EQ(press(62), 0);  // none left: the oldest key is stolen
}

TEST_F(MidiNoteSlots, ASilentVoiceGoesBeforeAReleasedOne)
{
    fillAllSlots();
    release(45);
    envelopes[9].stage = Stage::Idle;  // key 49 still held, its voice ended
    EXPECT_EQ(press(60), 9);
    EXPECT_FALSE(table.isHeld(49));
    // Key 49 was replaced, so slot 5 is still the one free slot and the next key takes it.
    EXPECT_EQ(press(61), 5);
    EXPECT_EQ(press(62), 0);
}

TEST_F(MidiNoteSlots, AfterAClearWithVoicesStillRingingTheHighestSlotGoesFirst)
{
    fillAllSlots();
    for (int key = 40; key < 40 + kSympatheticSlots; ++key)
        release(key);
    table.clear();
    EXPECT_EQ(press(60), kSympatheticSlots - 1);
    EXPECT_EQ(press(61), kSympatheticSlots - 2);
}

TEST_F(MidiNoteSlots, ReleaseGivesTheSlotAndAnUnknownKeyGivesNone)
{
    EXPECT_EQ(press(60), 0);
    EXPECT_EQ(press(61), 1);
    EXPECT_EQ(release(62), -1);
    EXPECT_EQ(release(61), 1);
    EXPECT_EQ(release(61), -1);
    EXPECT_FALSE(table.isHeld(61));
    EXPECT_TRUE(table.isHeld(60));
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(release(60), 0);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(release(60), -1);
    EXPECT_EQ(table.count(), 0);
}

TEST_F(MidiNoteSlots, KeyZeroTakesASlotOfItsOwn)
{
    EXPECT_FALSE(table.isHeld(0));  // empty slots are not key 0
    EXPECT_EQ(press(0), 0);
    EXPECT_EQ(press(5), 1);
    EXPECT_TRUE(table.isHeld(0));
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(release(0), 0);
    EXPECT_FALSE(table.isHeld(0));
    EXPECT_EQ(release(0), -1);
    EXPECT_EQ(table.count(), 1);
}

TEST_F(MidiNoteSlots, OnlyTheSlotsInUseAreRead)
{
    // The thirteenth envelope is silent, but the table has twelve slots.
    for (Envelope& envelope : envelopes)
        envelope.stage = Stage::Sustain;
    envelopes[kSympatheticSlots].stage = Stage::Idle;
    EXPECT_EQ(press(60), kSympatheticSlots - 1);

    // A group shorter than the polyphony: the missing slots count as sounding.
    std::array<Envelope, 4> few{};
    few.fill(Envelope{Stage::Release});
    MidiNote other;
    other.setPolyphony(kSympatheticSlots);
    EXPECT_EQ(other.noteOn(60, 100, few), kSympatheticSlots - 1);
}

TEST(MidiNoteEnvelopeGroups, EveryFormOfTheGroupReadsTheSameStages)
{
    // Slots 0 and 1 sound, slot 2 is the lowest silent one.
    Envelope objects[3] = {{Stage::Attack}, {Stage::Release}, {Stage::Idle}};
    const std::array<Envelope, 3> array = {objects[0], objects[1], objects[2]};
    Envelope* pointers[3] = {&objects[0], &objects[1], &objects[2]};
    const Envelope* withNull[3] = {nullptr, &objects[1], &objects[2]};
    const PlainEnvelope plain[3] = {{PlainAttack}, {PlainRelease}, {Idle}};
    MidiNote::IdleSlots bits;
    bits.set(2);

    auto firstSlot = [](auto&& group) {
        MidiNote table;
        table.setPolyphony(3);
        return table.noteOn(60, 100, group);
    };
    EXPECT_EQ(firstSlot(objects), 2);
    EXPECT_EQ(firstSlot(&objects[0]), 2);
    EXPECT_EQ(firstSlot(array), 2);
    EXPECT_EQ(firstSlot(pointers), 2);
    EXPECT_EQ(firstSlot(withNull), 2);
    EXPECT_EQ(firstSlot(plain), 2);
    EXPECT_EQ(firstSlot(bits), 2);
    // No envelope at all: nothing is silent, so the highest free slot is taken.
    EXPECT_EQ(firstSlot(static_cast<const Envelope*>(nullptr)), 2);
    EXPECT_EQ(firstSlot(MidiNote::IdleSlots{}), 2);
    // One envelope stands for slot 0 alone.
    EXPECT_EQ(firstSlot(Envelope{Stage::Idle}), 0);
    EXPECT_EQ(firstSlot(Envelope{Stage::Sustain}), 2);

    // A stack never reads its envelope.
    MidiNote stack;
    EXPECT_EQ(stack.noteOn(60, 100, static_cast<const Envelope*>(nullptr)), 0);
    EXPECT_EQ(stack.noteOn(61, 100, Envelope{Stage::Attack}), -1);
}

TEST(MidiNoteLargeTable, All128SlotsHoldEveryKeyAtOnce)
{
    // With 128 slots every MIDI key fits, so no key is ever stolen.
    MidiNote table;
    table.setPolyphony(MidiNote::kCapacity);
    std::array<Envelope, MidiNote::kCapacity> envelopes{};
    for (int key = 0; key < MidiNote::kCapacity; ++key) {
        const int slot = table.noteOn(key, 100, envelopes);
        ASSERT_EQ(slot, key);
        envelopes[slot].stage = Stage::Sustain;
    }
    EXPECT_EQ(table.count(), MidiNote::kCapacity);
    for (int key = 0; key < MidiNote::kCapacity; ++key)
        ASSERT_TRUE(table.isHeld(key)) << key;

    EXPECT_EQ(table.noteOff(127), MidiNote::kCapacity - 1);
    EXPECT_EQ(table.noteOff(5), 5);
    EXPECT_EQ(table.noteOff(6), 6);
    EXPECT_EQ(table.noteOn(5, 100, envelopes), MidiNote::kCapacity - 1);  // the highest released slot
    EXPECT_EQ(table.noteOn(6, 100, envelopes), 6);
    EXPECT_EQ(table.noteOn(127, 100, envelopes), 5);
    EXPECT_EQ(table.noteOn(127, 100, envelopes), 5);  // held again: same slot
    EXPECT_EQ(table.count(), MidiNote::kCapacity);
}

}  // namespace
