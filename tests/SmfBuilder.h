// Builds Standard MIDI File bytes for test fixtures: quantities, chunks, tracks, tempo and messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test::smf {

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

inline std::string bigEndian(std::uint32_t value, int count)
{
    std::string out;
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

/// A variable-length quantity, seven bits a byte, most significant first.
inline std::string quantity(std::uint32_t value)
{
    std::string out(1, static_cast<char>(value & 0x7f));
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7f)));
    return out;
}

inline std::string header(int format, int tracks, int division)
{
    return "MThd" + bigEndian(6, 4) + bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2);
}

inline std::string chunk(const std::string& id, const std::string& data)
{
    return id + bigEndian(static_cast<std::uint32_t>(data.size()), 4) + data;
}

/// A track chunk: the events given, then the end of track.
inline std::string track(const std::string& events) { return chunk("MTrk", events + bytes({0x00, 0xff, 0x2f, 0x00})); }

inline std::string tempo(std::uint32_t delta, std::uint32_t microsPerQuarter)
{
    return quantity(delta) + bytes({0xff, 0x51, 0x03}) + bigEndian(microsPerQuarter, 3);
}

/// A channel message with its delta time; 1 or 2 data bytes.
inline std::string message(std::uint32_t delta, std::initializer_list<int> values) { return quantity(delta) + bytes(values); }

/// The header and the track chunks given.
inline std::string file(int format, int division, const std::vector<std::string>& tracks)
{
    std::string out = header(format, static_cast<int>(tracks.size()), division);
    for (const std::string& t : tracks)
        out += t;
    return out;
}

}  // namespace test::smf
