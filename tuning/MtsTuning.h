// MIDI Tuning Standard messages: the SysEx that retunes keys from a sequencer or a tuning tool.
//
// Taken, as universal SysEx (F0 7E for non-real-time, F0 7F for real-time, then the device id, 08):
// - the bulk tuning dump (7E … 08 01 tt name×16 [xx yy zz]×128 checksum) and its banked form
//   (7E … 08 04 bb tt …): every key's frequency, for the notes that follow;
// - the single-note tuning change (7F … 08 02 tt ll [kk xx yy zz]×ll) and its banked form
//   (7E or 7F … 08 07 bb tt ll …): the keys named; the real-time forms retune sounding notes too;
// - the scale/octave tuning in its 1-byte (08 08 ff gg hh ss×12, −64 … +63 cents) and 2-byte
//   (08 09 ff gg hh [ss tt]×12, −100 … +100 cents) forms, real-time or not: each pitch class's
//   deviation from equal temperament in every octave, when any channel is named.
// A frequency xx yy zz is the equal-tempered key xx raised by (yy·128 + zz)/16384 of a semitone;
// 7F 7F 7F leaves a key as it is. Device id kMtsDeviceId and 7F (all devices) are answered; a
// message for another device, of another kind, truncated or malformed (a byte with its top bit set
// inside, a length that does not fit, a wrong checksum) changes nothing. The instrument keeps one
// tuning, so the tuning program and bank numbers are read past.
//
// Threads: the audio thread's. Memory: fixed, inside the object; nothing is allocated, nothing waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuning/KeyTable.h"

namespace tuning {

/// The instrument's own device id for system-exclusive messages.
inline constexpr std::uint8_t kMtsDeviceId = 0x00;
inline constexpr std::uint8_t kMtsAllDevices = 0x7F;

class MtsTuning {
public:
    enum class Change {
        None,           // not a tuning message for this instrument, or a damaged one
        NextNotes,      // the table changed for the notes that follow
        SoundingNotes,  // the table changed, and sounding notes follow it at once
    };

    /// Reads one message, F0 to F7 as a host hands it over. The first change starts from current
    /// (the tuning in force without MTS), later ones from the table they left, until choice (the
    /// tuning source's count of scale and program choices) moves on.
    Change receive(const std::uint8_t* bytes, std::size_t size, const TuningTable& current,
                   std::uint32_t choice) noexcept;
    /// The MTS table is in force: a message changed it since the scale or program chosen last.
    bool inForce(std::uint32_t choice) const noexcept { return active_ && choice == choice_; }
    const TuningTable& table() const noexcept { return table_; }
    /// Forgets every message: the tuning source's table is in force again.
    void reset() noexcept { active_ = false; }

private:
    TuningTable table_;
    TuningTable scratch_;
    std::uint32_t choice_ = 0;
    bool active_ = false;
};

}  // namespace tuning
