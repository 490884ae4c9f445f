// The high-quality read: a slowed-down sample leaves no haze of images above it, through the sample
// player and through the plug-in set to it by the settings key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "host/VstHost.h"
#include "library/DataFolder.h"
#include "library/QUORsnd.h"
#include "platform/os/Settings.h"
#include "tools/measure/NoteMeasures.h"
#include "tools/samplefile/SampleFileWriter.h"
#include "engine/Wavetable.h"

namespace {

using engine::Wavetable;

constexpr int kRate = 44100;

/// A looped zone of a rich tone recorded at key 69: 12 harmonics of 441 Hz, the highest at 5.3 kHz.
std::unique_ptr<library::QUORsnd> richZone()
{
    sampletools::Zone zone;
    zone.samples.assign(100 * 40, 0.0f);
    for (std::size_t i = 0; i < zone.samples.size(); ++i)
        for (int h = 1; h <= 12; ++h)
            zone.samples[i] += static_cast<float>(0.2 / h * std::sin(2.0 * 3.14159265358979 * h * static_cast<double>(i) / 100.0));
    zone.loopStart = 100;  // a whole number of periods, the frame before the loop like its last
    zone.loopEnd = static_cast<std::int32_t>(zone.samples.size()) - 1;
    zone.rootKey = 69;
    sampletools::SampleFile file;
    file.zones.push_back(zone);
    auto set = std::make_unique<library::QUORsnd>();
    set->loadFromMemory(sampletools::encodeSampleFile(file), "interpolation");
    return set;
}

std::vector<float> play(const library::QUORsnd& set, int key, Wavetable::Interpolation mode)
{
    Wavetable voice(&set);
    voice.setInterpolation(mode);
    voice.attach();
    voice.trigger(true, key, 100, true);
    std::vector<float> out(40000);
    voice.render(out.data(), static_cast<int>(out.size()));
    return out;
}

TEST(Interpolation, TheHighReadLeavesNoImagesAboveASlowedDownSample)
{
    const auto set = richZone();
    const struct {
        int key;
        double lowHz;  // above the tone's highest harmonic as the key plays it
    } cases[] = {{40, 2000.0}, {28, 1000.0}, {52, 3000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        const auto linear = play(*set, c.key, Wavetable::Interpolation::Linear);
        const auto high = play(*set, c.key, Wavetable::Interpolation::High);
        const double linearImages = measure::bandLevelDb(linear, kRate, 4000, c.lowHz, 20000.0);
        const double highImages = measure::bandLevelDb(high, kRate, 4000, c.lowHz, 20000.0);
        std::printf("key %d: images %.1f dB linear, %.1f dB high\n", c.key, linearImages, highImages);
        EXPECT_GT(linearImages, -60.0) << "the measure sees linear interpolation's images";
        EXPECT_LT(highImages, -70.0);
        // The note itself is the same.
        EXPECT_NEAR(measure::bandLevelDb(high, kRate, 4000, 0.0, c.lowHz),
                    measure::bandLevelDb(linear, kRate, 4000, 0.0, c.lowHz), 0.05);
    }
}

TEST(Interpolation, TheHighReadKeepsAConstantSampleConstantAcrossItsLoop)
{
    sampletools::Zone zone;
    zone.samples.assign(37, 0.25f);
    zone.loopStart = 5;
    zone.loopEnd = 36;
    zone.rootKey = 60;
    sampletools::SampleFile file;
    file.zones.push_back(zone);
    library::QUORsnd set;
    set.loadFromMemory(sampletools::encodeSampleFile(file), "constant");
    for (int key : {30, 60, 61, 90}) {
        Wavetable voice(&set);
        voice.setInterpolation(Wavetable::Interpolation::High);
        voice.attach();
        voice.trigger(true, key, 100, true);
        // Frame 0 has nothing before it; from position 3 on, every read has all eight frames, the
        // loop's own around its ends, many times over.
        while (voice.position() < 3.0)
            voice.render();
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR(voice.render(), 0.25f, 1e-5f) << "key " << key << " frame " << i;
    }
}

#if defined(QRV_DEMO_ROOT)

TEST(Interpolation, TheSettingGivesThePluginTheHighReadForItsLowNotes)
{
    // The sitar's key 40 from its Dry program, half a second in: linear interpolation leaves its
    // images 39 dB below it at 11 to 20 kHz, FluidSynth 89 dB below.
    double images[2] = {};
    for (int high = 0; high < 2; ++high) {
        test::IsolatedSettings settings;
        ASSERT_TRUE(library::writeRegistryText(QRV_DEMO_ROOT, "Brelvox_Data"));
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber(library::kInterpolationSetting, static_cast<std::uint32_t>(high)));
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin) << error;
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(512);
        plugin->setOfflineRendering(true);
        plugin->resume();
        plugin->setProgram(0);
        std::vector<float> left(kRate), right(kRate);
        float* outputs[] = {left.data(), right.data()};
        const host::MidiMessage note[] = {{0, {0x90, 40, 100}, 3}};
        plugin->process(note, kRate, outputs);
        images[high] = measure::bandLevelDb(left, kRate, kRate / 2, 11000.0, 20000.0);
    }
    std::printf("sitar key 40: images %.1f dB linear, %.1f dB high\n", images[0], images[1]);
    EXPECT_GT(images[0], -50.0);
    EXPECT_LT(images[1], -70.0);
}

#endif

}  // namespace
