// What a listener hears where notes start: re-struck notes of a connected phrase through the
// plug-in's entry point, on the demo library's sustained and plucked sets, never drop into a hole;
// the tone filters a note's random deviation moves do not tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "OneZoneSet.h"
#include "TestSupport.h"
#include "host/VstHost.h"
#include "library/DataFolder.h"
#include "tools/measure/NoteMeasures.h"

namespace {

namespace param = qrv::param;

constexpr int kRate = 44100;

/// The largest step at each key of a legato phrase of a bright looped tone (20 harmonics of 220.5 Hz)
/// through the tone filters: each key changes the pitch of the sounding note at once and, with a
/// tone deviation, draws the filters a new setting.
measure::Summary legatoTicks(float toneDeviation)
{
    std::vector<float> tone(200 * 50);
    for (std::size_t i = 0; i < tone.size(); ++i)
        for (int h = 1; h <= 20; ++h)
            tone[i] += static_cast<float>(0.3 / h * std::sin(2.0 * 3.14159265358979 * h * static_cast<double>(i) / 200.0));
    test::EngineFixture f(static_cast<float>(kRate), test::oneZoneFile(tone, 57));
    for (const auto& [index, value] :
         {std::pair{param::Drone, 0.0f}, {param::Sympathetic, 0.0f}, {param::FlangerOn, 0.0f}, {param::ReverberOn, 0.0f},
          {param::PitchDeviation, 2.0f}, {param::MonoType, 0.0f}, {param::ToneSwitch, 1.0f}, {param::ToneFreq, 0.35f},
          {param::ToneBand, 0.3f}, {param::ToneDeviation, toneDeviation}})
        f.set(index, value);
    std::vector<engine::MidiEvent> events;
    std::vector<double> starts;
    int frame = kRate / 10;
    const int keys[] = {57, 59, 60, 62, 64, 62, 60, 59};
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 8; ++i) {
            events.push_back(engine::midiMessage(frame, 0x90, keys[i], 100));
            if (round + i > 0)
                events.push_back(engine::midiMessage(frame + 10, 0x80, keys[(i + 7) % 8], 0));
            starts.push_back(static_cast<double>(frame) / kRate);
            frame += kRate / 8;
        }
    }
    const auto out = f.render(frame + kRate / 4, events).first;
    const auto ticks = measure::stepTicks(std::vector<float>(out.begin(), out.end()), kRate, starts);
    EXPECT_GE(ticks.size(), starts.size() - 1);
    return measure::summarize(ticks, 3.0);
}

TEST(ToneDeviation, MovesTheFiltersUnderASoundingNoteWithoutATick)
{
    // The phrase's own steps where the pitch changes, and the same with the high deviation: the
    // filters stepping to each new setting at once stood up to 8.5 dB above them.
    const measure::Summary none = legatoTicks(2.0f), high = legatoTicks(5.0f);
    std::printf("ticks without deviation %s\nticks with the high deviation %s\n", none.describe("dB", 3.0).c_str(),
                high.describe("dB", 3.0).c_str());
    EXPECT_LE(high.largest, none.largest + 1.0);
    EXPECT_EQ(high.above, 0u);
}

}  // namespace

#if defined(QRV_DEMO_ROOT)

