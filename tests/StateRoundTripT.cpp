// The host's state through the plug-in's entry point, as a DAW saves and reopens a project:
// getChunk, a fresh instance, setChunk, getChunk gives the same bytes and the same sound, for every
// program and for seeded random edits with any value a host can send; and whatever damaged chunk or
// default bank file comes is refused with the state as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "EditorUser.h"
#include "SoundFixtures.h"
#include "plugin/HostChunk.h"
#include "host/VstHost.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBlock = 256;

class StateRoundTrip : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    fs::path data;

    void SetUp() override
    {
        data = test::configureDataFolder(settings);
        test::writeSineSet(data / "01-Sine", 441.0f, 69);
        test::writeSineSet(data / "02-Low", 220.5f, 57);
        fs::create_directories(data / "Scale");
        test::writeFile(data / "Scale" / "Wide.txt", "0\n40\n-30\n25\n");
    }

    static std::unique_ptr<host::Plugin> load()
    {
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        EXPECT_TRUE(plugin) << error;
        plugin->setSampleRate(44100);
        plugin->setBlockSize(kBlock);
        plugin->resume();
        return plugin;
    }

    /// A phrase of notes, a bend and pressure: what the two instances must play alike.
    static std::vector<float> play(host::Plugin& plugin)
    {
        const host::MidiMessage events[] = {
            {0, {0x90, 60, 100}, 3}, {40, {0x90, 64, 70}, 3}, {90, {0xE0, 0, 90}, 3},
            {120, {0xD0, 50, 0}, 3}, {160, {0x80, 64, 0}, 3}, {200, {0x90, 40, 127}, 3},
        };
        std::vector<float> out;
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[] = {left.data(), right.data()};
        for (int block = 0; block < 24; ++block) {
            plugin.process(block == 0 ? std::span(events) : std::span<const host::MidiMessage>{}, kBlock, outputs);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    }

    /// The chunk of `from` restored in a fresh instance gives the same chunk back, and both play
    /// the same samples. `from` re-applies its program first, as a reopened project does, so that a
    /// sound set its program names but has not loaded yet plays in both.
    void expectRoundTrip(host::Plugin& from, const std::string& what, bool compareSound = true)
    {
        SCOPED_TRACE(what);
        const Bytes bank = from.getChunk(false);
        const Bytes program = from.getChunk(true);
        auto fresh = load();
        ASSERT_EQ(fresh->setChunk(bank, false), 1);
        EXPECT_EQ(fresh->getChunk(false), bank);
        EXPECT_EQ(fresh->getChunk(true), program);
        auto other = load();
        ASSERT_EQ(other->setChunk(program, true), 1);
        EXPECT_EQ(other->getChunk(true), program);

        from.setProgram(static_cast<int>(from.getProgram()));
        EXPECT_EQ(from.getChunk(false), bank) << "applying the program again changed the state";
        if (!compareSound)
            return;
        const auto expected = play(from);
        const auto restored = play(*fresh);
        ASSERT_EQ(restored.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            differing += std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(restored[i]);
        EXPECT_EQ(differing, 0u) << "samples that differ";
    }
};

TEST_F(StateRoundTrip, EveryProgram)
{
    for (int program = 0; program < qrv::kNumPrograms; ++program) {
        auto plugin = load();
        plugin->setProgram(program);
        expectRoundTrip(*plugin, "program " + std::to_string(program));
    }
}

TEST_F(StateRoundTrip, ModesReopenAsTheModesThatPlayed)
{
    // A host may have stored a mode parameter as any value; the project reopens in the mode it played.
    const struct {
        float value;
        int mode;  // LEGATO/SYNC 0, ALTERNE/FREE 1, RETRIGGER/TO SPLIT 2
    } cases[] = {{0.7f, 2}, {0.9999f, 2}, {1.0f, 1}, {2.0f, 2}, {0.5f, 1}, {0.2f, 0}, {3.0f, 2}};
    for (int index : {param::MonoType, param::DroneType}) {
        for (const auto& c : cases) {
            auto plugin = load();
            plugin->setProgram(3);
            plugin->setParameter(index, c.value);
            const float played = plugin->getParameter(index);
            EXPECT_EQ(static_cast<int>(3.0f * played), c.mode) << index << " " << c.value;
            auto fresh = load();
            ASSERT_EQ(fresh->setChunk(plugin->getChunk(false), false), 1);
            EXPECT_EQ(fresh->getParameter(index), played) << index << " " << c.value;
            EXPECT_EQ(fresh->getChunk(false), plugin->getChunk(false)) << index << " " << c.value;
        }
    }
}

// Any value a host can send: normalised ones, whole numbers, thirds and whole-number mode codes,
// values far outside every range, negative zero, denormals, values that are no number, any bits.
float hostValue(std::minstd_rand& random)
{
    const float special[] = {0.0f, -0.0f, 1.0f, 2.0f, 3.0f, 0.7f, 0.6666667f, 0.33333334f, 0.9999f, 1e30f,
                             -1e30f, -1.0f, 83.0f, 98.0f, 1e-40f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    switch (random() % 4) {
    case 0:
        return static_cast<float>(random() % 10001) / 10000.0f;
    case 1:
        return static_cast<float>(static_cast<int>(random() % 140) - 5);
    case 2:
        return special[random() % std::size(special)];
    default:
        return std::bit_cast<float>(static_cast<std::uint32_t>(random()) << 1 ^ static_cast<std::uint32_t>(random()));
    }
}

TEST_F(StateRoundTrip, SeededRandomEdits)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::minstd_rand random(seed);
        auto plugin = load();
        // Learning plays controller messages, and what an instance has played (a reverb tail, a
        // running drone) rightly sounds on: the sound is compared only where nothing was played.
        const bool learning = seed > 16;
        // Learning is the window's: the right-click menu of a parameter's control.
        std::optional<test::EditorUser> user;
        std::vector<int> learnable;
        if (learning) {
            user.emplace(*plugin);
            for (int index = 0; index < qrv::kNumParameters; ++index)
                if (test::EditorUser::controlRow(index) >= 0)
                    learnable.push_back(index);
        }
        for (int edit = 0; edit < 300; ++edit) {
            const int kind = static_cast<int>(random() % 16);
            switch (!learning && kind == 2 ? 3 : kind) {
            case 0:
                plugin->setProgram(static_cast<int>(random() % qrv::kNumPrograms));
                break;
            case 1:
                plugin->setProgramName("Edit " + std::to_string(random() % 1000));
                break;
            case 2: {
                // MIDI learn from a controller message.
                user->learnMenu(learnable[random() % learnable.size()], 0);
                const host::MidiMessage cc{0, {0xB0, static_cast<std::uint8_t>(random() % 128),
                                               static_cast<std::uint8_t>(random() % 128)}, 3};
                std::vector<float> left(kBlock), right(kBlock);
                float* outputs[] = {left.data(), right.data()};
                plugin->process({&cc, 1}, kBlock, outputs);
                break;
            }
            default:
                plugin->setParameter(static_cast<int>(random() % qrv::kNumParameters), hostValue(random));
            }
        }
        // A program whose set is not in the data folder plays whichever set was loaded before, by
        // design; the sound is compared on one of the two sets there.
        const float set = plugin->getParameter(param::SoundSet);
        if (set != 0.0f && set != 1.0f)
            plugin->setParameter(param::SoundSet, static_cast<float>(seed % 2));
        expectRoundTrip(*plugin, "seed " + std::to_string(seed), !learning);
    }
}

