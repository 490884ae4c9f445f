// The Standard MIDI File reader: chunks, track events, running status and the tempo map.
#include "host/MidiFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace midifile {

// The offset goes into the text that what() returns, while reason_ keeps the bare message. A
// failure at offset 10 with the message "x" reads "byte 10: x", so callers can show the reason
// without the position.
ParseError::ParseError(std::size_t offset, const std::string& message)
    : std::runtime_error("byte " + std::to_string(offset) + ": " + message), offset_(offset), reason_(message)
{
}

// Finds the tempo in force at a time by binary search for the first change later than it, then
// steps back one. With changes at 0 s and 2.5 s, asking for 2.5 gives the second, because a change
// already applies at its own instant.
double File::bpmAt(double seconds) const
{
    // A File that parse() has not filled has no tempo map. The answer then is the same tempo as
    // kDefaultMicrosPerQuarter: 60,000,000 / 500,000 = 120.
    if (tempoMap.empty())
        return 120.0;
    auto after = std::upper_bound(tempoMap.begin(), tempoMap.end(), seconds,
                                  [](double s, const TempoChange& change) { return s < change.seconds; });
    // A time before the first change, such as a negative one, has nothing to step back to, so the
    // first tempo stands in for it.
    return after == tempoMap.begin() ? tempoMap.front().bpm() : std::prev(after)->bpm();
}

namespace {

// Limits the stored messages so that a badly damaged file cannot fill memory with them; further
// ones are only counted.
constexpr std::size_t kMaxWarnings = 50;
constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

/// Reads bytes [pos, end) of the file; every read checks the end first.
class Cursor {
public:
    // Positions are offsets into the whole file, even when the cursor covers a single track. That
    // lets error messages give file offsets and lets readTrack index bytes directly with pos().
    // The caller must pass begin <= end <= bytes.size(), since reads are checked against end
    // alone.
    Cursor(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), pos_(begin), end_(end)
    {
    }

    std::size_t pos() const { return pos_; }
    // Relies on pos_ never passing end_; otherwise the unsigned subtraction would wrap to a huge
    // count and defeat the checks built on it.
    std::size_t left() const { return end_ - pos_; }
    bool atEnd() const { return pos_ >= end_; }

    /// One byte; where it is missing, the error says what it was to be part of.
    std::uint8_t byte(const std::string& what)
    {
        if (pos_ >= end_)
            throw ParseError(pos_, ended(what));
        return bytes_[pos_++];
    }

    // Reads a fixed-width number, most significant byte first: 00 00 01 E0 gives 480. The count
    // must not exceed 4, or the high bytes would be shifted out of the result.
    std::uint32_t bigEndian(int count, const std::string& what)
    {
        // Checking the full width up front means a cut-off number consumes nothing, and the error
        // points at its first byte.
        if (left() < static_cast<std::size_t>(count))
            throw ParseError(pos_, ended(what));
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes_[pos_++];
        return value;
    }

    /// A variable-length quantity: 7 bits a byte, high bit set on every byte but the last.
    std::uint32_t quantity(const std::string& what)
    {
        // Kept so that an overlong quantity is reported where it begins, not at the byte where
        // reading gave up.
        const std::size_t start = pos_;
        std::uint32_t value = 0;
        for (int i = 0; i < kMaxQuantityBytes; ++i) {
            const std::uint8_t b = byte(what);
            // Each byte pushes the earlier ones up by 7 bits. For 81 48, the first byte gives 1
            // and the second gives 1 * 128 + 72 = 200; 48 has its high bit clear, so it ends the
            // quantity.
            value = (value << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return value;
        }
        throw ParseError(start, context_ + ": " + what + " is a variable-length quantity longer than " +
                                    std::to_string(kMaxQuantityBytes) + " bytes");
    }

    void skip(std::size_t count, const std::string& what)
    {
        // Compares with the bytes left instead of testing pos_ + count, which could overflow. On
        // failure the position has not moved, so the error names the start of the skipped data.
        if (left() < count)
            throw ParseError(pos_, context_ + ": " + what + " of " + std::to_string(count) +
                                       " bytes runs past its end (" + std::to_string(left()) + " bytes left)");
        pos_ += count;
    }

    // Sets the subject of the error texts, so that a cursor over a track says "track 1 ends inside
    // ..." where it would otherwise say "the file ends inside ...".
    void setEndContext(std::string context) { context_ = std::move(context); }

private:
    std::string ended(const std::string& what) const { return context_ + " ends inside " + what; }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    std::size_t end_;
    std::string context_ = "the file";
};

/// A tempo event as found, before the tracks are merged.
struct FoundTempo {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

// Collects events, SysEx messages and warnings straight into the File it was given, which must
// outlive it. One Reader serves all tracks of a file, so the warning limit applies to the file as
// a whole and not to each track.
class Reader {
public:
    explicit Reader(File& file) : file_(file) {}

