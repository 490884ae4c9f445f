// Re-struck notes of a connected phrase through the plug-in's entry point, on the demo library's
// sustained and plucked sets: the level never drops into a hole where a note is struck again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "TestSupport.h"
#include "host/VstHost.h"
#include "library/DataFolder.h"
#include "tools/measure/NoteMeasures.h"

#if defined(QRV_DEMO_ROOT)

namespace {

constexpr int kRate = 44100;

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

TEST(Restrike, AConnectedPhraseDipsNoDeeperThanAReferenceSynthesizerDoes)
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
    // The Dry programs of a plucked, a blown and a reed set. FluidSynth on the same presets dips
    // 1.3 to 2.4 dB (median) and at most 4.9 to 5.8 dB on a real tune by this measure; the dip
    // and fade of old came to 11 to 23 dB, every strike above 10 dB on the sitar.
    for (const int program : {0, 91, 98}) {
        SCOPED_TRACE(testing::Message() << "program " << program);
        plugin->setProgram(program);
        const std::vector<float> out = render(*plugin, phrase);
        const auto dips = measure::restrikeDips(out, kRate, phrase.starts);
        ASSERT_GE(dips.size(), phrase.starts.size() - 1);
        const measure::Summary s = measure::summarize(dips, 10.0);
        std::printf("program %d: dips %s\n", program, s.describe("dB", 10.0).c_str());
        EXPECT_LE(s.median, 3.0);
        EXPECT_LE(s.largest, 9.0);
    }
}

}  // namespace

#endif
