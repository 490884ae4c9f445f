// Writes rendered audio to WAV or FLAC files through libsndfile: the one output path of every tool that writes audio.
//
// Not for real-time threads: opening, writing and closing touch the file system. Samples come in as
// interleaved 32-bit floats, full scale at ±1. The integer encodings clip what lies beyond full scale
// (no dither); non-finite samples are the caller's to replace, as libsndfile would turn them into
// arbitrary integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sndfile.h>

namespace audiofile {

enum class Container { wav, flac };
enum class Encoding { float32, pcm16, pcm24 };

struct Format {
    Container container = Container::wav;
    Encoding encoding = Encoding::float32;

    bool integer() const { return encoding != Encoding::float32; }
    bool operator==(const Format&) const = default;
};

/// A --format word: float, pcm16, pcm24 (WAV), flac (24-bit FLAC) or flac16; nullopt for any other.
std::optional<Format> parseFormat(std::string_view word);
/// The words parseFormat takes, for messages: "float, pcm16, pcm24, flac or flac16".
const char* formatWords();
/// The container a file name asks for by its extension, case ignored: .wav, .wave and .rf64 are WAV,
/// .flac is FLAC; nullopt for any other name.
std::optional<Container> containerOfName(std::string_view path);
/// The format a file name gets when none is asked for: 24-bit FLAC for .flac, else 32-bit float WAV.
Format defaultFormatFor(std::string_view path);
/// "32-bit float WAV", "16-bit FLAC", ...
std::string describe(Format format);

/// The FLAC encoder takes no more than this rate.
inline constexpr int kHighestFlacRate = 655350;

class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    /// Creates or truncates path. A WAV file whose data would pass 4 GiB (by expectedFrames) is
    /// written as RF64; float WAV carries the extensible format header. False with a message.
    bool open(const std::string& path, int rate, int channels, Format format, std::int64_t expectedFrames,
              std::string& problem);
    /// Appends frames of interleaved samples; false with a message when the disk refuses them.
    bool write(const float* interleaved, std::int64_t frames, std::string& problem);
    /// Finishes the headers and closes the file; false with a message.
    bool close(std::string& problem);

    /// True when open chose RF64 for the size.
    bool large() const { return large_; }

private:
    SNDFILE* file_ = nullptr;
    bool large_ = false;
};

}  // namespace audiofile
