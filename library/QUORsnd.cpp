// Sample-set reader: parses .QUORsnd bytes from a file or from memory into the zone table.
#include "library/QUORsnd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "dsp/Simd.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"

namespace library {

/// Where the parser takes its bytes from, so that files and memory run the same code.
class SampleByteSource {
public:
    virtual ~SampleByteSource() = default;
    /// Copies up to size bytes to target and moves on behind them; returns how many there were.
    virtual std::size_t read(void* target, std::size_t size) noexcept = 0;
    /// Bytes left to read, or kUnknown when the source cannot tell.
    virtual std::size_t remaining() const noexcept = 0;

    static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
};

namespace {

class FileSource final : public SampleByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file)
    {
        // The file's length, when the file can seek: a sample file is far below 2 GB.
        if (std::fseek(file_, 0, SEEK_END) == 0) {
            const long end = std::ftell(file_);
            if (end >= 0 && std::fseek(file_, 0, SEEK_SET) == 0)
                left_ = static_cast<std::size_t>(end);
        }
    }
    ~FileSource() override { std::fclose(file_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(void* target, std::size_t size) noexcept override
    {
        const std::size_t got = size == 0 ? 0 : std::fread(target, 1, size, file_);
        if (left_ != kUnknown)
            left_ = got < size ? 0 : left_ - std::min(left_, got);
        return got;
    }

    std::size_t remaining() const noexcept override { return left_; }

private:
    std::FILE* file_;
    std::size_t left_ = kUnknown;
};

class MemorySource final : public SampleByteSource {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::size_t read(void* target, std::size_t size) noexcept override
    {
        const std::size_t count = std::min(size, bytes_.size() - position_);
        if (count > 0)
            std::memcpy(target, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    std::size_t remaining() const noexcept override { return bytes_.size() - position_; }

private:
    std::span<const std::byte> bytes_;
    std::size_t position_ = 0;
};

constexpr std::size_t kAlternativeNameMax = 258;
constexpr char kAlternativeEnding[] = "PivraSND";
constexpr std::size_t kReplacedEnding = 7;  // "QUORsnd"

// The fallback zone's samples when even its 100 floats cannot be allocated: players then still
// find silence behind chunk 0. Never freed, never written.
float fallbackSilence[kFallbackAllocatedSamples] = {};

std::int32_t readInt32(const unsigned char* bytes)
{
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

// Sets the samples that no recording holds to 0; returns how many of them were not finite or
// beyond largest.
std::int64_t repairOne(float* samples, std::size_t count, float largest)
{
    std::int64_t repaired = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        if (!(std::fabs(x) <= largest)) {
            samples[i] = 0.0f;  // garbage rather than a loud sound: a click, not a blast
            ++repaired;
        } else if (std::fpclassify(x) == FP_SUBNORMAL) {
            samples[i] = 0.0f;  // the end of a fade, maybe; silence all the same, without the slow arithmetic
        }
    }
    return repaired;
}

// Sets the samples of a piece that no recording holds to 0; returns how many of them were not
// finite or beyond largest.
std::int64_t repairPiece(float* samples, std::size_t count, float largest)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char* bytes = reinterpret_cast<unsigned char*>(samples + i);
            std::swap(bytes[0], bytes[3]);
            std::swap(bytes[1], bytes[2]);
        }
    }
    std::int64_t repaired = 0;
    std::size_t i = 0;
    // Sixteen samples at a time through the test alone; a group with anything to mend goes through
    // the one-sample form. Almost every group of a recording needs nothing.
    const dsp::Float4 largest4 = dsp::splat4(largest);
    const dsp::Float4 smallestNormal = dsp::splat4(std::numeric_limits<float>::min());
    // Not at or below the largest (NaN included), or subnormal: below the smallest normal and not 0.
    const auto suspect = [&](const float* at) {
        const dsp::Float4 magnitude = dsp::abs4(dsp::load4(at));
        const dsp::Mask4 subnormal =
            dsp::lessThan(magnitude, smallestNormal) & dsp::notEqual(magnitude, dsp::zero4());
        return dsp::notAtMost(magnitude, largest4) | subnormal;
    };
    constexpr std::size_t kGroup = 16;
    for (; i + kGroup <= count; i += kGroup) {
        const dsp::Mask4 any = (suspect(samples + i) | suspect(samples + i + 4)) |
                               (suspect(samples + i + 8) | suspect(samples + i + 12));
        if (dsp::maskBits(any) != 0)
            repaired += repairOne(samples + i, kGroup, largest);
    }
    return repaired + repairOne(samples + i, count - i, largest);
}

// Floats read in one piece (256 KB): few enough calls, and small enough that a piece is still in
// the cache when it is checked.
constexpr std::size_t kPieceFloats = 65536;

// Reads up to count little-endian floats into samples, a piece at a time, each piece checked as it
// arrives. Samples the source does not supply in full are made zero, unless zeroed says the memory
// holds zeros already. Returns how many it had to repair.
std::int64_t readSamples(SampleByteSource& source, float* samples, std::size_t count, float largest, bool zeroed)
{
    std::int64_t repaired = 0;
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kPieceFloats, count - done);
        const std::size_t got = source.read(samples + done, piece * sizeof(float));
        const std::size_t whole = got / sizeof(float);
        repaired += repairPiece(samples + done, whole, largest);
        done += whole;
        if (whole == piece)
            continue;
        // The source ended inside this piece.
        if (got % sizeof(float) != 0)
            samples[done] = 0.0f;  // a sample cut short by the end of the file is not a sample
        if (!zeroed)
            std::memset(samples + done, 0, (count - done) * sizeof(float));
        break;
    }
    return repaired;
}

}  // namespace

