// Writes sample files (.QUORsnd) for tools and test fixtures; the plug-in itself only reads them.
//
// File layout, little-endian: a 200-byte header (free text, ignored by the reader), the zone count
// (int32), then each zone as a 44-byte header ("chnk", sampleCount, velocityLow, velocityHigh,
// keyLow, keyHigh, loopStart, loopEnd, rootKey, two reserved int32) and its float samples, then
// optionally a 4-byte picture marker and a 20 × 129 × 3-byte picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sampletools {

inline constexpr std::size_t kHeaderSize = 200;
inline constexpr std::size_t kZoneHeaderSize = 44;
inline constexpr std::size_t kPictureSize = 20 * 129 * 3;

struct Zone {
    std::vector<float> samples;
    std::int32_t velocityLow = 0;
    std::int32_t velocityHigh = 127;
    std::int32_t keyLow = 0;
    std::int32_t keyHigh = 127;
    std::int32_t loopStart = -1;  // negative: one-shot
    std::int32_t loopEnd = 0;     // 0: one-shot; negative with loopStart >= 0: unlooped, no tail
    std::int32_t rootKey = 60;
};

struct SampleFile {
    std::string headerText;  // up to 200 bytes, zero-filled behind
    std::vector<Zone> zones;
    bool withPicture = false;
    std::array<std::uint8_t, kPictureSize> picture{};  // rows 0..19, pixels stored 128 down to 0, RGB
};

/// The file's bytes exactly as the reader expects them.
std::vector<std::byte> encodeSampleFile(const SampleFile& file);

/// Writes the file atomically (temporary file in the same folder, flush, rename). False with a
/// message in error when it cannot.
bool writeSampleFile(const std::string& path, const SampleFile& file, std::string& error);

}  // namespace sampletools
