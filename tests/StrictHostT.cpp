// The instrument driven the way the strictest plug-in validators drive one, through its entry point:
// every common rate and block size, seeded random notes, bends, pressure, controllers (all notes
// off, learned ones), program changes, every parameter and command set to values inside and outside
// its range (infinities and NaN included), rate and block-size changes with and without a suspend.
// Whatever happens, each output sample is finite, not subnormal and at most +24 dBFS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EventBlock.h"
#include "OneZoneSet.h"
#include "SoundFixtures.h"
#include "dsp/Flush.h"
#include "TestSupport.h"
#include "plugin/Bank.h"
#include "plugin/Parameters.h"
#include "host/VstHost.h"

namespace {

constexpr double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
constexpr int kBlockSizes[] = {0, 1, 17, 64, 512, 4096};
// The output guard holds every sample within ±kLoudestOutput (+24 dBFS); a sample that reaches the
// guard's bound counts as a fault here, since nothing these sets play comes near it.
constexpr float kLoudest = dsp::kLoudestOutput;
// Audio per case, and host actions per case: enough to reach every path, few enough that all the
// cases run in seconds under the sanitizers.
constexpr int kFramesPerCase = 100000;
constexpr int kActionsPerCase = 6000;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    double rate;
    int blockSize;
};

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + std::to_string(info.param.blockSize) +
           "frames";
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (double rate : kRates)
        for (int block : kBlockSizes)
            cases.push_back({rate, block});
    return cases;
}

/// What is wrong with one output sample, or nullptr.
const char* faultOf(float x)
{
    if (!std::isfinite(x))
        return "not finite";
    if (x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min())
        return "subnormal";
    if (std::fabs(x) >= kLoudest)
        return "at +24 dBFS or above";
    return nullptr;
}

/// One seeded run of host actions against one loaded instrument.
class HostileSession {
public:
    HostileSession(host::Plugin& plugin, const Case& c, std::uint32_t seed)
        : plugin_(plugin), random_(seed), blockSize_(c.blockSize)
    {
        plugin_.setSampleRate(c.rate);
        plugin_.setBlockSize(c.blockSize);
        plugin_.resume();
    }

    /// Runs the actions; stops at the first fault and describes it.
    std::string run()
    {
        for (int action = 0; action < kActionsPerCase && frames_ < kFramesPerCase; ++action) {
            const int kind = pick(100);
            if (kind < 60)
                render();
            else if (kind < 85)
                setSomeParameter();
            else if (kind < 92)
                plugin_.setProgram(pick(2) ? pick(128) : pickFrom<int>({-1, 128, 1 << 30}));
            else
                changeRateOrBlockSize();
            if (!fault_.empty())
                return fault_ + " after " + std::to_string(action) + " actions, " + std::to_string(frames_) +
                       " frames";
        }
        return {};
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    template <typename T>
    T pickFrom(std::initializer_list<T> values) { return values.begin()[pick(static_cast<int>(values.size()))]; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(pick(128)); }

    float someValue()
    {
        switch (pick(4)) {
        case 0: return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_);
        case 1: return static_cast<float>(pick(7));  // the whole-number codes
        case 2:
            return pickFrom<float>({0.0f, 1.0f, 0.33333334f, 0.6666667f, 24.0f, 40.0f, 83.0f, 98.0f, 127.0f});
        default:
            return pickFrom<float>({-1.0f, 1.5f, -0.5f, 1e30f, -1e30f, kInf, -kInf, kNaN,
                                    std::numeric_limits<float>::max(), 1e-40f, 999.0f, 1003.0f});
        }
    }

    void setSomeParameter()
    {
        const int kind = pick(10);
        if (kind < 8) {
            plugin_.setParameter(pick(qrv::kNumParameters), someValue());
        } else {
            // Indices beyond the parameters, the editor's command tags among them: none is a
            // parameter, and each changes nothing.
            const int index = pickFrom<int>({qrv::kNumParameters, qrv::command::ScaleMenu, qrv::command::Options,
                                             qrv::command::MidiLearn, qrv::command::SoundSetMenu, 200, -1});
            plugin_.setParameter(index, pick(2) ? someValue() : static_cast<float>(pick(6)));
        }
    }

