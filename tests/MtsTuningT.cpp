// MIDI Tuning Standard messages: each kind against its layout, damaged ones changing nothing, and the
// engine retuning the next note or, for the real-time kinds, the sounding one.
#include "tuning/MtsTuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocationCounter.h"
#include "EngineFixture.h"
#include "SignalMeasures.h"
#include "plugin/Parameters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Change = tuning::MtsTuning::Change;
namespace param = qrv::param;

/// xx yy zz for a key's equal-tempered pitch raised by cents (0 … 100).
void frequency(Bytes& out, int key, double cents)
{
    // The fraction of a semitone is 14 bits sent as two 7-bit halves, high half first: 50 cents
    // gives 8192, sent as 64 and 0. One step is about 0.006 cents, so rounding stays inside the
    // 0.01 cent tolerance of the tests.
    const int fraction = static_cast<int>(std::lround(cents / 100.0 * 16384.0));
    out.insert(out.end(), {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(fraction >> 7),
                           static_cast<std::uint8_t>(fraction & 0x7F)});
}

/// A bulk dump raising key k by centsOf(k); banked with a bank byte when asked.
template <typename Cents>
Bytes bulkDump(std::uint8_t device, Cents centsOf, bool banked = false)
{
    // Without a bank the dump has 408 bytes: 5 of header, the program, 16 of name, 3 for each of
    // 128 keys, the checksum and the end byte. The damaged-message test edits it by offset, so a
    // change of layout here must be followed there.
    Bytes m = {0xF0, 0x7E, device, 0x08, static_cast<std::uint8_t>(banked ? 0x04 : 0x01)};
    if (banked)
        m.push_back(3);  // bank
    m.push_back(5);      // tuning program
    for (char c : std::string("Test tuning     "))
        m.push_back(static_cast<std::uint8_t>(c));
    for (int key = 0; key < 128; ++key)
        frequency(m, key, centsOf(key));
    // The checksum is the XOR of the bytes after F0 up to the checksum's own place, so it has to
    // be summed once all keys are in.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < m.size(); ++i)
        sum ^= m[i];
    m.push_back(sum & 0x7F);
    m.push_back(0xF7);
    return m;
}

/// Single-note changes: key k to key k's pitch + cents; real-time or not, banked or not.
Bytes singleNotes(std::uint8_t realTime, std::vector<std::pair<int, double>> changes, bool banked = false)
{
    // In the form without a bank the program is byte 5 and the count byte 6; the count-too-large
    // case overwrites byte 6.
    Bytes m = {0xF0, realTime, 0x7F, 0x08, static_cast<std::uint8_t>(banked ? 0x07 : 0x02)};
    if (banked)
        m.push_back(0);
    m.push_back(0);
    m.push_back(static_cast<std::uint8_t>(changes.size()));
    for (const auto& [key, cents] : changes) {
        // The key goes out twice: first as the key to retune, then, from frequency(), as the
        // semitone its new pitch is counted from.
        m.push_back(static_cast<std::uint8_t>(key));
        frequency(m, key, cents);
    }
    m.push_back(0xF7);
    return m;
}

/// A scale/octave message of twelve deviations in cents (C first), 1- or 2-byte form.
Bytes scaleOctave(std::uint8_t realTime, int width, const double (&cents)[12], std::uint8_t channels = 0x7F)
{
    Bytes m = {0xF0, realTime, 0x00, 0x08, static_cast<std::uint8_t>(width == 1 ? 0x08 : 0x09), 0x03, 0x7F, channels};
    for (double c : cents) {
        if (width == 1) {
            // Whole cents centred on 64, so -64 becomes 0 and 63 becomes 127, the ends of what one
            // data byte can carry.
            m.push_back(static_cast<std::uint8_t>(std::lround(c) + 64));
        } else {
            // 14 bits centred on 8192: -100 cents gives 0, while +100 would give 16384 and no
            // longer fit. That is why the widest test value is 99.98, which gives 16382, sent as
            // 127 and 126.
            const int v = static_cast<int>(std::lround(c / 100.0 * 8192.0)) + 8192;
            m.push_back(static_cast<std::uint8_t>(v >> 7));
            m.push_back(static_cast<std::uint8_t>(v & 0x7F));
        }
    }
    m.push_back(0xF7);
    return m;
}

// Takes any frequency ratio, so the engine test below also uses it on the quotient of two voice
// frequencies.
double cents(float factor) { return 1200.0 * std::log2(static_cast<double>(factor)); }

// The defaults stand for an untouched table and choice 0, which is why the damaged-message test
// asks inForce(0).
Change receive(tuning::MtsTuning& mts, const Bytes& m, const tuning::TuningTable& current = {}, std::uint32_t choice = 0)
{
    return mts.receive(m.data(), m.size(), current, choice);
}

