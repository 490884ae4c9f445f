// Scala scales and keyboard mappings against the format's rules, and the keys they tune.
#include "tuning/ScalaFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/NoteFrequencies.h"

namespace {

using tuning::KeyMapping;
using tuning::ScalaScale;

double ratioCents(double ratio) { return 1200.0 * std::log2(ratio); }

/// The cents above equal temperament that a factor stands for.
double factorCents(float factor) { return 1200.0 * std::log2(static_cast<double>(factor)); }

ScalaScale scale(const std::string& text)
{
    ScalaScale out;
    std::string error;
    EXPECT_TRUE(tuning::readScala(text, out, error)) << error << "\n" << text;
    return out;
}

KeyMapping mapping(const std::string& text)
{
    KeyMapping out;
    std::string error;
    EXPECT_TRUE(tuning::readMapping(text, out, error)) << error << "\n" << text;
    return out;
}

TEST(ScalaScaleFile, ReadsCentsRatiosCommentsAndTheDescriptionAsTheFormatHasThem)
{
    struct Case {
        const char* what;
        std::string text;
        std::string description;
        std::vector<double> cents;
    };
    const Case cases[] = {
        {"the format's own example lines", "! x.scl\n!\nMeantone\n 7\n!\n81/64\n408.0\n408.\n5\n-5.0\n10/20\n100.0 cents\n",
         "Meantone", {ratioCents(81.0 / 64), 408.0, 408.0, ratioCents(5), -5.0, ratioCents(0.5), 100.0}},
        {"text after a pitch, blanks and tabs", "d\n3\n 100.0 C#\n\t5/4   E\\\n2/1 ! octave\n", "d",
         {100.0, ratioCents(1.25), 1200.0}},
        {"an empty description and CR LF lines", "\r\n2\r\n700.0\r\n2\r\n", "", {700.0, 1200.0}},
        {"lines ended by CR alone", "Old\r2\r700.0\r!c\r2\r", "Old", {700.0, 1200.0}},
        {"comments anywhere, count with blanks around", "!a\n!b\nDesc ! not a comment\n!c\n  2  \n!d\n3/2\n!e\n2\n!f\n",
         "Desc ! not a comment", {ratioCents(1.5), 1200.0}},
        {"no pitches at all", "Unison\n0\n", "Unison", {}},
        {"the largest terms", "big\n1\n2147483647/1073741824\n", "big", {ratioCents(2147483647.0 / 1073741824.0)}},
        {"a fraction without its leading digit", "f\n1\n.5\n", "f", {0.5}},
        {"trailing blank lines", "t\n1\n2/1\n\n\n", "t", {1200.0}},
    };
    for (const Case& c : cases) {
        const ScalaScale s = scale(c.text);
        EXPECT_EQ(s.description, c.description) << c.what;
        ASSERT_EQ(s.cents.size(), c.cents.size()) << c.what;
        for (std::size_t i = 0; i < c.cents.size(); ++i)
            EXPECT_NEAR(s.cents[i], c.cents[i], 1e-9) << c.what << ", degree " << i + 1;
    }
}

TEST(ScalaScaleFile, RefusesWhatTheFormatDoesNotAllowAndSaysWhere)
{
    struct Case {
        const char* text;
        const char* reason;  // a part of the message
    };
    const Case cases[] = {
        {"", "no description"},
        {"! only comments\n", "no description"},
        {"desc\n", "no count"},
        {"desc\ntwelve\n100.0\n", "line 2: not a count"},
        {"desc\n-1\n", "line 2: not a count"},
        {"desc\n4097\n", "line 2: not a count"},
        {"desc\n3\n100.0\n200.0\n", "the count says 3 pitches, the file holds 2"},
        {"desc\n1\n100.0\n200.0\n", "line 4: more pitches than the count says"},
        {"desc\n1\n-5/4\n", "line 3: a negative ratio"},
        {"desc\n1\n0/1\n", "line 3: a ratio of zero"},
        {"desc\n1\n3/0\n", "line 3: a ratio of zero"},
        {"desc\n1\n3/\n", "line 3: a ratio without its denominator"},
        {"desc\n1\n\n", "line 3: no pitch"},
        {"desc\n1\nC#\n", "line 3: no pitch"},
        {"desc\n1\n99999.0\n", "line 3: a pitch beyond"},
        {"desc\n1\n99999999999999999999/1\n", "line 3: a ratio's term is too large"},
        {"desc\n1\n1000000000000000/1\n", "line 3: a pitch beyond"},
    };
    for (const Case& c : cases) {
        ScalaScale s;
        std::string error;
        EXPECT_FALSE(tuning::readScala(c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "\"" << c.text << "\" gave \"" << error << "\"";
    }
}

TEST(ScalaScaleFile, HoldsMoreThan128DegreesExactly)
{
    std::string text = "200 steps\n200\n";
    for (int i = 1; i <= 200; ++i)
        text += std::to_string(i * 6) + ".0\n";
    const ScalaScale s = scale(text);
    ASSERT_EQ(s.cents.size(), 200u);
    EXPECT_DOUBLE_EQ(s.degreeCents(200), 1200.0);
    EXPECT_DOUBLE_EQ(s.degreeCents(-1), -6.0) << "below degree 0 the period before";
    EXPECT_DOUBLE_EQ(s.degreeCents(401), 2406.0);
}

TEST(KeyboardMappingFile, ReadsEveryFieldAndEntriesLeftOff)
{
    const KeyMapping m = mapping(
        "! white keys\n12\n0\n127\n60\n69\n440.0\n7\n! the map\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\n");
    EXPECT_EQ(m.mapSize, 12);
    EXPECT_EQ(m.firstKey, 0);
    EXPECT_EQ(m.lastKey, 127);
    EXPECT_EQ(m.middleKey, 60);
    EXPECT_EQ(m.referenceKey, 69);
    EXPECT_DOUBLE_EQ(m.referenceHz, 440.0);
    EXPECT_EQ(m.octaveDegree, 7);
    const std::vector<int> expected = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, -1};
    EXPECT_EQ(m.entries, expected) << "the two entries left off are unmapped";

    const KeyMapping linear = mapping("0\n0\n127\n60\n60\n261.625565\n0\n");
    EXPECT_EQ(linear.mapSize, 0);
    EXPECT_TRUE(linear.entries.empty());
}

TEST(KeyboardMappingFile, RefusesKeysBeyond127AndOtherAbsurdValues)
{
    const std::string tail = "\n0\n";  // octave degree, no entries
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "no map size"},
        {"129\n0\n127\n60\n69\n440\n0\n", "not a map size"},
        {"12\n0\n128\n60\n69\n440.0" + tail, "not a last key"},
        {"12\n-1\n127\n60\n69\n440.0" + tail, "not a first key"},
        {"12\n0\n127\n200\n69\n440.0" + tail, "not a middle key"},
        {"12\n0\n127\n60\n128\n440.0" + tail, "not a reference key"},
        {"12\n0\n127\n60\n69\n0.0" + tail, "not a reference frequency"},
        {"12\n0\n127\n60\n69\n-440.0" + tail, "not a reference frequency"},
        {"12\n0\n127\n60\n69\n1e9" + tail, "not a reference frequency"},
        {"12\n0\n127\n60\n69\n440.0\n-1\n", "not an octave degree"},
        {"12\n0\n127\n60\n69\n440.0\n", "no octave degree"},
        {"2\n0\n127\n60\n60\n440.0\n2\n0\n1\n2\n", "more entries than the map size"},
        {"2\n0\n127\n60\n60\n440.0\n2\n0\ny\n", "not a degree or \"x\""},
        {"2\n0\n127\n60\n60\n440.0\n2\n-3\n", "not a degree or \"x\""},
        {"12\n100\n20\n60\n60\n440.0" + tail, "the first key lies above the last"},
        {"12\n0\n127\n60\n61\n440.0\n12\n0\nx\n", "the reference key plays nothing"},
        {"12\n0\n50\n60\n60\n440.0\n12\n0\n", "the reference key plays nothing"},
    };
    for (const Case& c : cases) {
        KeyMapping m;
        std::string error;
        EXPECT_FALSE(tuning::readMapping(c.text, m, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "\"" << c.text << "\" gave \"" << error << "\"";
    }
}

/// The cents above the key's equal-tempered pitch (noteFreq) that a key of a table plays.
double keyCents(const tuning::TuningTable& table, int key) { return factorCents(table.factor(key)); }

TEST(ScalaKeys, WithoutAMappingDegreeZeroLiesOnTheRootFromMiddleCAtItsEqualPitch)
{
    const double just[] = {0, ratioCents(16.0 / 15), ratioCents(9.0 / 8), ratioCents(6.0 / 5), ratioCents(5.0 / 4),
                           ratioCents(4.0 / 3), ratioCents(45.0 / 32), ratioCents(3.0 / 2), ratioCents(8.0 / 5),
                           ratioCents(5.0 / 3), ratioCents(9.0 / 5), ratioCents(15.0 / 8)};
    const ScalaScale s = scale("Just\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    const tuning::ScaleKeys keys = tuning::scalaKeys(s, nullptr);
    for (int root = 0; root < 12; ++root) {
        const tuning::TuningTable table = keys.table(root);
        for (int key = 0; key < 128; ++key) {
            const int degree = ((key - root) % 12 + 12) % 12;
            EXPECT_NEAR(keyCents(table, key), just[degree] - 100.0 * degree, 0.01) << "root " << root << " key " << key;
        }
    }
}

TEST(ScalaKeys, ScalesOfAnySizeStepOneDegreeAKeyFromTheRoot)
{
    std::string edo = "53-EDO\n53\n";
    for (int i = 1; i <= 53; ++i)
        edo += std::to_string(1200.0 * i / 53) + "\n";
    const tuning::TuningTable table = tuning::scalaKeys(scale(edo), nullptr).table(2);
    for (int key = 0; key < 128; ++key) {
        const int steps = key - 62;  // root D: degree 0 on key 62
        EXPECT_NEAR(keyCents(table, key), 1200.0 * steps / 53 - 100.0 * steps, 0.01) << key;
    }
    EXPECT_EQ(table.factor(62), 1.0f);
}

TEST(ScalaKeys, AMappingSetsTheReferenceFrequencyAndUnmappedKeysPlayNothing)
{
    const ScalaScale s = scale("7 just\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    const KeyMapping m = mapping("12\n36\n96\n60\n69\n432.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    const tuning::ScaleKeys keys = tuning::scalaKeys(s, &m);
    EXPECT_FALSE(keys.followsRoot);
    const tuning::TuningTable table = keys.table(5);
    EXPECT_EQ(table.factors, keys.table(0).factors) << "a mapping ignores the root";
    // Key 69 (A) is degree 5 (5/3): the reference, at 432 Hz; the scale's 1/1 then lies a 5/3 below.
    const double oneOne = 432.0 / (5.0 / 3.0);
    const double degreeRatio[] = {1, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
    const int white[] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    for (int key = 0; key < 128; ++key) {
        const int within = ((key - 60) % 12 + 12) % 12;
        const int octave = (key - 60 - within) / 12;
        const bool plays = key >= 36 && key <= 96 && white[within] >= 0;
        ASSERT_EQ(table.plays(key), plays) << key;
        if (!plays)
            continue;
        const double hz = oneOne * degreeRatio[white[within]] * std::pow(2.0, octave);
        EXPECT_NEAR(1200.0 * std::log2(dsp::noteFreq[key] * table.factor(key) / hz), 0.0, 0.01) << key;
    }
}

TEST(ScalaKeys, TheOctaveDegreeSetsWhatEachRepeatOfTheMapAdds)
{
    // A 3-key map over a 12-step scale whose octave degree is 7: each repeat adds degree 7's pitch.
    std::string et = "12\n12\n";
    for (int i = 1; i <= 12; ++i)
        et += std::to_string(100 * i) + ".0\n";
    const KeyMapping m = mapping("3\n0\n127\n60\n60\n261.6255653\n7\n0\n2\n4\n");
    const tuning::TuningTable table = tuning::scalaKeys(scale(et), &m).table(0);
    const double c4 = 261.6255653;
    const double expectedCents[] = {0, 200, 400, 700, 900, 1100, 1400};
    for (int i = 0; i < 7; ++i) {
        const double hz = dsp::noteFreq[60 + i] * table.factor(60 + i);
        EXPECT_NEAR(1200.0 * std::log2(hz / c4), expectedCents[i], 0.01) << i;
    }
    EXPECT_NEAR(1200.0 * std::log2(dsp::noteFreq[59] * table.factor(59) / c4), -300.0, 0.01);
}

TEST(ScalaKeys, NoKeyAsksForAPitchBeyondWhatTheInstrumentPlays)
{
    // A period of 24000 cents over 128 keys would ask for 2^2000: the factors stay finite floats.
    const tuning::TuningTable table = tuning::scalaKeys(scale("wide\n1\n24000.0\n"), nullptr).table(0);
    for (int key = 0; key < 128; ++key) {
        EXPECT_TRUE(std::isfinite(table.factor(key))) << key;
        EXPECT_GT(table.factor(key), 0.0f) << key;
    }
}

}  // namespace
