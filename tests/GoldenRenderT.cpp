// A fixed performance through the entry point, every layer sounding, against the checksum of its samples.
//
// The instrument's arithmetic is meant to stay the same sample for sample while its code moves: the
// same bytes in, the same bits out, in every build (SSE arithmetic, no contraction). Three programs
// play two sine sets with main, sympathetic and drone strings, the tone filters with their random
// deviation, pitch deviation, the flanger in both routings, the reverb, a scale, glide, bend,
// aftertouch vibrato, alternating mono, a split drone and a free drone on a running transport; the
// blocks are an odd length so that events fall inside them. A change that means to change the
// sound updates kExpected with the checksum the failure prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "plugin/Bank.h"
#include "plugin/Parameters.h"
#include "tools/host/VstHost.h"

namespace {

namespace param = qrv::param;

constexpr int kRate = 44100;
constexpr int kBlock = 333;
constexpr int kSeconds = 9;
// FNV-1a over the bits of every left and then right sample.
constexpr std::uint64_t kExpected = 0xeef95ba7814dc61dull;

/// The library: two sine sets, a scale, and a bank whose first three programs set every layer;
/// silenced, when not negative, is turned off in all of them.
void writeLibrary(const test::IsolatedSettings& settings, int silenced)
{
    const std::filesystem::path data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-A", 441.0f, 69);
    test::writeSineSet(data / "02-B", 330.0f, 60);
    std::filesystem::create_directories(data / "Scale");
    test::writeFile(data / "Scale" / "90-Bent.txt", "0\n-20\n10\n0\n35\n0\n0\n-15\n0\n50\n0\n5\n");
    qrv::BankImage bank;
    qrv::initialiseBank(bank);
    struct Setting {
        int index;
        float value;
    };
    const std::vector<Setting> common = {
        {param::Drone, 0.5f},        {param::Sympathetic, 0.6f}, {param::FlangerOn, 1.0f},
        {param::FlangerMix, 0.4f},   {param::FlangerDepth, 0.5f}, {param::ReverberOn, 1.0f},
        {param::ReverberMix, 0.3f},  {param::ReverberSpace, 0.7f}, {param::ToneSwitch, 1.0f},
        {param::ToneFreq, 0.3f},     {param::ToneBand, 0.4f},     {param::ToneDeviation, 5.0f},
        {param::PitchDeviation, 4.0f}, {param::Release, 0.3f},    {param::PitchEnveOffset, 0.8f},
        {param::PitchEnvTime, 0.4f}, {param::PitchEnvVelocity, 0.6f},
    };
    const std::vector<Setting> perProgram[3] = {
        // Legato, drone in sync, vibrato from aftertouch.
        {{param::MonoType, 0.0f}, {param::DroneType, 0.0f}, {param::VibFx, 1.0f}, {param::Glide, 0.3f}},
        // Alternating, a split drone below key 60, the scale from D, the other set, the flanger combined.
        {{param::MonoType, qrv::kOneThird}, {param::DroneType, 2 * qrv::kOneThird}, {param::DroneSplitNote, 36.0f},
         {param::SoundSet, 1.0f}, {param::MicroTuningRoot, 2.0f}, {param::CombiFx, 1.0f},
         {param::PitchTune, 0.6f}, {param::FineTune, 0.7f}},
        // Retrigger, a free drone retuned, wide bend.
        {{param::MonoType, 2 * qrv::kOneThird}, {param::DroneType, qrv::kOneThird}, {param::DroneTone, 0.8f},
         {param::DroneFine, 0.3f}, {param::PitchBend, 1.0f}},
    };
    for (int program = 0; program < 3; ++program) {
        auto& values = bank.programs[program].values;
        for (const Setting& s : common)
            values[s.index] = s.value;
        for (const Setting& s : perProgram[program])
            values[s.index] = s.value;
        if (silenced >= 0)
            values[silenced] = 0.0f;
    }
    qrv::setFieldText(bank.programs[1].scaleName, "90-Bent");
    test::writeFile(data / "Default.bnk", std::string(reinterpret_cast<const char*>(&bank), sizeof bank));
}

host::MidiMessage midi(int frame, int status, int data1, int data2 = 0)
{
    return {frame,
            {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)},
            (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3};
}

/// Three seconds per program: a phrase with overlapping notes, a chord, bend and pressure.
std::vector<host::MidiMessage> performance()
{
    std::vector<host::MidiMessage> events;
    for (int program = 0; program < 3; ++program) {
        const int t = program * 3 * kRate;
        events.push_back(midi(t + 10, 0xC0, program));
        const int keys[] = {57, 60, 64, 62, 69, 67, 72, 48};
        for (int i = 0; i < 8; ++i) {
            const int on = t + 100 + i * 4000;
            events.push_back(midi(on, 0x90, keys[i], 40 + 11 * i));
            events.push_back(midi(on + 6000, 0x80, keys[i], 64));  // overlaps the next note
        }
        events.push_back(midi(t + 20000, 0xD0, 90));
        events.push_back(midi(t + 30000, 0xE0, 0, 100));
        events.push_back(midi(t + 38000, 0xE0, 0, 64));
        events.push_back(midi(t + 40000, 0xD0, 0));
        for (int key : {50, 53, 57, 61})
            events.push_back(midi(t + 50000, 0x90, key, 100));
        for (int key : {50, 53, 57, 61})
            events.push_back(midi(t + 50000 + kRate, 0x80, key, 0));
    }
    return events;
}

std::uint64_t fnv1a(std::uint64_t hash, const std::vector<float>& samples)
{
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

struct Render {
    std::uint64_t hash = 0;
    double energy = 0.0;
    float peak = 0.0f;
    bool finite = true;
};

/// The performance rendered offline in blocks of kBlock on a running transport.
Render renderPerformance(int silenced)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    writeLibrary(settings, silenced);
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin)
        return {};
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->setOfflineRendering(true);
    plugin->setTimeInfoAvailable(true);
    plugin->setPlaying(true);
    plugin->resume();

