// Recordings read through libsndfile.
#include "tools/recordings/RecordingFile.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/soundset/Builder.h"

namespace recordings {
namespace {

// Loads one audio file into memory in two forms: the frames as the file interleaves them, and one
// channel for measuring. readRecording judges the path, then the header, and only then allocates
// and reads samples; each refusal leaves a message in error and an empty Recording in out. Once
// the samples are in, describe words the header as text and the file's own loop is taken over.
// keepFrames trims such a recording later, and cuts frames, mono and loop together so that all
// three keep counting the same frames.
std::string describe(const SF_INFO& info)
{
    SF_FORMAT_INFO format{};
    format.format = info.format & SF_FORMAT_TYPEMASK;
    std::string text = sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name
                           ? format.name
                           : "audio file";
    if (const std::size_t space = text.find(' '); space != std::string::npos)
        text.resize(space);
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: text += ", 8-bit"; break;
    case SF_FORMAT_PCM_16: text += ", 16-bit"; break;
    case SF_FORMAT_PCM_24: text += ", 24-bit"; break;
    case SF_FORMAT_PCM_32: text += ", 32-bit"; break;
    case SF_FORMAT_FLOAT: text += ", 32-bit float"; break;
    case SF_FORMAT_DOUBLE: text += ", 64-bit float"; break;
    default: break;
    }
    text += ", " + std::to_string(info.samplerate) + " Hz, ";
    // Two channels are the only other case: readRecording refuses any other count before it calls
    // this.
    text += info.channels == 1 ? "mono" : "stereo";
    return text;
}

}  // namespace

bool readRecording(const std::string& path, Recording& out, std::string& error)
{
    out = Recording();
    std::error_code failure;
    if (!std::filesystem::exists(path, failure)) {
        error = "the file is missing";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, failure)) {
        error = "it is not a regular file";
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = std::string("it cannot be read as audio: ") + sf_strerror(nullptr);
        return false;
    }
    // Declared only after sf_open has succeeded, so each return below closes the file, and does so
    // after sf_strerror(file) has been copied into error.
    struct Closer {
        SNDFILE* file;
        ~Closer() { sf_close(file); }
    } closer{file};
    if (info.samplerate <= 0 || info.channels <= 0) {
        error = "its header gives no sample rate or no channels";
        return false;
    }
    if (info.channels > 2) {
        error = "it has " + std::to_string(info.channels) + " channels; only mono and stereo recordings are read";
        return false;
    }
    if (info.frames <= 0) {
        error = "it holds no samples";
        return false;
    }
    if (static_cast<double>(info.frames) > kLongestRecordingSeconds * info.samplerate) {
        error = "it is longer than " + std::to_string(static_cast<int>(kLongestRecordingSeconds / 60)) + " minutes";
        return false;
    }
    // The limit in seconds alone does not bound memory at high rates: 600 s at 96 kHz are 57.6
    // million frames, too many here, while at 48 kHz they are 28.8 million.
    if (info.frames > kMostRecordingFrames) {
        error = "it holds more than " + std::to_string(kMostRecordingFrames / 1'000'000) + " million frames";
        return false;
    }
    const auto frames = static_cast<std::size_t>(info.frames);
    std::vector<float> interleaved(frames * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    if (read <= 0) {
        error = std::string("its samples cannot be read: ") + sf_strerror(file);
        return false;
    }
    // The decoder may deliver fewer frames than the header announced. From here on got is the
    // length, and the vector loses its unfilled tail.
    const auto got = static_cast<std::size_t>(read);
    interleaved.resize(got * static_cast<std::size_t>(info.channels));
    for (float& sample : interleaved)
        if (!std::isfinite(sample))
            sample = 0.0f;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.format = describe(info);
    if (info.channels == 1) {
        out.mono = interleaved;
    } else {
        std::vector<float> left(got), right(got);
        for (std::size_t i = 0; i < got; ++i)
            left[i] = interleaved[2 * i], right[i] = interleaved[2 * i + 1];
        // The mean is written over left, so mono is the mix when the channels move together (0.4
        // and 0.2 give 0.3) and the plain left channel otherwise.
        if (soundset::halvesMoveTogether(left.data(), right.data(), got))
            for (std::size_t i = 0; i < got; ++i)
                left[i] = 0.5f * (left[i] + right[i]);
        out.mono = std::move(left);
    }
    out.frames = std::move(interleaved);

    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof instrument);
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        for (int i = 0; i < instrument.loop_count && i < 16; ++i) {
            const auto& loop = instrument.loops[i];
            // libsndfile gives the end one past the loop's last sample.
            if (loop.mode == SF_LOOP_FORWARD && loop.end > loop.start + 1 && loop.end <= got) {
                out.looped = true;
                out.loopStart = loop.start;
                out.loopEnd = loop.end;
                break;
            }
        }
    return true;
}

// The range is half open and counted in frames; the caller keeps from <= to <= frameCount(). In
// stereo, 100 to 300 means samples 200 to 600 of frames but 100 to 300 of mono.
void keepFrames(Recording& recording, std::size_t from, std::size_t to)
{
    const auto width = static_cast<std::size_t>(recording.channels);
    recording.frames = std::vector<float>(recording.frames.begin() + static_cast<std::ptrdiff_t>(from * width),
                                          recording.frames.begin() + static_cast<std::ptrdiff_t>(to * width));
    recording.mono = std::vector<float>(recording.mono.begin() + static_cast<std::ptrdiff_t>(from),
                                        recording.mono.begin() + static_cast<std::ptrdiff_t>(to));
    // The positions are unsigned: a loop beginning before from would wrap round to a huge number.
    if (recording.looped)
        recording.loopStart -= from, recording.loopEnd -= from;
}

}  // namespace recordings