    void changeRateOrBlockSize()
    {
        const bool suspend = pick(2) != 0;
        if (suspend)
            plugin_.suspend();
        if (pick(3) != 0) {
            const double rate = pick(8) ? pickFrom<double>({8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0,
                                                            96000.0, 192000.0, 384000.0})
                                        : pickFrom<double>({0.0, -44100.0, 1.0, 1e9});
            plugin_.setSampleRate(rate);
        } else {
            blockSize_ = pickFrom<int>({0, 1, 17, 64, 512, 4096});
            plugin_.setBlockSize(blockSize_);
        }
        if (suspend)
            plugin_.resume();
    }

    host::MidiMessage someMessage(int frames)
    {
        host::MidiMessage m;
        m.frame = frames > 0 ? pick(frames) : 0;
        const std::uint8_t channel = static_cast<std::uint8_t>(pick(16));
        switch (pick(12)) {
        case 0: case 1: case 2: case 3: m.bytes[0] = 0x90; m.bytes[1] = byte(); m.bytes[2] = byte(); break;
        case 4: case 5: m.bytes[0] = 0x80; m.bytes[1] = byte(); m.bytes[2] = byte(); break;
        case 6: m.bytes[0] = 0xE0; m.bytes[1] = byte(); m.bytes[2] = byte(); break;
        case 7: m.bytes[0] = pick(2) ? 0xD0 : 0xA0; m.bytes[1] = byte(); m.bytes[2] = byte(); break;
        case 8: case 9:
            m.bytes[0] = 0xB0;
            m.bytes[1] = pickFrom<std::uint8_t>({1, 7, 10, 64, 74, 120, 123, 123});
            m.bytes[2] = byte();
            break;
        case 10: m.bytes[0] = 0xC0; m.bytes[1] = byte(); m.size = 2; break;
        default:
            m.bytes[0] = static_cast<std::uint8_t>(pick(256));
            m.bytes[1] = static_cast<std::uint8_t>(pick(256));
            m.bytes[2] = static_cast<std::uint8_t>(pick(256));
            return m;
        }
        m.bytes[0] = static_cast<std::uint8_t>(m.bytes[0] | channel);
        return m;
    }

    void render()
    {
        const int frames = blockSize_ > 0 ? blockSize_ : (pick(2) ? 0 : 1 + pick(64));
        std::vector<host::MidiMessage> events(static_cast<std::size_t>(pick(7)));
        for (auto& event : events)
            event = someMessage(frames);
        left_.assign(static_cast<std::size_t>(std::max(frames, 1)), 0.0f);
        right_.assign(left_.size(), 0.0f);
        float* outputs[] = {left_.data(), right_.data()};
        if (frames == 0) {
            // A host that hands over events and then asks for no frames at all.
            renderEmptyBlock(events, outputs);
            return;
        }
        plugin_.process(events, frames, outputs);
        frames_ += frames;
        for (int i = 0; i < frames && fault_.empty(); ++i) {
            for (const auto* channel : {&left_, &right_}) {
                if (const char* fault = faultOf((*channel)[static_cast<std::size_t>(i)]))
                    fault_ = std::string(fault) + " (" + std::to_string((*channel)[static_cast<std::size_t>(i)]) + ")";
            }
        }
    }

    void renderEmptyBlock(const std::vector<host::MidiMessage>& messages, float** outputs)
    {
        test::EventBlock block;
        for (const host::MidiMessage& message : messages) {
            const int frame = pick(2) ? 0 : pick(1 << 20);  // due in no block there is
            block.add(test::midiEvent(frame, message.bytes[0], message.bytes[1], message.bytes[2]));
        }
        vst::AEffect* effect = plugin_.effect();
        effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block.list(), 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 0);
    }

    host::Plugin& plugin_;
    std::mt19937 random_;
    int blockSize_;
    int frames_ = 0;
    std::vector<float> left_, right_;
    std::string fault_;
};

class StrictHost : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        settings_ = std::make_unique<test::IsolatedSettings>();
        const auto data = test::configureDataFolder(*settings_);
        test::writeSineSet(data / "01-Sine", 441.0f, 69);
        test::writeSineSet(data / "02-Low", 220.5f, 57);
    }
    static void TearDownTestSuite() { settings_.reset(); }

    static std::unique_ptr<test::IsolatedSettings> settings_;
};

std::unique_ptr<test::IsolatedSettings> StrictHost::settings_;

