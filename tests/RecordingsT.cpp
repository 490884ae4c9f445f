// A folder of recordings into a sound set: keys and layers from names, the measured pitch, and the set in tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PluckedNotes.h"
#include "tools/recordings/Pitch.h"
#include "tools/recordings/RecordingName.h"

namespace {

using recordings::LayerScheme;
using recordings::MiddleC;

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(RecordingName, KeysAndLayersFromTheWordsOfTheName)
{
    struct Case {
        const char* stem;
        MiddleC middleC;
        int key;
        LayerScheme scheme;
        int layer;
        bool doubt;
    };
    const Case cases[] = {
        {"C#3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"Db3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"cs3", MiddleC::c4, 49, LayerScheme::none, -1, false},
        {"Sitar D\xE2\x99\xAF" "4", MiddleC::c4, 63, LayerScheme::none, -1, false},
        {"bb2", MiddleC::c4, 46, LayerScheme::none, -1, false},
        {"61", MiddleC::c4, 61, LayerScheme::none, -1, false},
        {"sitar_061", MiddleC::c4, 61, LayerScheme::none, -1, false},
        {"sitar_a2_f", MiddleC::c4, 45, LayerScheme::dynamics, 5, false},
        {"Oud Eb2 v3", MiddleC::c4, 39, LayerScheme::numbered, 3, false},
        {"oud-E2-vel12", MiddleC::c4, 40, LayerScheme::numbered, 12, false},
        {"harp_C-1_pp", MiddleC::c4, 0, LayerScheme::dynamics, 1, false},
        {"G9", MiddleC::c4, 127, LayerScheme::none, -1, false},
        {"C3", MiddleC::c3, 60, LayerScheme::none, -1, false},
        {"C-2", MiddleC::c3, 0, LayerScheme::none, -1, false},
        // A note name wins over numbers (takes, round robins); numbers count only alone.
        {"sitar_C3_02", MiddleC::c4, 48, LayerScheme::none, -1, false},
        {"take 7 of 60", MiddleC::c4, -1, LayerScheme::none, -1, true},
        {"Guitar E2 A2", MiddleC::c4, -1, LayerScheme::none, -1, true},
        {"low e2 E2", MiddleC::c4, 40, LayerScheme::none, -1, false},
        {"lute_A3_p_ff", MiddleC::c4, 57, LayerScheme::none, -1, true},
        // No key: no octave, out of range, not a word of its own.
        {"recording", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"Sitar A", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"A9", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"take2", MiddleC::c4, -1, LayerScheme::none, -1, false},
        {"200", MiddleC::c4, -1, LayerScheme::none, -1, false},
    };
    for (const Case& c : cases) {
        const recordings::NameReading reading = recordings::readRecordingName(c.stem, c.middleC);
        EXPECT_EQ(reading.key, c.key) << c.stem;
        EXPECT_EQ(reading.scheme, c.scheme) << c.stem;
        EXPECT_EQ(reading.layer, c.layer) << c.stem;
        EXPECT_EQ(!reading.doubt.empty(), c.doubt) << c.stem << ": " << reading.doubt;
    }
    EXPECT_EQ(recordings::keyName(61), "C#4 (61)");
    EXPECT_EQ(recordings::keyName(0), "C-1 (0)");
}

TEST(RecordingPitch, PluckedNotesAreMeasuredToAHundredthOfACent)
{
    // Decaying partials at every part of the range, detuned, at three rates, stiff and weak in
    // the fundamental; and Karplus-Strong strings, whose pitch is rate / (length + 0.5).
    struct Case {
        const char* what;
        double hz;
        double rate;
        std::vector<float> note;
        double tolerance = 0.01;  // cents
    };
    std::vector<Case> cases;
    for (double key : {28.0, 40.0, 45.0, 52.0, 57.0, 64.0, 69.0, 76.0, 84.0, 93.0, 100.0})
        for (double detune : {-13.0, 0.0, 7.0}) {
            const double hz = recordings::keyHz(key + detune / 100.0);
            cases.push_back({"plain", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.seed = static_cast<unsigned>(key)})});
        }
    for (double hz : {55.3, 196.7, 440.0, 1396.0}) {
        cases.push_back({"48 kHz", hz, 48000, test::pluckedNote(hz, 48000, 2.0)});
        cases.push_back({"96 kHz", hz, 96000, test::pluckedNote(hz, 96000, 2.0)});
        cases.push_back({"stiff", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.stiffness = 2e-4})});
        cases.push_back({"weak fundamental (-26 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.fundamentalGain = 0.05})});
        cases.push_back({"short (0.3 s decay)", hz, 44100, test::pluckedNote(hz, 44100, 1.0, {.decaySeconds = 0.3})});
        // YIN alone takes these an octave too high: the odd partials 22 dB down make half the
        // period nearly repeat.
        cases.push_back({"weak odd partials (-22 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.oddGain = 0.08})});
        cases.push_back({"noisy (SNR about 12 dB)", hz, 44100, test::pluckedNote(hz, 44100, 2.0, {.noise = 0.02}), 0.05});
    }
    for (int length : {40, 100, 237, 400, 800})
        cases.push_back({"Karplus-Strong", 44100.0 / (length + 0.5), 44100, test::karplusStrong(length, 44100, 2.0)});
    double worst = 0;
    for (const Case& c : cases) {
        const recordings::PitchMeasure measure = recordings::measurePitch(c.note, c.rate);
        ASSERT_TRUE(measure.found) << c.what << " " << c.hz << " Hz: " << measure.problem;
        const double error = cents(measure.hz, c.hz);
        worst = std::max(worst, std::abs(error));
        EXPECT_NEAR(error, 0.0, c.tolerance) << c.what << " " << c.hz << " Hz at " << c.rate << " Hz, partial " << measure.partial;
    }
    std::printf("%zu plucked notes: worst error %.4f cents\n", cases.size(), worst);
}

TEST(RecordingPitch, NothingToMeasureIsSaid)
{
    std::vector<float> silence(44100, 0.0f);
    std::vector<float> click(44100, 0.0f);
    click[100] = 1.0f;
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noise(44100);
    for (float& v : noise)
        v = gauss(random) * std::exp(-static_cast<float>(&v - noise.data()) / 20000.0f);
    for (const std::vector<float>* x : {&silence, &click})
        EXPECT_FALSE(recordings::measurePitch(*x, 44100).found);
    const recordings::PitchMeasure hiss = recordings::measurePitch(noise, 44100);
    EXPECT_TRUE(!hiss.found || hiss.clarity < 0.5) << hiss.hz << " Hz, clarity " << hiss.clarity;
}

}  // namespace