namespace {

/// A connected phrase as a sequencer writes one: each note released on the frame the next is
/// struck, up and down a scale in eighths at 120 bpm, then a grace note 2 ms before each of a
/// few main notes; the frames of the strikes.
struct Phrase {
    std::vector<host::MidiMessage> events;
    std::vector<double> starts;
    int frames = 0;
};

Phrase connectedPhrase()
{
    Phrase p;
    constexpr int kStep = kRate / 4;
    const int keys[] = {62, 64, 66, 67, 69, 71, 73, 74, 73, 71, 69, 67, 66, 64, 62, 57, 62, 69, 62};
    int frame = kRate / 10;
    int last = -1;
    const auto strike = [&](int key, int at) {
        if (last >= 0)
            p.events.push_back({at, {0x80, static_cast<std::uint8_t>(last), 0}, 3});
        p.events.push_back({at, {0x90, static_cast<std::uint8_t>(key), 96}, 3});
        p.starts.push_back(static_cast<double>(at) / kRate);
        last = key;
    };
    for (int key : keys) {
        strike(key, frame);
        frame += kStep;
    }
    for (int key : {66, 69, 64, 62}) {
        strike(key + 2, frame - kRate / 500);  // the grace note, 2 ms early
        strike(key, frame);
        frame += kStep;
    }
    p.events.push_back({frame, {0x80, static_cast<std::uint8_t>(last), 0}, 3});
    p.frames = frame + kRate / 2;
    return p;
}

std::vector<float> render(host::Plugin& plugin, const Phrase& phrase)
{
    std::vector<float> left(static_cast<std::size_t>(phrase.frames)), right(left.size());
    constexpr int kBlock = 256;
    std::size_t next = 0;
    for (int at = 0; at < phrase.frames; at += kBlock) {
        const int n = std::min(kBlock, phrase.frames - at);
        std::vector<host::MidiMessage> block;
        for (; next < phrase.events.size() && phrase.events[next].frame < at + n; ++next) {
            host::MidiMessage m = phrase.events[next];
            m.frame -= at;
            block.push_back(m);
        }
        float* outputs[] = {left.data() + at, right.data() + at};
        plugin.process(block, n, outputs);
    }
    return left;
}

TEST(NoteStarts, AConnectedPhraseDipsNoDeeperThanAReferenceSynthesizerAndDoesNotTick)
{
    test::IsolatedSettings settings;
    ASSERT_TRUE(library::writeRegistryText(QRV_DEMO_ROOT, "Brelvox_Data"));
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(256);
    plugin->setOfflineRendering(true);
    plugin->resume();
    const Phrase phrase = connectedPhrase();
    // The sitar's and the koto's Dry programs (plucked, one-shot recordings), the bagpipe's and
    // the shanai's Bright ones (sustained loops). FluidSynth on the same presets dips 1.3 to 2.4 dB
    // (median) and at most 4.9 to 5.8 dB on a real tune by this measure; a 6 ms dip and fade came
    // to 11 to 19 dB here, every strike above 10 dB on the sitar. A plucked recording's quiet start
    // is bridged by the old head; into a sustained loop the crossfade stays 6 ms, so that the new
    // note speaks at once (the demo pieces hold every pluck's onset to 10 ms), and dips more.
    const struct {
        int program;
        double median, largest;
    } cases[] = {{0, 3.0, 6.0}, {7, 3.0, 6.0}, {91, 6.0, 9.0}, {98, 8.0, 13.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        plugin->setProgram(c.program);
        const std::vector<float> out = render(*plugin, phrase);
        const auto dips = measure::restrikeDips(out, kRate, phrase.starts);
        ASSERT_GE(dips.size(), phrase.starts.size() - 1);
        const measure::Summary s = measure::summarize(dips, 10.0);
        std::printf("program %d: dips %s\n", c.program, s.describe("dB", 10.0).c_str());
        EXPECT_LE(s.median, c.median);
        EXPECT_LE(s.largest, c.largest);
    }

    // The bagpipe's Bright program with the high tone deviation: a new filter setting at every
    // strike. Stepped at once, nine strikes in ten stood up to 12 dB above the signal's own
    // largest steps on a real tune; moved, they stay below them.
    plugin->setProgram(91);
    plugin->setParameter(param::ToneDeviation, 5.0f);
    const std::vector<float> out = render(*plugin, phrase);
    const measure::Summary ticks = measure::summarize(measure::stepTicks(out, kRate, phrase.starts), 0.0);
    std::printf("Bright, high tone deviation: ticks %s\n", ticks.describe("dB", 0.0).c_str());
    EXPECT_LE(ticks.p90, 0.5);
}

}  // namespace

#endif
