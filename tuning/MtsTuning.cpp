// Reading MIDI Tuning Standard messages into the key table.
#include "tuning/MtsTuning.h"

#include <cmath>

namespace tuning {
namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kNonRealTime = 0x7E;
constexpr std::uint8_t kRealTime = 0x7F;
constexpr std::uint8_t kTuningStandard = 0x08;
constexpr std::uint8_t kBulkDump = 0x01;
constexpr std::uint8_t kSingleNote = 0x02;
constexpr std::uint8_t kBankedDump = 0x04;
constexpr std::uint8_t kBankedSingleNote = 0x07;
constexpr std::uint8_t kScaleOctave1 = 0x08;
constexpr std::uint8_t kScaleOctave2 = 0x09;

// Offsets into a message: F0, 7E/7F, device, 08, the message's kind, then its own bytes.
constexpr std::size_t kHeader = 5;
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kDumpData = 3 * kKeys;
constexpr std::size_t kChannelBytes = 3;
constexpr double kFractionSteps = 16384.0;  // of a semitone, in yy zz
constexpr double kOneByteCentre = 64.0;     // ss of no deviation
constexpr double kTwoByteCentre = 8192.0;   // ss tt of no deviation
constexpr double kTwoByteCentsPerStep = 100.0 / 8192.0;
// The longest message taken: a banked single-note change of 127 keys.
constexpr std::size_t kLongestMessage = kHeader + 3 + 4 * 127 + 1;

/// The factor on key's equal-tempered frequency of the frequency xx yy zz; false for 7F 7F 7F.
bool frequencyFactor(const std::uint8_t* xyz, int key, float& factor)
{
    if (xyz[0] == 0x7F && xyz[1] == 0x7F && xyz[2] == 0x7F)
        return false;
    const double semitones = static_cast<double>(xyz[0]) + ((xyz[1] << 7) | xyz[2]) / kFractionSteps;
    factor = static_cast<float>(std::exp2((semitones - key) / 12.0));
    return true;
}

/// Dump data of all 128 keys into table.
void readDump(const std::uint8_t* data, TuningTable& table)
{
    for (int key = 0; key < kKeys; ++key) {
        float factor = 0.0f;
        if (frequencyFactor(data + 3 * key, key, factor))
            table.factors[static_cast<std::size_t>(key)] = factor;
    }
}

/// ll changes [kk xx yy zz] into table.
void readNoteChanges(const std::uint8_t* changes, std::size_t count, TuningTable& table)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* change = changes + 4 * i;
        const int key = change[0];
        float factor = 0.0f;
        if (frequencyFactor(change + 1, key, factor))
            table.factors[static_cast<std::size_t>(key)] = factor;
    }
}

/// Twelve deviations in cents, C first, in every octave over equal temperament.
void readScaleOctave(const double (&cents)[kDegrees], TuningTable& table)
{
    float factors[kDegrees];
    for (int degree = 0; degree < kDegrees; ++degree)
        factors[degree] = static_cast<float>(std::exp2(cents[degree] / 1200.0));
    for (int key = 0; key < kKeys; ++key)
        table.factors[static_cast<std::size_t>(key)] = factors[key % kDegrees];
}

bool checksumHolds(const std::uint8_t* bytes, std::size_t checksumAt)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < checksumAt; ++i)
        sum ^= bytes[i];
    return (sum & 0x7F) == bytes[checksumAt];
}

}  // namespace

MtsTuning::Change MtsTuning::receive(const std::uint8_t* bytes, std::size_t size, const TuningTable& current,
                                     std::uint32_t choice) noexcept
{
    if (!bytes || size < kHeader + 2 || size > kLongestMessage || bytes[0] != kSysExStart ||
        bytes[size - 1] != kSysExEnd)
        return Change::None;
    for (std::size_t i = 1; i + 1 < size; ++i)
        if (bytes[i] & 0x80)
            return Change::None;  // a status byte inside: damaged or cut short
    const std::uint8_t realTime = bytes[1];
    if ((realTime != kNonRealTime && realTime != kRealTime) ||
        (bytes[2] != kMtsDeviceId && bytes[2] != kMtsAllDevices) || bytes[3] != kTuningStandard)
        return Change::None;
    const std::uint8_t kind = bytes[4];
    const std::uint8_t* body = bytes + kHeader;
    const std::size_t bodySize = size - kHeader - 1;  // without the F7

    scratch_ = inForce(choice) ? table_ : current;
    const bool sounding = realTime == kRealTime;
    if ((kind == kBulkDump || kind == kBankedDump) && realTime == kNonRealTime) {
        const std::size_t numbers = kind == kBankedDump ? 2 : 1;  // bank, tuning program
        if (bodySize != numbers + kNameBytes + kDumpData + 1 || !checksumHolds(bytes, size - 2))
            return Change::None;
        readDump(body + numbers + kNameBytes, scratch_);
    } else if ((kind == kSingleNote && realTime == kRealTime) || kind == kBankedSingleNote) {
        const std::size_t numbers = kind == kBankedSingleNote ? 2 : 1;
        if (bodySize < numbers + 1)
            return Change::None;
        const std::size_t count = body[numbers];
        if (bodySize != numbers + 1 + 4 * count)
            return Change::None;
        readNoteChanges(body + numbers + 1, count, scratch_);
    } else if (kind == kScaleOctave1 || kind == kScaleOctave2) {
        const std::size_t width = kind == kScaleOctave1 ? 1 : 2;
        if (bodySize != kChannelBytes + width * kDegrees)
            return Change::None;
        if ((body[0] | body[1] | body[2]) == 0)
            return Change::None;  // no channel named
        double cents[kDegrees];
        const std::uint8_t* values = body + kChannelBytes;
        for (int degree = 0; degree < kDegrees; ++degree)
            cents[degree] = width == 1 ? values[degree] - kOneByteCentre
                                       : (((values[2 * degree] << 7) | values[2 * degree + 1]) - kTwoByteCentre) *
                                             kTwoByteCentsPerStep;
        readScaleOctave(cents, scratch_);
    } else {
        return Change::None;
    }
    table_ = scratch_;
    choice_ = choice;
    active_ = true;
    return sounding ? Change::SoundingNotes : Change::NextNotes;
}

}  // namespace tuning