    const std::vector<host::MidiMessage> all = performance();
    const int frames = kSeconds * kRate;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    std::vector<host::MidiMessage> due;
    for (int at = 0; at < frames; at += kBlock) {
        const int n = std::min(kBlock, frames - at);
        due.clear();
        for (const host::MidiMessage& m : all)
            if (m.frame >= at && m.frame < at + n) {
                due.push_back(m);
                due.back().frame -= at;
            }
        float* outputs[2] = {left.data() + at, right.data() + at};
        plugin->process(due, n, outputs);
    }

    Render render;
    for (const auto* channel : {&left, &right})
        for (float s : *channel) {
            render.finite = render.finite && std::isfinite(s);
            render.energy += static_cast<double>(s) * s;
            render.peak = std::max(render.peak, std::fabs(s));
        }
    render.hash = fnv1a(fnv1a(0xCBF29CE484222325ull, left), right);
    EXPECT_TRUE(messages.messages().empty());
    return render;
}

TEST(GoldenRender, EveryLayerSoundsAsItAlwaysHas)
{
    const Render render = renderPerformance(-1);
    EXPECT_TRUE(render.finite);
    EXPECT_GT(render.energy, 1.0) << "the performance sounds";
    EXPECT_LT(render.peak, 15.8f) << "below +24 dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(render.hash));
    EXPECT_EQ(render.hash, kExpected) << "checksum " << text << ", energy " << render.energy << ", peak "
                                      << render.peak;
}

TEST(GoldenRender, EachLayerTakesPartInIt)
{
    const std::uint64_t whole = renderPerformance(-1).hash;
    for (int layer : {param::Drone, param::Sympathetic, param::ToneSwitch, param::FlangerOn, param::ReverberOn,
                      param::ToneDeviation, param::PitchDeviation, param::PitchEnvTime, param::Glide})
        EXPECT_NE(renderPerformance(layer).hash, whole) << "parameter " << layer << " changes nothing";
}

}  // namespace