TEST(MtsTuning, EachKindOfMessageRetunesTheKeysItNames)
{
    {
        tuning::MtsTuning mts;
        // Both dumps go to the same object with different shifts, so the banked one passes only if
        // it replaces the 12.5 cents left by the first.
        for (bool banked : {false, true}) {
            const double shift = banked ? 25.0 : 12.5;
            ASSERT_EQ(receive(mts, bulkDump(0x7F, [&](int key) { return key % 2 ? shift : 0.0; }, banked)), Change::NextNotes);
            for (int key = 0; key < 128; ++key)
                EXPECT_NEAR(cents(mts.table().factor(key)), key % 2 ? shift : 0.0, 0.01) << key;
        }
    }
    {
        tuning::MtsTuning mts;
        ASSERT_EQ(receive(mts, singleNotes(0x7F, {{60, 50.0}, {64, -13.7 + 100.0}})), Change::SoundingNotes);
        EXPECT_NEAR(cents(mts.table().factor(60)), 50.0, 0.01);
        EXPECT_NEAR(cents(mts.table().factor(64)), 86.3, 0.01);
        // Compared exactly, since a key that no message named must not have been recomputed.
        EXPECT_EQ(mts.table().factor(61), 1.0f) << "the keys not named keep their tuning";
        ASSERT_EQ(receive(mts, singleNotes(0x7E, {{61, 10.0}}, true)), Change::NextNotes);
        EXPECT_NEAR(cents(mts.table().factor(61)), 10.0, 0.01);
        EXPECT_NEAR(cents(mts.table().factor(60)), 50.0, 0.01) << "a later change starts from the last";
        ASSERT_EQ(receive(mts, singleNotes(0x7F, {{62, 3.0}}, true)), Change::SoundingNotes);
    }
    {
        // -64 and 63 are the limits of the one-byte form, so the same twelve values serve both
        // widths.
        const double deviations[12] = {0, -64, 10, 63, -5, 0, 7, 2, -1, 30, -30, 12};
        for (int width : {1, 2})
            for (std::uint8_t realTime : {std::uint8_t{0x7E}, std::uint8_t{0x7F}}) {
                tuning::MtsTuning mts;
                ASSERT_EQ(receive(mts, scaleOctave(realTime, width, deviations)),
                          realTime == 0x7F ? Change::SoundingNotes : Change::NextNotes);
                for (int key = 0; key < 128; ++key)
                    EXPECT_NEAR(cents(mts.table().factor(key)), deviations[key % 12], width == 1 ? 1e-3 : 0.01)
                        << width << "-byte, key " << key;
            }
        const double wide[12] = {-100, 99.98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        tuning::MtsTuning mts;
        ASSERT_EQ(receive(mts, scaleOctave(0x7F, 2, wide)), Change::SoundingNotes);
        EXPECT_NEAR(cents(mts.table().factor(12)), -100.0, 0.01);
        EXPECT_NEAR(cents(mts.table().factor(13)), 99.98, 0.01);
    }
}

TEST(MtsTuning, TheFirstChangeStartsFromTheTuningInForceAndAChoiceEndsIt)
{
    tuning::TuningTable scale;
    scale.factors[60] = 1.01f;
    scale.factors[61] = 0.0f;  // a key the mapping leaves out
    tuning::MtsTuning mts;
    EXPECT_FALSE(mts.inForce(4));
    ASSERT_EQ(receive(mts, singleNotes(0x7F, {{62, 20.0}}), scale, 4), Change::SoundingNotes);
    EXPECT_TRUE(mts.inForce(4));
    EXPECT_EQ(mts.table().factor(60), 1.01f);
    EXPECT_EQ(mts.table().factor(61), 0.0f);
    EXPECT_FALSE(mts.inForce(5)) << "a scale or program chosen since";
    // The choice differs from the 4 of the last message, so the table passed here is the starting
    // point: key 60 loses its 1.01 and key 62 its 20 cents.
    ASSERT_EQ(receive(mts, singleNotes(0x7F, {{63, 20.0}}), {}, 5), Change::SoundingNotes);
    EXPECT_EQ(mts.table().factor(60), 1.0f) << "after a choice the next message starts from its tuning";
    EXPECT_EQ(mts.table().factor(62), 1.0f);
    mts.reset();
    EXPECT_FALSE(mts.inForce(5));
}

TEST(MtsTuning, DamagedOrForeignMessagesChangeNothing)
{
    const Bytes dump = bulkDump(0x00, [](int) { return 30.0; });
    Bytes badSum = dump;
    // The second byte from the end is the checksum; flipping its lowest bit keeps it a valid data
    // byte, so only the sum is wrong.
    badSum[badSum.size() - 2] ^= 1;
    Bytes statusInside = dump;
    statusInside[100] = 0x90;
    const Bytes noEnd(dump.begin(), dump.end() - 1);
    Bytes cut = dump;
    // Three bytes are as much as one key's entry, so the dump still divides into whole entries but
    // holds one too few.
    cut.erase(cut.begin() + 200, cut.begin() + 203);
    Bytes otherDevice = bulkDump(0x10, [](int) { return 30.0; });
    Bytes notTuning = singleNotes(0x7F, {{60, 50}});
    notTuning[3] = 0x09;
    Bytes nonRealTimeSingle = singleNotes(0x7E, {{60, 50}});  // 08 02 exists in real time only
    Bytes countTooLarge = singleNotes(0x7F, {{60, 50}});
    // Announces two changes where the data holds one.
    countTooLarge[6] = 2;
    const double flat[12] = {};
    Bytes noChannel = scaleOctave(0x7F, 1, flat, 0);
    // With the channels argument 0 as well, all three channel bytes are zero and the message
    // addresses no channel.
    noChannel[5] = noChannel[6] = 0;
    Bytes request = {0xF0, 0x7E, 0x7F, 0x08, 0x00, 0x05, 0xF7};  // a dump request: nothing to retune
    const Bytes cases[] = {badSum, statusInside, noEnd, cut, otherDevice, notTuning, nonRealTimeSingle,
                           countTooLarge, noChannel, request, {0xF0, 0xF7}, {}};
    for (const Bytes& m : cases) {
        // A new object for each case, so a message wrongly accepted cannot colour the next result.
        tuning::MtsTuning mts;
        EXPECT_EQ(receive(mts, m), Change::None) << m.size() << " bytes";
        EXPECT_FALSE(mts.inForce(0));
    }
    tuning::MtsTuning mts;
    EXPECT_EQ(mts.receive(nullptr, 20, {}, 0), Change::None);
    // The control for the cases above: the dump they were cut from is accepted, so each refusal
    // comes from its own damage.
    EXPECT_EQ(receive(mts, dump), Change::NextNotes) << "the undamaged dump, for its own device";
}

// --- the engine ---

void mainStringOnly(test::EngineFixture& f)
{
    // The pitch is measured from zero crossings, which need a single string sounding without
    // effects.
    for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
        f.set(index, 0.0f);
}

double centsAbove(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    return 1200.0 * std::log2(test::zeroCrossingFrequency(x, from, to, 44100) / hz);
}

TEST(EngineTuning, RealTimeChangesRetuneTheSoundingNoteAndOthersTheNextOne)
{
    const double hz69 = 441.0;  // the fixture's sine at its root key 69
    const Bytes realTime = singleNotes(0x7F, {{69, 50.0}});
    const Bytes nonRealTime = singleNotes(0x7E, {{69, 50.0}}, true);
    for (const Bytes* message : {&realTime, &nonRealTime}) {
        const bool sounding = message == &realTime;
        test::EngineFixture f;
        mainStringOnly(f);
        // Half a second at 44100 Hz, measured from 0.1 s on, to confirm the untuned pitch before
        // the message arrives.
        const auto [before, unusedBefore] = f.render(22050, {engine::midiMessage(0, 0x90, 69, 100)});
        EXPECT_NEAR(centsAbove(before, 4410, 22050, hz69), 0.0, 0.05);
        // The buffers and the event are made before the allocation count starts, and the engine is
        // driven directly, because render() returns vectors of its own.
        std::vector<float> held(22050), right(22050);
        float* outputs[] = {held.data(), right.data()};
        const engine::MidiEvent event =
            engine::sysexMessage(0, message->data(), static_cast<std::int32_t>(message->size()));
        {
            test::AllocationScope allocations;
            f.engine.setPendingEvents(&event, 1);
            f.engine.renderBlock(outputs, 22050, 1.0f);
            EXPECT_EQ(allocations.count(), 0u) << "a SysEx message is read without allocating";
        }
        // The held note moves from 441 to about 453.9 Hz for the real-time message and stays put
        // for the other.
        EXPECT_NEAR(centsAbove(held, 2205, 22050, hz69), sounding ? 50.0 : 0.0, 0.2);
        const auto [next, unusedNext] =
            f.render(22050, {engine::midiMessage(0, 0x80, 69, 0), engine::midiMessage(1, 0x90, 69, 100)});
        EXPECT_NEAR(centsAbove(next, 4410, 22050, hz69), 50.0, 0.05) << "the next note takes the change";
    }
}

TEST(EngineTuning, TheSympatheticStringsAndTheDroneFollowARealTimeChange)
{
    test::EngineFixture f;
    f.render(4410, {engine::midiMessage(0, 0x90, 60, 100)});  // the drone synchronised on key 36, a C
    engine::Wavetable* sympathetic = nullptr;
    for (auto& voice : f.engine.sympatheticVoices)
        if (voice.note() == 36)
            sympathetic = &voice;
    ASSERT_NE(sympathetic, nullptr) << "key 60 strikes the sympathetic string of C";
    // Taken before the message, so the checks compare ratios and need not know each voice's
    // absolute pitch; 25 cents is a ratio of about 1.0145.
    const float main = f.engine.mainVoice.frequency(), drone = f.engine.droneVoice.frequency();
    const float string = sympathetic->frequency();
    const double deviations[12] = {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // every C
    const Bytes message = scaleOctave(0x7F, 2, deviations);
    f.render(64, {engine::sysexMessage(0, message.data(), static_cast<std::int32_t>(message.size()))});
    EXPECT_NEAR(cents(f.engine.mainVoice.frequency() / main), 25.0, 0.01);
    EXPECT_NEAR(cents(f.engine.droneVoice.frequency() / drone), 25.0, 0.01);
    EXPECT_NEAR(cents(sympathetic->frequency() / string), 25.0, 0.01);
}

}  // namespace