/// Rewrites a chunk's checksum after its payload was changed, so that only the contents are wrong.
Bytes resealed(Bytes bytes)
{
    const std::uint32_t crc = qrv::chunk::crc32(std::as_bytes(std::span(bytes).subspan(qrv::chunk::kHeaderSize)));
    for (int i = 0; i < 4; ++i)
        bytes[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    return bytes;
}

TEST_F(StateRoundTrip, DamagedChunksAndDefaultBanksChangeNothing)
{
    auto plugin = load();
    plugin->setProgram(7);
    plugin->setParameter(param::Volume, 0.25f);
    plugin->setParameter(param::VolumeType, 2.0f);
    plugin->setProgramName("Mine");
    const Bytes bank = plugin->getChunk(false);
    const Bytes program = plugin->getChunk(true);
    const std::size_t image = qrv::chunk::kHeaderSize;
    const std::size_t programs = image + offsetof(qrv::BankImage, programs);
    const auto withByte = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return resealed(bytes);
    };
    const auto withFloat = [](Bytes bytes, std::size_t at, float value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return resealed(bytes);
    };
    const auto record = [&](int index, std::size_t field) { return image + 36 * static_cast<std::size_t>(index) + field; };
    const struct {
        const char* what;
        Bytes bytes;
        bool isPreset;
        bool damagesAFile = true;  // the same bytes as a default bank file are damaged too
    } cases[] = {
        {"cut short", Bytes(bank.begin(), bank.begin() + 1000), false},
        {"a payload byte flipped", [&] { Bytes b = bank; b[30000] ^= 4; return b; }(), false, false},
        {"a program value no number", withFloat(bank, programs + 64, std::numeric_limits<float>::quiet_NaN()), false},
        {"a global value infinite", withFloat(bank, record(param::VolumeType, 4), std::numeric_limits<float>::infinity()), false},
        {"controller 300", withByte(withByte(bank, record(param::Glide, 8), 0x2C), record(param::Glide, 9), 1), false},
        {"controller -5", withFloat(bank, record(param::Release, 8), std::bit_cast<float>(-5)), false},
        {"a flag that lets unclamped values through", withByte(bank, record(param::Volume, 1), 1), false},
        {"a global parameter made a program's", withByte(bank, record(param::VolumeType, 0), 1), false},
        {"another parameter name", withByte(bank, record(param::Drone, 12), 'X'), false},
        {"a scale name without its end",
         [&] { Bytes b = program; std::memset(b.data() + image + 24, 's', 40); return resealed(b); }(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plugin->setChunk(c.bytes, c.isPreset), 0) << c.what;
        EXPECT_EQ(plugin->getChunk(false), bank) << c.what;
    }

    // The same damage in a default bank file (which has no checksum: a flipped byte is a value
    // there): the instance starts as one without a file does.
    const Bytes untouched = load()->getChunk(false);
    for (const auto& c : cases) {
        if (c.isPreset || !c.damagesAFile || c.bytes.size() != bank.size())
            continue;
        test::writeFile(data / "Default.bnk",
                        std::string(c.bytes.begin() + image, c.bytes.begin() + image + sizeof(qrv::BankImage)));
        EXPECT_EQ(load()->getChunk(false), untouched) << c.what;
    }
}

}  // namespace
