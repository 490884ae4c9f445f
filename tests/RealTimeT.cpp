// The audio path allocates nothing: processEvents and processReplacing through the entry point.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "library/QUORsnd.h"
#include "host/VstHost.h"

namespace {

int* volatile probeSink = nullptr;  // keeps the probe allocation from being optimised away

vst::VstMidiEvent midi(int frame, int status, int data1, int data2)
{
    return test::midiEvent(frame, status, data1, data2);
}

TEST(RealTime, AudioPathAllocatesNothing)
{
    {
        test::AllocationScope probe;
        probeSink = new int(1);
        delete probeSink;
        ASSERT_EQ(probe.count(), 1u) << "the allocation counter does not see operator new";
    }
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    const auto data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f, 69);
    test::writeSineSet(data / "02-Low", 220.5f, 57);
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(44100);
    plugin->setBlockSize(512);
    // Program 5 plays the second set, so the MIDI program changes below switch sets on the audio thread.
    plugin->setProgram(5);
    plugin->setParameter(24, 1.0f);
    plugin->setProgram(0);
    plugin->resume();

    // Every kind of message the instrument answers, spread over the block, program changes
    // between the two sets included.
    test::EventBlock events = {
        midi(0, 0x90, 60, 100), midi(10, 0xE0, 0, 80),  midi(20, 0xB0, 7, 90),  midi(30, 0xD0, 64, 0),
        midi(40, 0xA0, 60, 30), midi(50, 0xC0, 5, 0),   midi(60, 0x90, 64, 90), midi(70, 0x80, 60, 0),
        midi(80, 0x90, 62, 0),  midi(200, 0xC0, 0, 0),  midi(300, 0x90, 67, 70), midi(400, 0xB0, 123, 0),
        midi(511, 0x90, 64, 1),
    };
    // MIDI Tuning Standard messages too: a real-time retune of the sounding note, a whole table.
    std::vector<std::uint8_t> retune = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 60, 0x20, 0x00, 0xF7};
    std::vector<std::uint8_t> scaleOctave = {0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F};
    scaleOctave.insert(scaleOctave.end(), {64, 70, 60, 64, 50, 64, 64, 80, 64, 64, 64, 64, 0xF7});
    vst::VstMidiSysexEvent sysex[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::uint8_t>& bytes = i == 0 ? retune : scaleOctave;
        sysex[i].type = vst::kVstSysExType;
        sysex[i].byteSize = sizeof sysex[i];
        sysex[i].deltaFrames = 5 + 100 * i;
        sysex[i].dumpBytes = static_cast<vst::int32>(bytes.size());
        sysex[i].sysexDump = reinterpret_cast<char*>(bytes.data());
        events.addForeign(reinterpret_cast<vst::VstEvent*>(&sysex[i]));
    }
    vst::VstEvents* block = events.list();
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    vst::AEffect* effect = plugin->effect();

    test::AllocationScope scope;
    for (int repeat = 0; repeat < 200; ++repeat) {
        effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 512);
        effect->processReplacing(effect, nullptr, outputs, 512);
        // Give the loading thread time to bring the sets the program changes asked for.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(scope.count(), 0u);
    for (float sample : left)
        ASSERT_TRUE(std::isfinite(sample));
}

}  // namespace