    void warn(std::size_t offset, const std::string& message)
    {
        if (file_.warnings.size() < kMaxWarnings)
            file_.warnings.push_back("byte " + std::to_string(offset) + ": " + message);
        else
            ++suppressed_;
    }

    // Call once, after the last warn(). The summary line is added past the limit, so the list can
    // hold kMaxWarnings + 1 entries.
    void finishWarnings()
    {
        if (suppressed_ > 0)
            file_.warnings.push_back(std::to_string(suppressed_) + " more warnings left out");
    }

    /// Reads the events of one MTrk chunk's data, bytes [begin, end).
    /// Returns the tick where the track ends.
    std::uint64_t readTrack(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end, int track,
                          std::vector<FoundTempo>& tempos)
    {
        // The name is one higher than the index stored in the events: track 0 appears as "track 1"
        // in messages.
        const std::string name = "track " + std::to_string(track + 1);  // counted from 1 for people
        // A cursor bounded by the chunk keeps a damaged event from reading on into the next chunk.
        Cursor in(bytes, begin, end);
        in.setEndContext(name);

        // Delta times are relative to the previous event, so this sum must grow for every event,
        // including those that are skipped or only warned about. Otherwise all later events of the
        // track would come too early.
        std::uint64_t tick = 0;
        std::uint8_t running = 0;      // the last channel status, 0 when there is none
        bool runningInterrupted = false;  // a meta or SysEx event came since it was set
        // Limits this warning to one per track, because a file written this way tends to repeat it
        // and would use up the warning limit.
        bool warnedInterrupted = false;
        bool openSysEx = false;  // the last SysEx message of this track awaits more packets
        bool ended = false;
        while (!in.atEnd()) {
            tick += in.quantity("a delta time");
            const std::size_t eventStart = in.pos();
            const std::uint8_t lead = in.byte("an event (after its delta time)");

            if (lead == 0xff) {
                const std::uint8_t type = in.byte("a meta event");
                const std::size_t length = in.quantity("the length of a meta event");
                // Taken before the skip, because the tempo branch reads the data by file offset.
                // The skip has by then proved that the whole data lies inside the track.
                const std::size_t dataStart = in.pos();
                in.skip(length, "meta event " + hexByte(type));
                runningInterrupted = true;
                if (type == 0x2f) {
                    if (length != 0)
                        warn(eventStart, name + ": end-of-track event with " + std::to_string(length) + " data bytes");
                    ended = true;
                    break;
                }
                if (type == 0x51) {
                    if (length < 3)
                        throw ParseError(eventStart, name + ": tempo event of " + std::to_string(length) +
                                                         " bytes, not 3");
                    if (length > 3)
                        warn(eventStart, name + ": tempo event of " + std::to_string(length) +
                                             " bytes; the first 3 are used");
                    // Three bytes, most significant first: 07 A1 20 gives 500000 microseconds per
                    // quarter note, which is 120 beats per minute.
                    const std::uint32_t micros = (std::uint32_t{bytes[dataStart]} << 16) |
                                                 (std::uint32_t{bytes[dataStart + 1]} << 8) | bytes[dataStart + 2];
                    // A zero would make the following ticks take no time and leave no finite
                    // beats-per-minute value, so the file is rejected here.
                    if (micros == 0)
                        throw ParseError(eventStart, name + ": tempo event of 0 microseconds per quarter note");
                    // Only the tick is known at this point. Seconds depend on the tempo events of
                    // all tracks, so buildTempoMap works them out after the last track is read.
                    tempos.push_back({tick, micros});
                }
                continue;
            }

            if (lead == 0xf0 || lead == 0xf7) {
                const std::size_t length = in.quantity(lead == 0xf0 ? "the length of a SysEx event"
                                                                    : "the length of an escape event");
                const std::size_t dataStart = in.pos();
                in.skip(length, lead == 0xf0 ? "SysEx event" : "escape event");
                runningInterrupted = true;
                const auto data = bytes.subspan(dataStart, length);
                if (lead == 0xf0) {
                    // The length in the file does not count the F0 status byte, so it is put in
                    // front here. The time stays 0.0 until parse() has the tempo map.
                    SysEx message{0.0, tick, track, {0xf0}};
                    message.bytes.insert(message.bytes.end(), data.begin(), data.end());
                    file_.sysex.push_back(std::move(message));
                    // A message is complete when its data ends in F7. Without that byte, or with
                    // no data at all, later F7 events of this track are taken as its continuation.
                    openSysEx = data.empty() || data.back() != 0xf7;
                } else if (openSysEx) {
                    // A continuation packet of the message still open.
                    auto& open = file_.sysex.back().bytes;
                    open.insert(open.end(), data.begin(), data.end());
                    openSysEx = data.empty() || data.back() != 0xf7;
                }
                continue;
            }

            // F0, F7 and FF were handled above, so this takes F1 to F6 and F8 to FE.
            if (lead > 0xf0) {
                // System Common and Realtime messages have no place in a file; skip them whole.
                int dataBytes = 0;
                if (lead == 0xf1 || lead == 0xf3)
                    dataBytes = 1;
                else if (lead == 0xf2)
                    dataBytes = 2;
                for (int i = 0; i < dataBytes; ++i) {
                    const std::size_t at = in.pos();
                    const std::uint8_t data = in.byte("a system message");
                    // A set high bit marks a status byte, so the message was cut short and the
                    // position of the next event can no longer be trusted.
                    if (data & 0x80)
                        throw ParseError(at, name + ": data byte expected in system message " + hexByte(lead) +
                                                 ", found " + hexByte(data));
                }
                warn(eventStart, name + ": system message " + hexByte(lead) + " skipped (not allowed in a file)");
                if (lead < 0xf8)
                    running = 0;  // System Common ends running status; Realtime leaves it
                continue;
            }

            Event event;
            std::uint8_t first = 0;
            if (lead & 0x80) {
                // Remembered so that following events may leave out the status byte. Only values
                // 80 to EF reach this line, so 0 can stand for "none".
                running = lead;
                runningInterrupted = false;
                event.bytes[0] = lead;
                const std::size_t at = in.pos();
                first = in.byte("a channel message " + hexByte(lead));
                if (first & 0x80)
                    throw ParseError(at, name + ": data byte expected in channel message " + hexByte(lead) +
                                             ", found " + hexByte(first));
            } else {
                if (running == 0)
                    throw ParseError(eventStart, name + ": data byte " + hexByte(lead) +
                                                     " where an event should start, and no running status");
                if (runningInterrupted && !warnedInterrupted) {
                    warn(eventStart, name + ": running status used again after a meta or SysEx event");
                    warnedInterrupted = true;
                }
                // Under running status the byte already read as lead is the first data byte. After
                // 90 3C 40, an event of just 3C 00 becomes 90 3C 00.
                event.bytes[0] = running;
                first = lead;
            }
            event.bytes[1] = first;
            event.size = 2;
            const std::uint8_t kind = event.bytes[0] & 0xf0;
            // Program change (C0) and channel pressure (D0) carry one data byte; the other channel
            // messages carry two. The low four bits hold the channel and were masked off for this
            // test.
            if (kind != 0xc0 && kind != 0xd0) {
                const std::size_t at = in.pos();
                const std::uint8_t second = in.byte("a channel message " + hexByte(event.bytes[0]));
                if (second & 0x80)
                    throw ParseError(at, name + ": data byte expected in channel message " +
                                             hexByte(event.bytes[0]) + ", found " + hexByte(second));
                event.bytes[2] = second;
                event.size = 3;
            }
            event.tick = tick;
            event.track = track;
            file_.events.push_back(event);
        }
        // A track that simply runs out is still accepted, and its end is then the tick of its last
        // event.
        if (!ended)
            warn(end, name + " has no end-of-track event");
        else if (!in.atEnd())
            warn(in.pos(), name + ": " + std::to_string(in.left()) + " bytes after its end-of-track event ignored");
        return tick;
    }

private:
    File& file_;
    std::size_t suppressed_ = 0;
};

/// The time of a tick at or after a point of the tempo map.
double tickSeconds(const File& file, const TempoChange& from, std::uint64_t tick)
{
    if (file.ticksPerQuarter == 0)  // SMPTE: ticks are fixed fractions of a second
        return static_cast<double>(tick) / (file.smpteFramesPerSecond * file.ticksPerFrame);
    return from.seconds +
           static_cast<double>(tick - from.tick) * from.microsPerQuarter / (1.0e6 * file.ticksPerQuarter);
}

void buildTempoMap(File& file, std::vector<FoundTempo>& found)
{
    // Found track by track, so a stable sort keeps the tracks' order for equal ticks.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundTempo& a, const FoundTempo& b) { return a.tick < b.tick; });
    // The map begins with the default tempo at tick 0, so it is never empty and the lookups always
    // find a change to start from.
    file.tempoMap.assign(1, TempoChange{0, 0.0, kDefaultMicrosPerQuarter});
    for (const FoundTempo& tempo : found) {
        TempoChange& last = file.tempoMap.back();
        // Two changes at one tick keep a single entry, and the one found last wins. A tempo event
        // at tick 0 replaces the default in the same way. The entry's seconds stay right, as they
        // depend only on earlier tempos.
        if (tempo.tick == last.tick) {
            last.microsPerQuarter = tempo.microsPerQuarter;
            continue;
        }
        TempoChange change;
        change.tick = tempo.tick;
        // The stretch up to this tick ran at the previous tempo, so its time is measured from
        // last. This must come before the push_back, which may move the vector's storage and leave
        // last dangling.
        change.seconds = tickSeconds(file, last, tempo.tick);
        change.microsPerQuarter = tempo.microsPerQuarter;
        file.tempoMap.push_back(change);
    }
}

double secondsAt(const File& file, std::uint64_t tick)
{
    auto after = std::upper_bound(file.tempoMap.begin(), file.tempoMap.end(), tick,
                                  [](std::uint64_t t, const TempoChange& change) { return t < change.tick; });
    // The map starts at tick 0, so some change is at or before every tick.
    return tickSeconds(file, *std::prev(after), tick);
}

}  // namespace

// Reads the header, then the announced number of tracks, and only then turns ticks into seconds,
// because a tempo event in any track affects the timing of all of them. Structural damage throws
// ParseError; lesser oddities end up in the File's warnings.
File parse(std::span<const std::uint8_t> bytes)
{
    File file;
    Reader reader(file);
    Cursor in(bytes, 0, bytes.size());

    // The size test comes first so that memcmp never reads beyond a file shorter than 4 bytes.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw ParseError(0, "not a Standard MIDI File: it does not start with \"MThd\"");
    in.skip(4, "the header's name");
    const std::uint32_t headerLength = in.bigEndian(4, "the header's length");
    if (headerLength < 6)
        throw ParseError(4, "header of " + std::to_string(headerLength) + " bytes, fewer than the 6 it needs");
    if (headerLength > in.left())
        throw ParseError(4, "header of " + std::to_string(headerLength) + " bytes runs past the end of the file (" +
                                std::to_string(in.left()) + " bytes left)");
    // Remembered because a header may be longer than the 6 bytes read here; the skip after the
    // fields then lands on the first chunk. For a length of 6 that skip is 0 bytes.
    const std::size_t headerEnd = in.pos() + headerLength;
    const std::uint32_t format = in.bigEndian(2, "the header");
    const std::uint32_t tracks = in.bigEndian(2, "the header");
    const std::uint32_t division = in.bigEndian(2, "the header");
    if (format == 2)
        throw ParseError(8, "format 2 files (independent sequences) are not supported; only formats 0 and 1");
    if (format > 2)
        throw ParseError(8, "unknown file format " + std::to_string(format) + "; only formats 0 and 1 are read");
    if (tracks == 0)
        throw ParseError(10, "the header announces no tracks");
    if (format == 0 && tracks != 1)
        throw ParseError(10, "a format 0 file holds one track, but the header announces " + std::to_string(tracks));
    // A set top bit selects SMPTE timing: the high byte is the negated frame rate, the low byte
    // the ticks per frame. For E7 28, E7 is -25 as a signed byte, so 25 frames of 40 ticks give
    // 1000 ticks per second.
    if (division & 0x8000) {
        const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int perFrame = static_cast<int>(division & 0xff);
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            throw ParseError(12, "SMPTE time division of " + std::to_string(fps) +
                                     " frames per second; only 24, 25, 29 (drop frame) and 30 exist");
        if (perFrame == 0)
            throw ParseError(12, "SMPTE time division of 0 ticks per frame");
        // 29 stands for the drop-frame rate, which really runs at 30000/1001, about 29.97 frames
        // per second.
        file.smpteFramesPerSecond = fps == 29 ? 30000.0 / 1001.0 : fps;
        file.ticksPerFrame = perFrame;
    } else {
        if (division == 0)
            throw ParseError(12, "time division of 0 ticks per quarter note");
        file.ticksPerQuarter = static_cast<int>(division);
    }
    file.format = static_cast<int>(format);
    file.trackCount = static_cast<int>(tracks);
    in.skip(headerEnd - in.pos(), "the header");

    std::vector<FoundTempo> tempos;
    std::vector<std::uint64_t> endTicks;
    int read = 0;
    // Only MTrk chunks count towards the announced number; other chunks are skipped with a warning
    // and leave read unchanged. That keeps the track indexes consecutive.
    while (read < file.trackCount) {
        const std::size_t chunkStart = in.pos();
        if (in.atEnd())
            throw ParseError(chunkStart, "the file ends after " + std::to_string(read) + " of the " +
                                             std::to_string(file.trackCount) + " tracks its header announces");
        if (in.left() < 8)
            throw ParseError(chunkStart, "the file ends inside a chunk header");
        char id[4];
        for (char& c : id)
            c = static_cast<char>(in.byte("a chunk header"));
        const std::uint32_t length = in.bigEndian(4, "a chunk header");
        if (length > in.left())
            throw ParseError(chunkStart + 4, "chunk of " + std::to_string(length) +
                                                 " bytes runs past the end of the file (" + std::to_string(in.left()) +
                                                 " bytes left)");
        const std::size_t dataStart = in.pos();
        // Moves to the next chunk before the track is read, since readTrack works with its own
        // cursor. An early end-of-track event therefore cannot throw off the chunk positions.
        in.skip(length, "a chunk");
        if (std::memcmp(id, "MTrk", 4) != 0) {
            std::string shown;
            // Bytes outside printable ASCII become question marks, so a damaged name cannot put
            // control characters into the warning.
            for (char c : id)
                shown += (c >= 0x20 && c < 0x7f) ? c : '?';
            reader.warn(chunkStart, "chunk \"" + shown + "\" skipped");
            continue;
        }
        endTicks.push_back(reader.readTrack(bytes, dataStart, dataStart + length, read, tempos));
        ++read;
    }
    if (!in.atEnd())
        reader.warn(in.pos(), std::to_string(in.left()) + " bytes after the last track ignored");
    reader.finishWarnings();

    buildTempoMap(file, tempos);
    // Events were gathered track by track, each in file order: a stable sort by tick keeps both.
    std::stable_sort(file.events.begin(), file.events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    for (Event& event : file.events)
        event.seconds = secondsAt(file, event.tick);
    // Sorting has to wait until all tracks are read, because readTrack appends continuation
    // packets to the last element.
    std::stable_sort(file.sysex.begin(), file.sysex.end(),
                     [](const SysEx& a, const SysEx& b) { return a.tick < b.tick; });
    for (SysEx& message : file.sysex)
        message.seconds = secondsAt(file, message.tick);
    // The length is set by the track that ends latest, not by the last event, so silence before an
    // end-of-track event counts.
    for (std::uint64_t end : endTicks)
        file.durationSeconds = std::max(file.durationSeconds, secondsAt(file, end));
    return file;
}

File read(const std::string& path)
{
    // The deleter closes the stream on every way out, including the throws below. It is not called
    // when fopen returned null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!stream)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream.get());
        if (got > 0) {
            // Checked before the bytes are added, so the vector never grows past the limit, even
            // for an endless source.
            if (bytes.size() + got > kMaxFileBytes)
                throw std::runtime_error(path + " is larger than " + std::to_string(kMaxFileBytes >> 20) +
                                         " MiB, too large for a MIDI file");
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        // A short count means either the end of the file or an error, and only ferror tells them
        // apart. A file of exactly 65536 bytes fills the first read and ends on a second one that
        // returns 0.
        if (got < sizeof buffer) {
            if (std::ferror(stream.get()))
                throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
            break;
        }
    }
    return parse(bytes);
}

}  // namespace midifile
