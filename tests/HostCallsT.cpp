// What a host hands over in its process calls, through the entry point: events in any number and in
// several batches, a transport that stands far into a song, output buffers the plug-in cannot render
// into, and values of VolumeType that are no code.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "EventBlock.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "plugin/Parameters.h"
#include "host/VstHost.h"

namespace {

namespace param = qrv::param;
constexpr int kBlock = 512;

double peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double p = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

double rms(const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

std::size_t firstSound(const std::vector<float>& x)
{
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

class HostCallsTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;

    void SetUp() override { test::writeSineSet(test::configureDataFolder(settings) / "01-Sine", 441.0f, 69); }

    /// The instrument on the first set, the main string alone, with a short release.
    std::unique_ptr<host::Plugin> load()
    {
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        EXPECT_TRUE(plugin) << error;
        if (!plugin)
            return plugin;
        plugin->setSampleRate(44100);
        plugin->setBlockSize(kBlock);
        plugin->setParameter(param::SoundSet, 0.0f);  // 01-Sine
        for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn, param::Release})
            plugin->setParameter(index, 0.0f);
        plugin->resume();
        return plugin;
    }

    /// One block after handing over each batch with its own processEvents call; with allocations,
    /// what the calls allocated.
    static std::vector<float> renderAfter(host::Plugin& plugin, std::vector<test::EventBlock>& batches,
                                          std::size_t* allocations = nullptr)
    {
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[] = {left.data(), right.data()};
        std::vector<vst::VstEvents*> lists;
        for (test::EventBlock& batch : batches)
            lists.push_back(batch.list());
        vst::AEffect* effect = plugin.effect();
        test::AllocationScope scope;
        for (vst::VstEvents* list : lists)
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, kBlock);
        if (allocations)
            *allocations = scope.count();
        return left;
    }
    static std::vector<float> render(host::Plugin& plugin)
    {
        std::vector<test::EventBlock> none;
        return renderAfter(plugin, none);
    }
};

