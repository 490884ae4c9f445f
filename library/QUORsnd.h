// Sample-set reader: loads a .QUORsnd file of recorded zones into a fixed table that players read.
//
// File layout, little-endian int32 and float32: a 200-byte header (not interpreted), the zone
// count, then each zone as a 44-byte header ("chnk", sampleCount, velocityLow, velocityHigh, keyLow,
// keyHigh, loopStart, loopEnd, rootKey, two reserved words) followed by its float samples, then
// optionally a 4-byte picture marker and a 20 × 129-pixel RGB picture, each row stored from pixel
// 128 down to pixel 0.
//
// Each zone is held with guard samples behind it, so that a player interpolating past the last
// sample or across the loop seam never reads outside the array:
//   one-shot (loopStart < 0 or loopEnd == 0): n + 60 floats, 1e-20 behind the samples, and a
//     stored loop of n + 2 .. n + 38 inside that tail with sampleCount n + 40;
//   looped (loopStart >= 0, loopEnd > 0): n + 12 floats, zeros behind the samples, and element
//     loopEnd + 1 a copy of element loopStart;
//   unlooped without tail (loopStart >= 0, loopEnd < 0): n + 12 floats, zeros behind the samples.
//
// A load that fails for any reason leaves one silent "fallback" zone (100 zeros, sampleCount 90),
// writes one line to standard error and shows in loadFailed() until the next load. Nothing here
// throws; loading runs off the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "dsp/Flush.h"

namespace library {

inline constexpr int kMaxSampleChunks = 4024;
inline constexpr std::size_t kSampleFileHeaderBytes = 200;
inline constexpr std::size_t kSampleChunkHeaderBytes = 44;
inline constexpr int kPictureRows = 20;
inline constexpr int kPicturePixels = 129;
inline constexpr std::size_t kPictureBytes = std::size_t{kPictureRows} * kPicturePixels * 3;

inline constexpr int kOneShotGuardSamples = 60;  // floats allocated behind a one-shot zone
inline constexpr int kLoopGuardSamples = 12;     // floats allocated behind a looped or tail-less zone
inline constexpr float kOneShotTailValue = 1e-20f;
/// A sample no louder than this (−240 dBFS) stays inaudible through every gain of the instrument:
/// 90 dB below −150 dBFS, more than its levels, volume and reverb add up to.
inline constexpr float kInaudibleSample = 1e-12f;
/// Samples that are NaN, infinite or beyond ±kLargestSample (+24 dBFS, the loudest the instrument's
/// output may be) become 0 as the file is read: no recording holds them, and the players would hand
/// them on to the output.
inline constexpr float kLargestSample = dsp::kLoudestOutput;
inline constexpr int kFallbackAllocatedSamples = 100;
inline constexpr int kFallbackSampleCount = 90;

/// Outcomes of a load; 0 is success. The codes below 100 are the format's own; the ones from 100
/// on are cases the format leaves open, which this reader refuses rather than guess at.
namespace sampleload {
inline constexpr int ok = 0;
inline constexpr int fileMissing = 1;
inline constexpr int shortHeader = 23;
inline constexpr int noChunkCount = 25;
inline constexpr int shortChunkHeader = 32;
inline constexpr int badChunkTag = 33;
inline constexpr int loopEndBehindSamples = 52;
inline constexpr int shortPicture = 54;
inline constexpr int noChunks = 100;
inline constexpr int tooManyChunks = 101;
inline constexpr int negativeSampleCount = 102;
inline constexpr int zoneTooLarge = 103;
inline constexpr int outOfMemory = 104;
inline constexpr int loopStartBehindLoopEnd = 105;

struct Meaning {
    int code;
    const char* text;
};

inline constexpr Meaning kMeanings[] = {
    {fileMissing, "neither the file nor its .PivraSND twin can be opened"},
    {shortHeader, "the file is shorter than its 200-byte header"},
    {noChunkCount, "the file ends before the zone count"},
    {shortChunkHeader, "the file ends inside a 44-byte zone header"},
    {badChunkTag, "a zone header does not start with \"chnk\""},
    {loopEndBehindSamples, "a looped zone's loopEnd lies behind its last sample (loopEnd > sampleCount)"},
    {shortPicture, "a picture marker is followed by fewer than 7740 picture bytes"},
    {noChunks, "the zone count is below 1"},
    {tooManyChunks, "the zone count is above 4024, the size of the zone table"},
    {negativeSampleCount, "a zone's sampleCount is negative"},
    {zoneTooLarge, "a zone's sampleCount plus its guard samples does not fit in int32 or in memory addresses"},
    {outOfMemory, "a zone's samples could not be allocated (out of memory or over the sample memory limit)"},
    {loopStartBehindLoopEnd, "a looped zone's loopStart lies behind its loopEnd"},
};

constexpr bool codesAreDistinct()
{
    for (std::size_t i = 0; i < std::size(kMeanings); ++i)
        for (std::size_t j = i + 1; j < std::size(kMeanings); ++j)
            if (kMeanings[i].code == kMeanings[j].code)
                return false;
    return true;
}
static_assert(codesAreDistinct());
}  // namespace sampleload

/// One zone as players read it. data is owned by the QUORsnd that holds the entry.
struct SampleChunk {
    float* data = nullptr;         // samples, then guard samples
    std::int32_t sampleCount = 0;  // samples a player may play (for one-shot zones: n + 40)
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = 0;      // 0 or negative: not looped
    std::int32_t rootKey = 60;
    std::int32_t velocityLow = 0;
    std::int32_t velocityHigh = 127;
    std::int32_t keyLow = 0;
    std::int32_t keyHigh = 127;
    std::int32_t capacity = 0;     // floats allocated behind data, guard samples included
    /// The first frame from which every float up to capacity is inaudible (|x| <= kInaudibleSample):
    /// the silent tail behind a one-shot recording, and a quiet end of the recording itself; the
    /// largest int32 where the reader did not look (a zone the file holds only in part).
    std::int32_t quietFrom = std::numeric_limits<std::int32_t>::max();
};

class SampleByteSource;

class QUORsnd {
public:
    /// Holds the fallback zone.
    QUORsnd() noexcept;
    ~QUORsnd();
    QUORsnd(const QUORsnd&) = delete;
    QUORsnd& operator=(const QUORsnd&) = delete;

