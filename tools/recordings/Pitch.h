// Measures the pitch of a recorded note: the frequency of its fundamental, to a small part of a cent.
//
// The stretch measured starts 30 ms after the loudest 10 ms of the note, when the pluck's noise
// has died, and ends where the note has fallen 40 dB below that peak, or 1.5 s later. There:
//  1. a coarse period from YIN (the cumulative mean normalised difference, its first dip under
//     0.15, else under 0.3 or 0.5 for a noisy note, interpolated by a parabola), the median over
//     the first five frames of 4 longest periods each, half overlapping; a median dip above 0.5
//     is noise, and no pitch is given;
//  2. the spectrum's partials against octave errors, which YIN makes when the odd partials are
//     weak: when the partials between the multiples of the coarse frequency (at a half, else at
//     a third and two thirds) hold 3 % of the energy of the first eight on the multiples (each
//     summed over Hann windows of eight periods), the note is an octave (a twelfth) lower;
//     checked again from there;
//  3. the fine frequency from the phase of the lowest partial that is no more than 10 dB below
//     the strongest of the first eight (the fundamental unless it is weak): the note is shifted
//     down by that partial's coarse frequency and windowed (Hann, four periods, every two
//     periods); the phase's slope, fitted by least squares weighted by the power over the frames
//     where the phase turns steadily (within 3 cents, or three spreads, of the median rate: an
//     attack's passing mode, a slide or the noisy tail stay out), is the remaining offset. Twice,
//     each time from the frequency found before, and divided by the partial's number.
// The phase slope makes the measure independent of the waveform; other partials, whole multiples
// of the fundamental, turn by whole cycles between frames and bias nothing. Not for real-time
// threads: it allocates.
#pragma once

#include <string>
#include <vector>

namespace recordings {

struct PitchMeasure {
    bool found = false;
    double hz = 0;           // the fundamental
    int partial = 1;         // the partial whose phase was followed
    double fromSeconds = 0;  // the stretch measured
    double toSeconds = 0;
    double clarity = 0;      // 1 - YIN's dip (median over frames): 1 for a periodic note, 0.06 for white noise
    std::string problem;     // why nothing was found
};

inline constexpr double kLeastClarity = 0.5;      // below it, noise: no pitch is given
inline constexpr double kLowestPitchHz = 25.0;    // below A0 (27.5 Hz)
inline constexpr double kHighestPitchHz = 4500.0; // above C8 (4186 Hz)

/// The pitch of a mono recording at `rate` hertz.
PitchMeasure measurePitch(const std::vector<float>& samples, double rate);

/// The MIDI key nearest to hz in equal temperament (A4 = 440 Hz at key 69), and the cents by which
/// hz lies above it.
int nearestKey(double hz, double* centsAbove = nullptr);
/// Equal temperament's frequency of key, A4 = 440 Hz.
double keyHz(double key);

}  // namespace recordings
