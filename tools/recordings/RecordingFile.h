// Reads one recording through libsndfile (WAV, FLAC, AIFF, Ogg Vorbis, ...) as mono floats, with its own loop.
//
// Integer encodings come as -1..1, floats as they are stored (non-finite ones as 0). Beside the
// frames, the sound the set will hold, for measuring: a stereo recording's channels mixed when they
// move together, else its left channel, as the set's builder makes it. The loop is the file's
// first forward loop of its instrument chunk (a WAV file's "smpl", an AIFF file's markers); FLAC
// and Ogg carry none that libsndfile reads. Not for real-time threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace recordings {

inline constexpr double kLongestRecordingSeconds = 600.0;  // longer files are refused before they are read,
inline constexpr long long kMostRecordingFrames = 50'000'000;  // and so are larger ones (400 MB of stereo floats)
struct Recording {
    std::vector<float> frames;   // interleaved, `channels` a frame
    int channels = 0;            // 1 or 2
    std::vector<float> mono;     // the sound the set will hold, for measuring
    double rate = 0;
    bool looped = false;
    std::size_t loopStart = 0;   // the first frame of the loop
    std::size_t loopEnd = 0;     // one past its last
    std::string format;          // "WAV, 24-bit, 48000 Hz, stereo"

    std::size_t frameCount() const { return channels > 0 ? frames.size() / static_cast<std::size_t>(channels) : 0; }
};

/// Keeps frames [from, to) of the recording, its loop moved with them (the loop must lie inside).
void keepFrames(Recording& recording, std::size_t from, std::size_t to);

/// False with a message that says what is wrong with the file (missing, unreadable, empty, too long,
/// more than two channels).
bool readRecording(const std::string& path, Recording& out, std::string& error);

}  // namespace recordings