    /// Replaces every zone with those of the file at path. When path cannot be opened, the same
    /// name with its last 7 characters replaced by "PivraSND" is tried (".QUORsnd" becomes
    /// ".PivraSND"); a file found only that way counts as a failed load for loadFailed(), though
    /// its zones are read. When neither opens, the user is told "Selected file is missing" with the
    /// path. Any failure leaves the fallback zone. With report false nothing is told and no twin is
    /// tried: lastLoadCode alone says how the load went.
    void loadFile(const char* path, bool report = true) noexcept;

    /// The same as loadFile for bytes already in memory; nameForMessages stands for the file in
    /// the error line.
    void loadFromMemory(std::span<const std::byte> bytes, const char* nameForMessages) noexcept;

    int chunkCount() const noexcept { return count_; }
    /// The entry at index; entries at or above chunkCount() hold the defaults. An index outside the
    /// table gives an empty entry (no data).
    const SampleChunk& chunk(int index) const noexcept;

    /// True when the last load found a picture.
    bool hasPicture() const noexcept { return hasPicture_; }
    /// The picture in natural order: byte (row * 129 + pixel) * 3 + channel, channel 0..2 = RGB,
    /// pixel 0 leftmost. All zeros without a picture.
    const std::array<std::uint8_t, kPictureBytes>& picture() const noexcept { return picture_; }

    /// What the last load ended with: sampleload::ok, or one of the failure codes.
    int lastLoadCode() const noexcept { return lastCode_; }
    /// The last load failed, or found the file only under its .PivraSND name: whoever plays a sound
    /// set holding this file stays silent until a load of the set succeeds.
    bool loadFailed() const noexcept { return lastCode_ != sampleload::ok || foundTwin_; }
    /// Samples of the last load that were NaN, infinite or beyond the largest sample and were
    /// repaired; a load that needed any says so on standard error.
    std::int64_t repairedSamples() const noexcept { return repaired_; }
    /// The largest sample magnitude kept as it stands, kLargestSample unless set: for tests that
    /// store frame numbers rather than sound as samples.
    void setLargestSample(float bound) noexcept { largestSample_ = bound; }

    /// Caps the bytes one load may allocate for zones together; a load needing more fails with
    /// sampleload::outOfMemory as if memory had run out. Unlimited by default.
    void setSampleMemoryLimit(std::size_t bytes) noexcept { memoryLimit_ = bytes; }

private:
    int parse(SampleByteSource& source) noexcept;
    int readZone(SampleByteSource& source, SampleChunk& entry) noexcept;
    /// Memory for a zone within the sample memory limit; zeroed, or left as it comes.
    float* allocateZone(std::size_t floats, bool zeroed) noexcept;
    void freeChunks() noexcept;
    void installFallback() noexcept;
    void finish(int code, const char* name) noexcept;

    std::array<SampleChunk, kMaxSampleChunks> chunks_{};
    int count_ = 0;
    std::size_t touched_ = 0;  // entries from here on hold the defaults
    int lastCode_ = sampleload::ok;
    bool foundTwin_ = false;
    std::int64_t repaired_ = 0;
    float largestSample_ = kLargestSample;
    bool hasPicture_ = false;
    std::array<std::uint8_t, kPictureBytes> picture_{};
    std::size_t memoryLimit_ = std::numeric_limits<std::size_t>::max();
    std::size_t memoryUsed_ = 0;  // by the load under way
    bool reporting_ = true;       // of the load under way
};

}  // namespace library