QUORsnd::QUORsnd() noexcept { installFallback(); }

QUORsnd::~QUORsnd() { freeChunks(); }

const SampleChunk& QUORsnd::chunk(int index) const noexcept
{
    static const SampleChunk outside{};
    if (index < 0 || index >= kMaxSampleChunks)
        return outside;
    return chunks_[static_cast<std::size_t>(index)];
}

void QUORsnd::loadFile(const char* path, bool report) noexcept
{
    reporting_ = report;
    freeChunks();
    count_ = 0;
    foundTwin_ = false;
    const char* name = path ? path : "";
    std::FILE* file = path ? os::openDataFile(path) : nullptr;
    if (!file) {
        const std::size_t length = path ? std::strlen(path) : 0;
        if (report && path && length >= kReplacedEnding &&
            length - kReplacedEnding + (sizeof kAlternativeEnding - 1) <= kAlternativeNameMax) {
            char alternative[kAlternativeNameMax + 1];
            std::memcpy(alternative, path, length - kReplacedEnding);
            std::memcpy(alternative + length - kReplacedEnding, kAlternativeEnding, sizeof kAlternativeEnding);
            file = os::openDataFile(alternative);
            foundTwin_ = true;  // the file was not where it was asked for
        }
        if (!file) {
            foundTwin_ = false;
            try {
                if (report)
                    os::showMessage(("Selected file is missing: " + std::string(name)).c_str(), "Warning!");
            } catch (...) {
            }
            finish(sampleload::fileMissing, name);
            return;
        }
    }
    int code;
    {
        FileSource source(file);
        code = parse(source);
    }
    finish(code, name);
}

void QUORsnd::loadFromMemory(std::span<const std::byte> bytes, const char* nameForMessages) noexcept
{
    reporting_ = true;
    freeChunks();
    count_ = 0;
    foundTwin_ = false;
    MemorySource source(bytes);
    finish(parse(source), nameForMessages ? nameForMessages : "");
}

int QUORsnd::parse(SampleByteSource& source) noexcept
{
    memoryUsed_ = 0;
    repaired_ = 0;
    hasPicture_ = false;
    picture_.fill(0);

    unsigned char header[kSampleFileHeaderBytes];
    if (source.read(header, sizeof header) != sizeof header)
        return sampleload::shortHeader;

    unsigned char word[4];
    if (source.read(word, sizeof word) != sizeof word)
        return sampleload::noChunkCount;
    const std::int32_t count = readInt32(word);
    if (count < 1)
        return sampleload::noChunks;
    if (count > kMaxSampleChunks)
        return sampleload::tooManyChunks;
    count_ = count;
    touched_ = static_cast<std::size_t>(count);

    for (int i = 0; i < count; ++i) {
        if (const int code = readZone(source, chunks_[static_cast<std::size_t>(i)]); code != sampleload::ok)
            return code;
    }

    // The picture is optional: fewer than 4 bytes left means the file ends here.
    if (source.read(word, sizeof word) != sizeof word)
        return sampleload::ok;
    if (source.read(picture_.data(), picture_.size()) != picture_.size())
        return sampleload::shortPicture;
    // Each row is stored from its last pixel to its first; turn it round.
    for (int row = 0; row < kPictureRows; ++row) {
        std::uint8_t* pixels = picture_.data() + std::size_t{3} * kPicturePixels * row;
        for (int left = 0, right = kPicturePixels - 1; left < right; ++left, --right)
            for (int channel = 0; channel < 3; ++channel)
                std::swap(pixels[3 * left + channel], pixels[3 * right + channel]);
    }
    hasPicture_ = true;
    return sampleload::ok;
}