TEST_P(StrictHost, OutputStaysFiniteNormalAndBelowPlus24dBFS)
{
    const Case& c = GetParam();
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    const std::uint32_t seed = static_cast<std::uint32_t>(c.rate) * 31u + static_cast<std::uint32_t>(c.blockSize);
    HostileSession session(*plugin, c, seed);
    const std::string fault = session.run();
    EXPECT_TRUE(fault.empty()) << fault << " (seed " << seed << ")";
}

INSTANTIATE_TEST_SUITE_P(EveryRateAndBlockSize, StrictHost, testing::ValuesIn(allCases()), caseName);

// Sample files holding NaNs, infinities and huge values among their sound: what is played from
// them stays finite and bounded, at full volume with every voice and effect on.
TEST(StrictHostFiles, DamagedSamplesNeverReachTheOutput)
{
    test::IsolatedSettings settings;
    std::vector<float> samples;
    for (int i = 0; i < 44100; ++i) {
        const float bad[] = {kNaN, kInf, -kInf, 1e30f, -3e38f};
        samples.push_back(i % 97 == 0 ? bad[i / 97 % 5] : 0.5f * std::sin(0.0628f * static_cast<float>(i)));
    }
    std::string error;
    ASSERT_TRUE(test::writeOneFileSet(test::configureDataFolder(settings) / "01-Damaged",
                                      test::oneZoneFile(std::move(samples), 60), error))
        << error;

    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(44100.0);
    plugin->setBlockSize(256);
    plugin->setProgram(0);
    for (int index : {qrv::param::Volume, qrv::param::Drone, qrv::param::Sympathetic, qrv::param::ToneSwitch,
                      qrv::param::FlangerOn, qrv::param::ReverberOn})
        plugin->setParameter(index, 1.0f);
    plugin->setParameter(qrv::param::VolumeType, 0.0f);
    plugin->resume();
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    for (int block = 0; block < 400; ++block) {
        std::vector<host::MidiMessage> events;
        if (block % 20 == 0)
            events.push_back({0, {0x90, static_cast<std::uint8_t>(36 + block / 20 % 40), 127}, 3});
        plugin->process(events, 256, outputs);
        for (float x : left) {
            const char* fault = faultOf(x);
            ASSERT_EQ(fault, nullptr) << fault << " (" << x << ") in block " << block;
        }
    }
}

// A set with a missing file silences the instrument that loaded it, not another one in the same
// process, and only until a set loads cleanly.
TEST(StrictHostFiles, AFailedLoadSilencesOnlyItsInstanceAndOnlyUntilACleanLoad)
{
    test::IsolatedSettings settings;
    const auto data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine", 441.0f, 69);
    test::writeSineSet(data / "02-Broken", 441.0f, 69);
    std::filesystem::remove(data / "02-Broken" / "Drone.QUORsnd");

    std::string error;
    auto first = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(first) << error;
    auto second = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(second) << error;
    const auto loudness = [](host::Plugin& plugin) {
        std::vector<float> left(4096), right(4096);
        float* outputs[] = {left.data(), right.data()};
        const host::MidiMessage on{0, {0x90, 69, 100}, 3};
        const host::MidiMessage off{0, {0x80, 69, 0}, 3};
        plugin.process({&on, 1}, 4096, outputs);
        float peak = 0.0f;
        for (float x : left)
            peak = std::max(peak, std::fabs(x));
        plugin.process({&off, 1}, 4096, outputs);
        return peak;
    };
    // From a thread of its own, as a host's interface does: the load is done when it returns.
    const auto selectSet = [](host::Plugin& plugin, float code) {
        std::thread editor([&] {
            plugin.setParameter(qrv::param::SoundSet, code);
            plugin.setProgram(static_cast<int>(plugin.getProgram()));
        });
        editor.join();
    };
    for (host::Plugin* plugin : {first.get(), second.get()}) {
        plugin->setSampleRate(44100.0);
        plugin->setProgram(0);
    }
    ASSERT_GT(loudness(*first), 0.05f);

    testing::internal::CaptureStderr();
    selectSet(*first, 1.0f);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Selected file is missing: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("02-Broken/Drone.QUORsnd"), std::string::npos) << errors;
    EXPECT_EQ(loudness(*first), 0.0f);
    EXPECT_GT(loudness(*second), 0.05f) << "another instance's failed load silenced this one";

    selectSet(*first, 0.0f);
    EXPECT_GT(loudness(*first), 0.05f) << "a clean load did not bring the sound back";
}

