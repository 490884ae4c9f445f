// WAV and FLAC output through libsndfile: formats by word and by file name, and the writer.
#include "tools/audiofile/AudioFileWriter.h"

#include <cctype>

namespace audiofile {
namespace {

constexpr std::int64_t kLargestWavData = 0xffff0000;  // 4 GiB less room for the chunks before the data

int bytesPerSample(Encoding encoding)
{
    switch (encoding) {
    case Encoding::pcm16: return 2;
    case Encoding::pcm24: return 3;
    default: return 4;
    }
}

int subtype(Encoding encoding)
{
    switch (encoding) {
    case Encoding::pcm16: return SF_FORMAT_PCM_16;
    case Encoding::pcm24: return SF_FORMAT_PCM_24;
    default: return SF_FORMAT_FLOAT;
    }
}

bool endsWith(std::string_view text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

}  // namespace

std::optional<Format> parseFormat(std::string_view word)
{
    if (word == "float")
        return Format{Container::wav, Encoding::float32};
    if (word == "pcm16")
        return Format{Container::wav, Encoding::pcm16};
    if (word == "pcm24")
        return Format{Container::wav, Encoding::pcm24};
    if (word == "flac")
        return Format{Container::flac, Encoding::pcm24};
    if (word == "flac16")
        return Format{Container::flac, Encoding::pcm16};
    return std::nullopt;
}

const char* formatWords() { return "float, pcm16, pcm24, flac or flac16"; }

std::optional<Container> containerOfName(std::string_view path)
{
    if (endsWith(path, ".wav") || endsWith(path, ".wave") || endsWith(path, ".rf64"))
        return Container::wav;
    if (endsWith(path, ".flac"))
        return Container::flac;
    return std::nullopt;
}

Format defaultFormatFor(std::string_view path)
{
    return containerOfName(path) == Container::flac ? Format{Container::flac, Encoding::pcm24} : Format{};
}

std::string describe(Format format)
{
    const char* depth = format.encoding == Encoding::pcm16   ? "16-bit"
                        : format.encoding == Encoding::pcm24 ? "24-bit"
                                                             : "32-bit float";
    return std::string(depth) + (format.container == Container::flac ? " FLAC" : " WAV");
}

Writer::~Writer()
{
    if (file_)
        sf_close(file_);
}

bool Writer::open(const std::string& path, int rate, int channels, Format format, std::int64_t expectedFrames,
                  std::string& problem)
{
    if (format.container == Container::flac && format.encoding == Encoding::float32) {
        problem = "FLAC holds integer samples only";
        return false;
    }
    if (format.container == Container::flac && rate > kHighestFlacRate) {
        problem = "FLAC takes rates up to " + std::to_string(kHighestFlacRate) + " Hz, not " + std::to_string(rate);
        return false;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    large_ = false;
    if (format.container == Container::flac) {
        info.format = SF_FORMAT_FLAC | subtype(format.encoding);
    } else {
        large_ = expectedFrames * channels * bytesPerSample(format.encoding) > kLargestWavData;
        // Float data needs the extended format header: readers such as sox complain without it.
        const int container = large_ ? SF_FORMAT_RF64 : format.integer() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX;
        info.format = container | subtype(format.encoding);
    }
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) {
        problem = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (format.integer())
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool Writer::write(const float* interleaved, std::int64_t frames, std::string& problem)
{
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        problem = std::string("writing failed: ") + sf_strerror(file_);
        return false;
    }
    return true;
}

bool Writer::close(std::string& problem)
{
    SNDFILE* file = file_;
    file_ = nullptr;
    if (!file)
        return true;
    if (sf_close(file) != 0) {
        problem = std::string("closing failed: ") + sf_strerror(nullptr);
        return false;
    }
    return true;
}

}  // namespace audiofile