int QUORsnd::readZone(SampleByteSource& source, SampleChunk& entry) noexcept
{
    unsigned char header[kSampleChunkHeaderBytes];
    if (source.read(header, sizeof header) != sizeof header)
        return sampleload::shortChunkHeader;
    if (std::memcmp(header, "chnk", 4) != 0)
        return sampleload::badChunkTag;
    const std::int32_t n = readInt32(header + 4);
    const std::int32_t loopStart = readInt32(header + 24);
    const std::int32_t loopEnd = readInt32(header + 28);
    if (n < 0)
        return sampleload::negativeSampleCount;

    const bool oneShot = loopStart < 0 || loopEnd == 0;
    const bool looped = !oneShot && loopEnd > 0;
    if (looped) {
        // Element loopStart is read and element loopEnd + 1 written; with loopStart <= loopEnd
        // <= n both lie in the array (a loop of the one guard sample at n included).
        if (loopEnd > n)
            return sampleload::loopEndBehindSamples;
        if (loopStart > loopEnd)
            return sampleload::loopStartBehindLoopEnd;
    }

    const std::int32_t guard = oneShot ? kOneShotGuardSamples : kLoopGuardSamples;
    if (n > std::numeric_limits<std::int32_t>::max() - guard)
        return sampleload::zoneTooLarge;
    const auto floats = static_cast<std::size_t>(n) + static_cast<std::size_t>(guard);
    if (floats > std::numeric_limits<std::size_t>::max() / sizeof(float))
        return sampleload::zoneTooLarge;
    // A zone the source holds in full is written cell by cell: its memory needs no zeros first. A
    // zone that claims more than the source has left (a damaged file) comes zeroed, so that the
    // part the file leaves empty costs no memory until it is read, however large the claim.
    const std::size_t left = source.remaining();
    const bool held = left != SampleByteSource::kUnknown && static_cast<std::size_t>(n) <= left / sizeof(float);
    float* data = allocateZone(floats, !held);
    if (!data)
        return sampleload::outOfMemory;
    entry.data = data;
    entry.capacity = n + guard;

    repaired_ += readSamples(source, data, static_cast<std::size_t>(n), largestSample_, !held);
    if (oneShot) {
        for (std::int32_t i = n; i < n + kOneShotGuardSamples; ++i)
            data[i] = kOneShotTailValue;
        entry.sampleCount = n + 40;
        entry.loopStart = n + 2;
        entry.loopEnd = n + 38;
    } else {
        if (held)
            std::memset(data + n, 0, static_cast<std::size_t>(kLoopGuardSamples) * sizeof(float));
        if (looped)
            data[loopEnd + 1] = data[loopStart];  // the seam interpolates into the loop's start
        entry.sampleCount = n;
        entry.loopStart = loopStart;
        entry.loopEnd = loopEnd;
    }
    if (held) {
        // From the end back to the last audible float: the tail, and the recording's quiet end.
        std::int32_t quiet = entry.capacity;
        while (quiet > 0 && std::fabs(data[quiet - 1]) <= kInaudibleSample)
            --quiet;
        entry.quietFrom = quiet;
    }
    entry.velocityLow = readInt32(header + 8);
    entry.velocityHigh = readInt32(header + 12);
    entry.keyLow = readInt32(header + 16);
    entry.keyHigh = readInt32(header + 20);
    entry.rootKey = readInt32(header + 32);
    return sampleload::ok;
}

float* QUORsnd::allocateZone(std::size_t floats, bool zeroed) noexcept
{
    const std::size_t bytes = floats * sizeof(float);
    if (bytes > memoryLimit_ - memoryUsed_)
        return nullptr;
    // calloc where zeros are wanted: for a large zone they cost no memory until they are read.
    auto* data = static_cast<float*>(zeroed ? std::calloc(floats, sizeof(float)) : std::malloc(bytes));
    if (data)
        memoryUsed_ += bytes;
    return data;
}

void QUORsnd::freeChunks() noexcept
{
    for (std::size_t i = 0; i < touched_; ++i) {
        SampleChunk& entry = chunks_[i];
        if (entry.data && entry.data != fallbackSilence)
            std::free(entry.data);
        entry = SampleChunk{};
    }
    touched_ = 0;
}

void QUORsnd::installFallback() noexcept
{
    SampleChunk& entry = chunks_[0];
    entry = SampleChunk{};
    entry.data = static_cast<float*>(std::calloc(kFallbackAllocatedSamples, sizeof(float)));
    if (!entry.data)
        entry.data = fallbackSilence;
    entry.capacity = kFallbackAllocatedSamples;
    entry.sampleCount = kFallbackSampleCount;
    count_ = 1;
    touched_ = std::max<std::size_t>(touched_, 1);
}

void QUORsnd::finish(int code, const char* name) noexcept
{
    lastCode_ = code;
    if (code == sampleload::ok) {
        if (repaired_ > 0 && reporting_)
            std::fprintf(stderr, "QUORsnd file %s: %lld samples were not finite or beyond +-%g and were set to 0\n",
                         name, static_cast<long long>(repaired_), static_cast<double>(largestSample_));
        return;
    }
    repaired_ = 0;
    freeChunks();
    installFallback();
    hasPicture_ = false;
    picture_.fill(0);
    if (!reporting_)
        return;
    std::fprintf(stderr, "Error loading QUORsnd file! Code %d - file %s\n", code, name);
}

}  // namespace library
