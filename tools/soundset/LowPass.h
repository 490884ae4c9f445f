// The two-pole low-pass the converters bake into zones (a SoundFont's or an SFZ instrument's
// filter), and the split of a stretch of keys where a baked filter takes more level from some keys
// than from others: the instrument moves a zone's filtered sound along with its pitch, the source's
// player keeps the cutoff where it is.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace soundset {

/// A two-pole low-pass, transposed direct form II: no resonance is a Butterworth response, the
/// resonance raises its peak above that. Runs at 44100 Hz on the samples it is given.
class LowPass {
public:
    /// The q of a resonance in dB above a Butterworth response.
    static double qOf(double resonanceDb) { return std::sqrt(0.5) * std::pow(10.0, resonanceDb / 20.0); }

    /// Sets the cutoff (Hz, kept below 0.45 of the rate) and q; the memories stay.
    void tune(double cutoffHz, double q, double rate);
    float process(float in)
    {
        const double x = in;
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return static_cast<float>(y);
    }
    void process(std::vector<float>& samples)
    {
        for (float& sample : samples)
            sample = process(sample);
    }

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

/// A piece of a stretch of keys: its keys and the key its zone is made for.
struct KeyPiece {
    int low, high, played;
};

/// The stretch of keys low..high cut into pieces within each of which the levels (one per key,
/// dB) lie within stepDb of one another, each made for its key nearest its pieces's middle level.
/// Where the whole stretch lies within stepDb it stays one piece made for rootKey; with eachKey
/// every key is a piece of its own.
std::vector<KeyPiece> piecesByLevel(const std::vector<double>& levels, int low, int high, int rootKey, bool eachKey,
                                    double stepDb);

}  // namespace soundset