TEST_F(HostCallsTest, EveryEventHandedOverBeforeAProcessCallIsPlayedAtItsFrame)
{
    // The note-offs come last, in one huge batch or in the second of two batches: the string must
    // be quiet some blocks later. Events of two batches play at their own frames, and at the same
    // frame in the order the batches came.
    const auto on = [](int frame) { return test::midiEvent(frame, 0x90, 69, 100); };
    const auto off = [](int frame) { return test::midiEvent(frame, 0x80, 69, 0); };
    // The note, then pressure and events of another kind, then its note-off, as the 10,000th.
    vst::VstMidiSysexEvent sysex{};  // no dump: nothing for the instrument
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    test::EventBlock huge{on(0)};
    for (int i = 1; i < 9999; ++i) {
        if (i % 2)
            huge.addForeign(reinterpret_cast<vst::VstEvent*>(&sysex));
        else
            huge.add(test::midiEvent(i * (kBlock - 1) / 9999, 0xD0, 0, 0));
    }
    huge.add(off(kBlock - 1));
    struct Case {
        const char* what;
        std::vector<test::EventBlock> batches;
        std::size_t firstSound;  // frame of the block's first sample that is not 0
        bool soundsOn;           // still sounding 20 blocks later
    };
    const Case cases[] = {
        {"10,000 events in one batch, the note-off last", {huge}, 0, false},
        {"a note in the first of two batches", {{on(0)}, {test::midiEvent(0, 0xD0, 0, 0)}}, 0, true},
        {"its note-off in the second", {{on(0)}, {off(300)}}, 0, false},
        {"the second batch's note first", {{on(400)}, {on(100)}}, 100, true},
        {"at one frame, the first batch's first", {{on(0), off(200)}, {on(200)}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = load();
        ASSERT_TRUE(plugin);
        render(*plugin);  // the set is in memory
        std::vector<test::EventBlock> batches = c.batches;
        std::size_t allocations = 0;
        const std::vector<float> first = renderAfter(*plugin, batches, &allocations);
        EXPECT_EQ(allocations, 0u);
        EXPECT_GT(peak(first), 0.05);
        EXPECT_NEAR(static_cast<double>(firstSound(first)), static_cast<double>(c.firstSound), 1.0);
        std::vector<float> later;
        for (int block = 0; block < 20; ++block)
            later = render(*plugin);
        EXPECT_EQ(peak(later) > 0.05, c.soundsOn) << "peak " << peak(later);
    }
}

TEST_F(HostCallsTest, EventsEndWithTheCallThatEndsTheHostsBatch)
{
    // A host keeps its batch until the end of the next process call of any kind, or until it
    // suspends the plug-in; then it may free it or fill it anew. The next block must not read it
    // (here it still holds its note, which must not sound).
    struct Case {
        const char* what;
        void (*end)(host::Plugin&);
    };
    const Case cases[] = {
        {"a suspend and a resume",
         [](host::Plugin& plugin) {
             plugin.suspend();
             plugin.resume();
         }},
        {"an accumulating process call",
         [](host::Plugin& plugin) {
             std::vector<float> left(kBlock), right(kBlock);
             float* outputs[] = {left.data(), right.data()};
             plugin.effect()->process(plugin.effect(), nullptr, outputs, kBlock);
         }},
        {"a double-precision process call",
         [](host::Plugin& plugin) {
             std::vector<double> left(kBlock, 0.7), right(kBlock, 0.7);
             double* outputs[] = {left.data(), right.data()};
             plugin.effect()->processDoubleReplacing(plugin.effect(), nullptr, outputs, kBlock);
             EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0) << "silence";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = load();
        ASSERT_TRUE(plugin);
        render(*plugin);
        test::EventBlock batch({test::midiEvent(0, 0x90, 69, 100)});
        plugin->effect()->dispatcher(plugin->effect(), vst::effProcessEvents, 0, 0, batch.list(), 0.0f);
        c.end(*plugin);
        EXPECT_EQ(peak(render(*plugin)), 0.0);
    }
}

TEST_F(HostCallsTest, TheFreeDroneStopsWithTheTransportWhereverItStands)
{
    // Stopped at a position a float cannot hold (2^24 + 1 and on) as well as at one it can; a
    // transport that moves on from there keeps the drone going.
    struct Case {
        double position;
        bool moving;
    };
    const Case cases[] = {{16777216.0, false}, {16777217.0, false}, {16777217.0, true}, {3e9 + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.position << (c.moving ? ", moving" : ", stopped"));
        auto plugin = load();
        ASSERT_TRUE(plugin);
        plugin->setParameter(param::DroneType, qrv::kOneThird);  // free
        plugin->setParameter(param::Drone, 1.0f);
        plugin->setPlaying(c.moving);
        plugin->setSamplePosition(c.position);
        std::vector<test::EventBlock> note;
        note.emplace_back(std::vector<vst::VstMidiEvent>{test::midiEvent(0, 0x90, 60, 100),
                                                         test::midiEvent(100, 0x80, 60, 0)});
        EXPECT_GT(peak(renderAfter(*plugin, note)), 0.05) << "the note starts the drone";
        std::vector<float> last;
        for (int block = 0; block < 100; ++block) {
            plugin->setSamplePosition(c.position + (c.moving ? kBlock * (block + 1.0) : 0.0));
            last = render(*plugin);
        }
        EXPECT_EQ(peak(last) > 0.01, c.moving) << "peak " << peak(last);
    }
}

TEST_F(HostCallsTest, AMissingOutputLeavesTheOtherSilent)
{
    auto plugin = load();
    ASSERT_TRUE(plugin);
    std::vector<test::EventBlock> note;
    note.emplace_back(std::vector<vst::VstMidiEvent>{test::midiEvent(0, 0x90, 69, 100)});
    ASSERT_GT(peak(renderAfter(*plugin, note)), 0.05);
    vst::AEffect* effect = plugin->effect();
    for (int missing : {0, 1}) {
        std::vector<float> left(kBlock, 0.7f), right(kBlock, 0.7f);
        float* outputs[] = {left.data(), right.data()};
        outputs[missing] = nullptr;
        effect->processReplacing(effect, nullptr, outputs, kBlock);
        EXPECT_EQ(peak(missing == 0 ? right : left), 0.0) << "channel " << missing << " missing";
    }
}

// A host that asks for audio while the instrument is still being made: from inside its answer to
// the plug-in's question for the sample rate, which the engine's build asks.
struct EarlyCaller {
    static inline int calls = 0;
    static inline std::vector<float> left, right;
    static vst::intptr VST_CALLBACK callback(vst::AEffect* effect, vst::int32 opcode, vst::int32, vst::intptr, void*,
                                             float)
    {
        if (opcode == vst::audioMasterVersion)
            return vst::kVstVersion;
        if (opcode != vst::audioMasterGetSampleRate)
            return 0;
        if (effect && effect->processReplacing) {
            ++calls;
            left.assign(64, 0.7f);
            right.assign(64, 0.7f);
            float* outputs[] = {left.data(), right.data()};
            effect->processReplacing(effect, nullptr, outputs, 64);
        }
        return 44100;
    }
};

TEST_F(HostCallsTest, AProcessCallDuringConstructionWritesSilence)
{
    void* library = dlopen(QRV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_TRUE(entry);
    EarlyCaller::calls = 0;
    vst::AEffect* effect = entry(&EarlyCaller::callback);
    ASSERT_TRUE(effect);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
    ASSERT_GE(EarlyCaller::calls, 1);
    EXPECT_EQ(peak(EarlyCaller::left), 0.0);
    EXPECT_EQ(peak(EarlyCaller::right), 0.0);
}

TEST_F(HostCallsTest, AVolumeTypeThatIsNoCodeKeepsTheLevelAndTheStateBringsItBack)
{
    // Two instances hold the same note with VolumeType 0 (gain 1.6); a write of 0.5 to one must not
    // change what it plays. A fresh instance given the state saved then must sound as one set to 0
    // and hand back the same bytes.
    const auto playNote = [&](host::Plugin& plugin) {
        std::vector<test::EventBlock> note;
        note.emplace_back(std::vector<vst::VstMidiEvent>{test::midiEvent(0, 0x90, 69, 100)});
        renderAfter(plugin, note);
        for (int block = 0; block < 20; ++block)
            render(plugin);
    };
    std::unique_ptr<host::Plugin> written = load(), control = load();
    ASSERT_TRUE(written && control);
    for (host::Plugin* plugin : {written.get(), control.get()}) {
        plugin->setParameter(param::VolumeType, 0.0f);
        playNote(*plugin);
    }
    written->setParameter(param::VolumeType, 0.5f);
    const std::vector<float> played = render(*written), reference = render(*control);
    ASSERT_GT(rms(reference), 0.05);
    EXPECT_NEAR(20.0 * std::log10(rms(played) / rms(reference)), 0.0, 1e-3) << "dB";
    EXPECT_EQ(written->getParameter(param::VolumeType), 0.0f) << "the code of the gain in force";

    const std::vector<std::uint8_t> state = written->getChunk(false);
    std::unique_ptr<host::Plugin> restored = load(), fresh = load();
    ASSERT_TRUE(restored && fresh);
    ASSERT_EQ(restored->setChunk(state, false), 1);
    fresh->setParameter(param::VolumeType, 0.0f);
    for (host::Plugin* plugin : {restored.get(), fresh.get()})
        playNote(*plugin);
    EXPECT_NEAR(20.0 * std::log10(rms(render(*restored)) / rms(render(*fresh))), 0.0, 1e-3) << "dB";
    EXPECT_EQ(restored->getChunk(false), state);
}

}  // namespace
