// What a listener hears around the notes of a rendering, in dB: the dip in level at each note start,
// the tick of a step at a note start above the signal's own largest steps, and the images above a
// low note.
//
// Each measure takes a mono signal at its rate and the note starts in seconds (a MIDI file's
// note-ons), so that the instrument's rendering and a reference synthesizer's of the same file are
// measured alike. Plain arithmetic over vectors; not real-time code.
#pragma once

#include <string>
#include <vector>

namespace measure {

/// A figure at a note start.
struct AtNote {
    double seconds;
    double db;
};

/// The level dip at a note start t, for every start where something sounds before it: the level
/// before (RMS over 12 ms ending 2 ms before t) or the level after (RMS over 12 ms from 16 ms after
/// t), whichever is lower, less the lowest 4 ms RMS between (windows every 0.5 ms from 2 ms before
/// t to 16 ms after it); 0 when nothing lies lower. Starts with less than −60 dBFS before them, or
/// too near either end of the signal, are left out.
std::vector<AtNote> restrikeDips(const std::vector<float>& mono, double rate, const std::vector<double>& starts);

/// How far the largest second difference |x[n] − 2x[n−1] + x[n−2]| from 0.5 ms before a note
/// start to 3 ms after it stands above the largest of the signal's own around it (25 ms before that
/// window and the 25 ms after it), in dB, for every start with something sounding before it. A
/// filter that jumps to another setting under a sounding note shows as a positive figure.
std::vector<AtNote> stepTicks(const std::vector<float>& mono, double rate, const std::vector<double>& starts);

/// The energy from lowHz to highHz of the 8192 frames from `from` (Hann window), relative to the
/// whole signal's energy in that stretch, in dB.
double bandLevelDb(const std::vector<float>& mono, double rate, std::size_t from, double lowHz, double highHz);

/// The median, the given quantile (0 … 1) and the count above a threshold of some figures.
struct Summary {
    std::size_t count = 0;
    double median = 0.0, p90 = 0.0, largest = 0.0;
    std::size_t above = 0;
    std::string describe(const char* unit, double threshold) const;
};
Summary summarize(const std::vector<AtNote>& figures, double threshold);

}  // namespace measure