// Full-scale recordings with every level, effect and gain at its top, and notes struck as fast as
// a host can send them, add up far beyond +24 dBFS (about +38 dBFS at 8 kHz): the output stops there.
TEST(StrictHostFiles, FullScaleSetsAtFullLevelsStopAtPlus24dBFS)
{
    test::IsolatedSettings settings;
    std::vector<float> samples;
    for (int i = 0; i < 44100; ++i)
        samples.push_back(i / 50 % 2 ? 1.0f : -1.0f);
    std::string error;
    ASSERT_TRUE(test::writeOneFileSet(test::configureDataFolder(settings) / "01-Square",
                                      test::oneZoneFile(std::move(samples), 60), error))
        << error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(8000.0);
    plugin->setBlockSize(256);
    plugin->setProgram(0);
    for (int index : {qrv::param::Volume, qrv::param::Drone, qrv::param::Sympathetic, qrv::param::Velocity,
                      qrv::param::FlangerOn, qrv::param::FlangerMix, qrv::param::FlangerDepth, qrv::param::ReverberOn,
                      qrv::param::ReverberMix, qrv::param::ReverberSpace})
        plugin->setParameter(index, 1.0f);
    plugin->setParameter(qrv::param::VolumeType, 0.0f);
    plugin->setParameter(qrv::param::MonoType, 0.6666667f);
    plugin->resume();
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    std::mt19937 random(1);
    float peak = 0.0f;
    for (int block = 0; block < 600; ++block) {
        std::vector<host::MidiMessage> events;
        for (int k = 0; k < 3; ++k)
            events.push_back({k, {0x90, static_cast<std::uint8_t>(36 + random() % 60), 127}, 3});
        plugin->process(events, 256, outputs);
        for (const auto* channel : {&left, &right}) {
            for (float x : *channel) {
                ASSERT_TRUE(std::isfinite(x)) << "block " << block;
                peak = std::max(peak, std::fabs(x));
            }
        }
    }
    EXPECT_EQ(peak, kLoudest);  // reached, and not passed
}

}  // namespace

// Some validators sweep indices beyond the 57 parameters a plug-in tells of. None of them is a
// parameter or reaches a command: the user's default bank file and settings file stay as they
// are, the instance's state too, and each such index reads 0.
TEST(StrictHostIndices, IndicesBeyondTheParametersChangeNothing)
{
    test::IsolatedSettings settings;  // a private XDG_CONFIG_HOME and data folder
    const std::filesystem::path data = test::configureDataFolder(settings);
    test::writeSineSet(data / "01-Sine");
    test::writeSineSet(data / "02-Other", 330.0f);
    std::string error;
    std::string userBank;
    {
        // The user's default bank, different from what the instance will hold.
        auto first = host::Plugin::load(QRV_PLUGIN_PATH, error);
        ASSERT_TRUE(first) << error;
        first->setProgramName("The user's own");
        const std::vector<std::uint8_t> chunk = first->getChunk(false);
        userBank.assign(chunk.begin() + 20, chunk.begin() + 20 + sizeof(qrv::BankImage));
    }
    test::writeFile(data / "Default.bnk", userBank);
    const auto userSettings = test::readFile(settings.settingsFile());
    ASSERT_TRUE(userSettings);

    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setSampleRate(44100.0);
    plugin->setBlockSize(64);
    plugin->resume();
    plugin->setProgram(3);
    plugin->setProgramName("Edited in the host");
    plugin->setParameter(qrv::param::VolumeType, 0.0f);
    const std::vector<std::uint8_t> state = plugin->getChunk(false);

    std::vector<int> indices;
    for (int index = qrv::kNumParameters; index <= 255; ++index)
        indices.push_back(index);
    for (int index : {-1, -2, -57, -68, -1000, std::numeric_limits<int>::min()})
        indices.push_back(index);
    const float values[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0.5f, -1.0f, 1e30f, kInf, kNaN};
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    for (int index : indices) {
        for (float value : values)
            plugin->setParameter(index, value);
        EXPECT_EQ(plugin->getParameter(index), 0.0f) << index;
        plugin->process({}, 64, outputs);
    }
    // Compared whole, without printing them.
    EXPECT_TRUE(test::readFile(data / "Default.bnk") == userBank) << "the default bank file is the user's";
    EXPECT_TRUE(test::readFile(settings.settingsFile()) == userSettings) << "the settings file is the user's";
    EXPECT_TRUE(plugin->getChunk(false) == state) << "the instance's state is as it was";
}
