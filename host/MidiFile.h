// Reads Standard MIDI Files (formats 0 and 1) into one time-ordered list of channel messages in seconds,
// and one of SysEx messages.
//
// The whole file is held in memory and every byte is read through a bounds-checked cursor, so a
// damaged file ends in a ParseError that names the byte offset where reading failed, never in a read
// out of bounds. Tempo changes of every track form one tempo map for all tracks, as in a format 1
// file's conductor track. A SysEx message is kept whole, F0 to F7, its continuation packets (F7
// events after an F0 event without its F7) joined to it. Meta events other than tempo and end of
// track, and escape events, are skipped; System Common and Realtime bytes (which a file should not hold) are skipped with a warning.
// Time divisions in ticks per quarter note and in SMPTE frames are both understood. Messages count
// tracks from 1, as sequencers show them; Event::track counts from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace midifile {

/// Why a file's bytes could not be read, and where: offset is the byte of the file where reading
/// failed. what() is "byte OFFSET: " and the reason.
class ParseError : public std::runtime_error {
public:
    ParseError(std::size_t offset, const std::string& message);
    std::size_t offset() const { return offset_; }
    /// The message without the "byte OFFSET: " in front.
    const std::string& reason() const { return reason_; }

private:
    std::size_t offset_;
    std::string reason_;
};

/// One channel message (status 0x80..0xEF) as the file holds it: a note-on of velocity 0 stays one.
struct Event {
    double seconds = 0.0;     // from the start of the file, through the tempo map
    std::uint64_t tick = 0;   // absolute time in the file's ticks
    int track = 0;            // index of the MTrk chunk it came from, from 0
    std::uint8_t bytes[3] = {0, 0, 0};
    int size = 0;             // 2 or 3

    std::uint8_t status() const { return bytes[0]; }
    int channel() const { return bytes[0] & 0x0f; }
    std::uint8_t kind() const { return bytes[0] & 0xf0; }  // 0x80 note-off, 0x90 note-on, ...
};

/// One SysEx message, F0 to F7 (an unfinished one at the end of its track without its F7).
struct SysEx {
    double seconds = 0.0;
    std::uint64_t tick = 0;  // of its first packet
    int track = 0;
    std::vector<std::uint8_t> bytes;
};

/// One point of the tempo map: from tick on, a quarter note lasts microsPerQuarter.
struct TempoChange {
    std::uint64_t tick = 0;
    double seconds = 0.0;
    std::uint32_t microsPerQuarter = 500000;

    double bpm() const { return 60.0e6 / microsPerQuarter; }
};

struct File {
    int format = 0;  // 0 or 1
    int trackCount = 0;
    /// Ticks per quarter note; 0 for an SMPTE division.
    int ticksPerQuarter = 0;
    /// For an SMPTE division: frames per second (24, 25, 29.97 or 30) and ticks per frame; tempo
    /// events then do not change the time of anything.
    double smpteFramesPerSecond = 0.0;
    int ticksPerFrame = 0;

    /// Every channel message of every track, by time; for equal times the tracks stay in file
    /// order and the messages of one track in their order in the track.
    std::vector<Event> events;
    /// Every SysEx message of every track, by time, as events are.
    std::vector<SysEx> sysex;
    /// The tempo map, by tick, starting with the tempo in force at tick 0 (120 bpm unless the
    /// file sets another there). Where several tempo events share a tick, the last one read counts.
    std::vector<TempoChange> tempoMap;
    /// When the longest track ends (its end-of-track event, or its last event when it has none).
    double durationSeconds = 0.0;
    /// Things the file did that a well-made file does not, each with its byte offset; reading
    /// went on past them.
    std::vector<std::string> warnings;

    /// The tempo in force at a time in seconds, in quarter notes per minute.
    double bpmAt(double seconds) const;
};

/// Reads a file held in memory. Throws ParseError.
File parse(std::span<const std::uint8_t> bytes);

/// Reads a file from disk. Throws ParseError for its contents, and std::runtime_error naming the
/// file and the system's reason when it cannot be opened or read, or is too large to be a MIDI file.
File read(const std::string& path);

/// Largest file read() takes.
inline constexpr std::size_t kMaxFileBytes = 256u << 20;

/// Longest variable-length quantity a file may use, in bytes.
inline constexpr int kMaxQuantityBytes = 4;

}  // namespace midifile
