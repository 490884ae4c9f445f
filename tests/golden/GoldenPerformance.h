// The golden performance: a fixed MIDI performance through the plug-in's entry point, every layer
// sounding, and the measure that compares two renders of it.
//
// Three programs play two sine sets with main, sympathetic and drone strings, the tone filters with
// their random deviation, pitch deviation, the flanger in both routings, the reverb, a scale, glide,
// bend, aftertouch vibrato, alternating mono, a split drone and a free drone on a running
// transport; the blocks are an odd length so that events fall inside them. The same code renders it
// on Linux (tests, qrv-golden) and in the 32-bit Windows build (qrv-golden.exe under Wine).
// Nothing here is real-time code; not for concurrent use (the settings store is process-wide).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace golden {

inline constexpr int kRate = 44100;
inline constexpr int kBlock = 333;
inline constexpr int kSeconds = 9;
inline constexpr int kFrames = kSeconds * kRate;
inline constexpr int kProgramFrames = 3 * kRate;  // each program plays three seconds
inline constexpr int kSecondFrames = kRate;
/// Most error energy a render may differ from the reference by, relative to the reference's
/// energy, over the whole render and over every program and every second of it (see GoldenRenderT).
inline constexpr double kToleranceDb = -100.0;
/// No layer silenced.
inline constexpr int kEveryLayer = -1;

/// Two channels of kFrames samples, or none when the render failed.
struct Stereo {
    std::vector<float> left, right;
    bool empty() const { return left.empty(); }
};

/// Stores root as the data folder setting of the current settings store and writes the library
/// below it: two sine sets, a scale, and a default bank whose first three programs set every layer.
/// A parameter index in silenced (not kEveryLayer) is turned off in all three. Throws
/// std::runtime_error when a file or the setting cannot be written.
void writeLibrary(const std::filesystem::path& root, int silenced = kEveryLayer);

/// The MIDI performance: three seconds per program, a phrase with overlapping notes, a chord, bend
/// and pressure.
std::vector<host::MidiMessage> performance();

/// Loads the plug-in and renders the performance offline in blocks of kBlock on a running
/// transport, with the library writeLibrary last wrote. Empty with the reason in error when the
/// plug-in does not load.
Stereo render(const std::string& pluginPath, std::string& error);

/// FNV-1a over the bits of every left and then right sample: equal only when bit for bit equal.
std::uint64_t checksum(const Stereo& render);

/// How far a render lies from a reference: error energy over reference energy, in dB, over the
/// whole render, the worst program and the worst second (each against its own energy).
struct Difference {
    double wholeDb = 0.0;
    double worstProgramDb = 0.0;
    int worstProgram = 0;
    double worstSecondDb = 0.0;
    int worstSecond = 0;
    bool sameLength = true;
    /// Every figure within the tolerance, and the lengths equal.
    bool within(double toleranceDb = kToleranceDb) const;
    /// One line: "whole -123.4 dB, worst program 2 -120.1 dB, worst second 7 -110.2 dB".
    std::string describe() const;
};
Difference compare(const Stereo& render, const Stereo& reference);

/// The render as interleaved little-endian float32 frames, and back (false when the file cannot be
/// written, empty when it cannot be read or holds no whole frames).
bool writeRaw(const std::filesystem::path& path, const Stereo& render);
Stereo readRaw(const std::filesystem::path& path);

}  // namespace golden
