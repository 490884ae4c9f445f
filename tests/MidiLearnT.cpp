// MIDI learn through the plug-in's entry point, learned and forgotten in its window as a user does:
// binding, routing, forgetting, and what survives a restart (controller presets in the settings,
// the default bank file) and a host project (the chunk).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EditorUser.h"
#include "EngineFixture.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "library/QUORsnd.h"
#include "platform/os/Settings.h"
#include "plugin/MidiLearn.h"
#include "host/VstHost.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

class MidiLearnTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    fs::path data;

    void SetUp() override
    {
        data = test::configureDataFolder(settings);
        test::writeSineSet(data / "01-Sine");
    }

    std::unique_ptr<host::Plugin> load()
    {
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        EXPECT_TRUE(plugin) << error;
        plugin->setSampleRate(44100);
        plugin->setBlockSize(64);
        plugin->resume();
        return plugin;
    }
    static void controller(host::Plugin& plugin, int number, int value)
    {
        const host::MidiMessage message{0, {0xB0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value)}, 3};
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        plugin.process({&message, 1}, 64, outputs);
    }
    static void learn(host::Plugin& plugin, int index, int number, int value)
    {
        test::EditorUser(plugin).learnMenu(index, 0);
        controller(plugin, number, value);
    }
    static std::string bankBytes(host::Plugin& plugin)
    {
        const auto chunk = plugin.getChunk(false);
        return std::string(chunk.begin() + 20, chunk.begin() + 20 + sizeof(qrv::BankImage));
    }
};

TEST_F(MidiLearnTest, LearningBindsAndSetsInOneMessage)
{
    auto plugin = load();
    plugin->setProgram(111);
    learn(*plugin, param::Volume, 7, 127);
    EXPECT_EQ(plugin->getParameter(param::Volume), 1.0f);
    controller(*plugin, 7, 0);
    EXPECT_EQ(plugin->getParameter(param::Volume), 0.0f);
    EXPECT_TRUE(plugin->automations().empty()) << "routed values are not reported to the host";

    // Controller 0 cannot be bound.
    const float sympathetic = plugin->getParameter(param::Sympathetic);
    learn(*plugin, param::Sympathetic, 0, 127);
    controller(*plugin, 0, 0);
    EXPECT_EQ(plugin->getParameter(param::Sympathetic), sympathetic);

    // Two parameters on one controller both follow it.
    learn(*plugin, param::FlangerMix, 1, 0);
    learn(*plugin, param::Glide, 1, 0);
    controller(*plugin, 1, 127);
    EXPECT_EQ(plugin->getParameter(param::FlangerMix), 1.0f);
    EXPECT_EQ(plugin->getParameter(param::Glide), 1.0f);
}

TEST_F(MidiLearnTest, ALearnedControllerCountsFromItsFrameInTheBlock)
{
    auto plugin = load();
    plugin->setProgram(111);
    for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
        plugin->setParameter(index, 0.0f);
    learn(*plugin, param::Volume, 7, 127);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    const host::MidiMessage note{0, {0x90, 69, 100}, 3};
    plugin->process({&note, 1}, 64, outputs);
    const host::MidiMessage silence{20, {0xB0, 7, 0}, 3};
    plugin->process({&silence, 1}, 64, outputs);
    EXPECT_NE(left[17], 0.0f);
    EXPECT_EQ(std::vector<float>(left.begin() + 20, left.end()), std::vector<float>(44, 0.0f))
        << "the string is silent from the controller's frame on";
}

TEST_F(MidiLearnTest, ModeParametersTakeThirds)
{
    auto plugin = load();
    learn(*plugin, param::MonoType, 20, 0);
    const struct {
        int value;
        float mode;
    } cases[] = {{0, 0.0f}, {63, 0.0f}, {64, 0.33333334f}, {126, 0.33333334f}, {127, 0.6666667f}};
    for (const auto& c : cases) {
        controller(*plugin, 20, c.value);
        EXPECT_EQ(plugin->getParameter(param::MonoType), c.mode) << c.value;
    }
}

TEST_F(MidiLearnTest, ForgettingRemovesOneBinding)
{
    auto plugin = load();
    plugin->setProgram(111);
    learn(*plugin, param::Volume, 7, 127);
    learn(*plugin, param::PitchEnveOffset, 8, 127);
    {
        test::EditorUser user(*plugin);
        user.learnMenu(param::Volume, 1);  // "Forget CC 7"
        user.learnMenu(param::PitchEnveOffset, 1);
    }
    controller(*plugin, 7, 0);
    controller(*plugin, 8, 0);
    EXPECT_EQ(plugin->getParameter(param::Volume), 1.0f);
    EXPECT_EQ(plugin->getParameter(param::PitchEnveOffset), 1.0f);
}

TEST_F(MidiLearnTest, SettingsRestoreBindingsAndValuesAtStart)
{
    {
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber("MidiCC-Volume          ", 8));       // controller 7
        ASSERT_TRUE(key.setNumber("MidiCC-Glide           ", 1));       // 1: no binding
        ASSERT_TRUE(key.setNumber("MidiCC-Vib FX       ", 31));         // the 13-character name
        ASSERT_TRUE(key.setNumber("VolumeType      ", 20001));          // value 2
        ASSERT_TRUE(key.setNumber("Pitch Deviation ", 50001));          // value 5
        ASSERT_TRUE(key.setNumber("DroneSplitNote  ", 10000));          // trunc(9999 / 10000) = 0
    }
    auto plugin = load();
    EXPECT_EQ(plugin->getParameter(param::VolumeType), 2.0f);
    EXPECT_EQ(plugin->getParameter(param::PitchDeviation), 5.0f);
    EXPECT_EQ(plugin->getParameter(param::DroneSplitNote), 0.0f);
    controller(*plugin, 7, 0);
    controller(*plugin, 30, 127);
    controller(*plugin, 0, 127);
    EXPECT_EQ(plugin->getParameter(param::Volume), 0.0f);
    EXPECT_EQ(plugin->getParameter(param::VibFx), 1.0f);
    EXPECT_EQ(plugin->getParameter(param::Glide), 0.0f);
}

TEST_F(MidiLearnTest, SettingsValuesOutOfRangeAreLeftOut)
{
    {
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber("MidiCC-Volume          ", 1001));        // controller 1000
        ASSERT_TRUE(key.setNumber("MidiCC-Glide           ", 0xFFFFFFFFu)); // controller −2
        ASSERT_TRUE(key.setNumber("MidiCC-Release         ", 129));         // controller 128
        ASSERT_TRUE(key.setNumber("MidiCC-Drone           ", 128));         // controller 127: kept
        ASSERT_TRUE(key.setNumber("MonoType        ", 0x80000000u));        // n − 1 overflows an int
        ASSERT_TRUE(key.setNumber("DroneSplitNote  ", 840001));             // 84
        ASSERT_TRUE(key.setNumber("VolumeType      ", 30001));              // 3
        ASSERT_TRUE(key.setNumber("Pitch Deviation ", 50001));              // 5: kept
    }
    test::MessageRecorder messages;
    auto synth = test::makeSynth();
    const auto& records = synth->bank().parameters;
    EXPECT_EQ(records[param::Volume].learnedController, 0);
    EXPECT_EQ(records[param::Glide].learnedController, 0);
    EXPECT_EQ(records[param::Release].learnedController, 0);
    EXPECT_EQ(records[param::Drone].learnedController, 127);
    EXPECT_EQ(synth->getParameter(param::PitchDeviation), 5.0f);
    EXPECT_EQ(synth->getParameter(param::VolumeType), 1.0f);
    EXPECT_EQ(synth->getParameter(param::DroneSplitNote), 0.0f);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].title, "Warning!");
    EXPECT_NE(messages.messages()[0].text.find("6 values"), std::string::npos) << messages.messages()[0].text;
    // What the settings brought is a state a fresh instance takes back from the host.
    void* bytes = nullptr;
    const auto size = synth->getChunk(&bytes, false);
    std::vector<std::byte> chunk(static_cast<std::byte*>(bytes), static_cast<std::byte*>(bytes) + size);
    auto fresh = test::makeSynth();
    EXPECT_EQ(fresh->setChunk(chunk.data(), size, false), 1);
}

TEST_F(MidiLearnTest, VolumeTypeFromTheSettingsSetsTheOutputGain)
{
    {
        os::SettingsKey key;
        ASSERT_TRUE(key.setNumber("VolumeType      ", 20001));
    }
    auto synth = test::makeSynth();
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);
}

TEST_F(MidiLearnTest, ControllerPresetsSurviveARestart)
{
    {
        auto plugin = load();
        learn(*plugin, param::Volume, 7, 127);
        learn(*plugin, param::FlangerDepth, 74, 0);
        plugin->setParameter(param::MonoType, 2.0f / 3.0f);
        plugin->setParameter(param::DroneSplitNote, 36.0f);
        plugin->setParameter(param::VolumeType, 0.0f);
        plugin->setParameter(param::MicroTuningRoot, 7.0f);
        test::EditorUser(*plugin).chooseOption(qrv::option::SaveControllers);
    }
    auto plugin = load();
    // RETRIGGER comes back as its mode number 2, which the next restored value turns into its third.
    EXPECT_EQ(plugin->getParameter(param::MonoType), 0.6666667f);
    EXPECT_EQ(plugin->getParameter(param::DroneSplitNote), 36.0f);
    EXPECT_EQ(plugin->getParameter(param::VolumeType), 0.0f);
    EXPECT_EQ(plugin->getParameter(param::MicroTuningRoot), 7.0f);
    controller(*plugin, 7, 0);
    controller(*plugin, 74, 127);
    EXPECT_EQ(plugin->getParameter(param::Volume), 0.0f);
    EXPECT_EQ(plugin->getParameter(param::FlangerDepth), 1.0f);
}

TEST_F(MidiLearnTest, DefaultBankSurvivesARestartByteForByte)
{
    std::string saved;
    {
        auto plugin = load();
        learn(*plugin, param::Volume, 7, 64);
        for (int program : {0, 17, 127}) {
            plugin->setProgram(program);
            plugin->setProgramName("Saved " + std::to_string(program));
            plugin->setParameter(param::Release, 0.01f * program);
        }
        test::EditorUser(*plugin).chooseOption(qrv::option::SaveDefaultBank);
        saved = bankBytes(*plugin);
    }
    ASSERT_EQ(test::readFile(data / "Default.bnk"), saved);
    auto plugin = load();
    EXPECT_EQ(bankBytes(*plugin), saved);
    EXPECT_EQ(plugin->programNameIndexed(17), "Saved 17");
    // The bindings travel in the host's chunk as well.
    auto chunk = plugin->getChunk(false);
    auto fresh = load();
    ASSERT_EQ(fresh->setChunk(chunk, false), 1);
    fresh->setProgram(111);
    controller(*fresh, 7, 0);
    EXPECT_EQ(fresh->getParameter(param::Volume), 0.0f);
}

TEST_F(MidiLearnTest, AFailedSaveLeavesThePreviousDefaultBank)
{
    const std::string previous(sizeof(qrv::BankImage), 'p');
    test::writeFile(data / "Default.bnk", previous);
    auto plugin = load();
    test::EditorUser user(*plugin);
    // The disk fills up after the temporary file has been started.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    user.chooseOption(qrv::option::SaveDefaultBank);
    const std::string errors = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(test::readFile(data / "Default.bnk"), previous);
    EXPECT_NE(errors.find("Error!: Can't save the default bank file"), std::string::npos) << errors;
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".Default.bnk"), std::string::npos) << entry.path();
}

TEST_F(MidiLearnTest, SavingWithoutADataFolderSaysSo)
{
    fs::remove(settings.settingsFile());
    test::MessageRecorder messages;
    auto synth = test::makeSynth();
    synth->saveDefaultBank();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].title, "Error!");
    EXPECT_NE(messages.messages()[0].text.find("Brelvox Data folder first"), std::string::npos);
}

TEST_F(MidiLearnTest, LoadingTheFactoryBankAsksFirst)
{
    test::MessageRecorder messages(false);
    auto synth = test::makeSynth();
    synth->setProgram(4);
    char name[] = "Mine";
    synth->setProgramName(name);
    synth->loadFactoryBank();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].kind, os::MessageKind::yesNo);
    EXPECT_EQ(qrv::fieldText(synth->bank().programs[4].name), "Mine");
    messages.answer(true);
    synth->loadFactoryBank();
    EXPECT_NE(qrv::fieldText(synth->bank().programs[4].name), "Mine");
    EXPECT_EQ(synth->getProgram(), 4);
}

// --- MIDI learn on its own: a bank, live values and a writer of the test's own ---

class RecordingWriter final : public qrv::ParameterWriter {
public:
    void writeParameter(int index, float value) override { writes.emplace_back(index, value); }
    std::vector<std::pair<int, float>> writes;
};

TEST(MidiLearnAlone, ArmsRoutesForgetsAndKeepsItsBindingsInTheSettings)
{
    test::IsolatedSettings isolated;
    test::MessageRecorder messages;
    auto bank = std::make_unique<qrv::BankImage>();
    qrv::initialiseBank(*bank);
    test::FixtureParameters live;
    RecordingWriter writer;
    qrv::MidiLearn learn(*bank, live, writer);
    using Writes = std::vector<std::pair<int, float>>;

    // Indices that name no parameter arm nothing.
    for (int index : {-1, qrv::kNumParameters, 1000})
        learn.arm(index);
    EXPECT_EQ(learn.armedParameter(), -1);

    learn.arm(param::MonoType);
    EXPECT_EQ(learn.armedParameter(), param::MonoType);
    learn.controlChange(20, 127);
    EXPECT_EQ(learn.armedParameter(), -1);
    learn.arm(param::Volume);
    EXPECT_TRUE(learn.controlChange(20, 64));
    EXPECT_FALSE(learn.controlChange(21, 127));  // bound to nothing
    EXPECT_EQ(writer.writes, (Writes{{param::MonoType, 2 * qrv::kOneThird},
                                     {param::MonoType, qrv::kOneThird}, {param::Volume, 64.0f / 127.0f}}));
    EXPECT_EQ(bank->parameters[param::Volume].learnedController, 20);

    learn.forget(qrv::kNumParameters);  // no such parameter: nothing
    learn.forget(param::MonoType);
    writer.writes.clear();
    learn.controlChange(20, 0);
    EXPECT_EQ(writer.writes, (Writes{{param::Volume, 0.0f}})) << "the forgotten binding routes no more";

    // Saved, and taken back by another learner on a fresh bank: the binding and the global values.
    live.set(param::DroneSplitNote, 36.0f);
    learn.saveSettings();
    auto fresh = std::make_unique<qrv::BankImage>();
    qrv::initialiseBank(*fresh);
    RecordingWriter restored;
    qrv::MidiLearn(*fresh, live, restored).loadSettings();
    EXPECT_EQ(fresh->parameters[param::Volume].learnedController, 20);
    EXPECT_EQ(fresh->parameters[param::MonoType].learnedController, 0);
    EXPECT_NE(std::find(restored.writes.begin(), restored.writes.end(), std::pair<int, float>{param::DroneSplitNote, 36.0f}),
              restored.writes.end());

    learn.forgetAll();
    for (const auto& record : bank->parameters)
        EXPECT_EQ(record.learnedController, 0);
    EXPECT_TRUE(messages.messages().empty());
}

// --- saving the controller presets: one whole file at a time ---

/// Counts the times a file is replaced while it lives: the temporary files renamed over it, each of
/// a name of its own (".NAME.…"), so that the kernel never folds two of them into one event.
class Rewrites {
public:
    explicit Rewrites(const fs::path& file) : prefix_("." + file.filename().string() + ".")
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_FROM), 0);
    }
    ~Rewrites() { ::close(fd_); }
    Rewrites(const Rewrites&) = delete;
    Rewrites& operator=(const Rewrites&) = delete;

    int count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return count_;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name).starts_with(prefix_))
                    ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string prefix_;
    int fd_ = -1;
    int count_ = 0;
};

class ConcurrentControllerSaves : public MidiLearnTest {
protected:
    /// An instance with its own learned controller and saved values, from which the settings file
    /// can be told apart from another's.
    std::unique_ptr<host::Plugin> instance(int number, float root, float splitNote, float volumeType)
    {
        auto plugin = load();
        learn(*plugin, param::Volume, number, 64);
        plugin->setParameter(param::MicroTuningRoot, root);
        plugin->setParameter(param::DroneSplitNote, splitNote);
        plugin->setParameter(param::VolumeType, volumeType);
        return plugin;
    }
};

TEST_F(ConcurrentControllerSaves, OneSaveIsOneRewriteOfTheWholeFile)
{
    auto plugin = instance(7, 5.0f, 40.0f, 1.0f);
    {
        test::EditorUser user(*plugin);
        Rewrites rewrites(settings.settingsFile());
        user.chooseOption(qrv::option::SaveControllers);
        EXPECT_EQ(rewrites.count(), 1);
    }
    // What it saved comes back in the next instance.
    plugin.reset();
    auto next = load();
    EXPECT_EQ(next->getParameter(param::MicroTuningRoot), 5.0f);
    EXPECT_EQ(next->getParameter(param::DroneSplitNote), 40.0f);
    controller(*next, 7, 0);
    EXPECT_EQ(next->getParameter(param::Volume), 0.0f);
}

TEST_F(ConcurrentControllerSaves, TwoInstancesSavingAtOnceLeaveOneOfTheirWholeFiles)
{
    auto one = instance(7, 5.0f, 40.0f, 1.0f);
    auto two = instance(11, 9.0f, 70.0f, 2.0f);
    // Each instance's window on a thread of its own, as two hosts' would be.
    test::EditorUser userOne(*one), userTwo(*two);
    const auto saved = [&](test::EditorUser& user) {
        user.chooseOption(qrv::option::SaveControllers);
        return test::readFile(settings.settingsFile()).value_or("");
    };
    const std::string first = saved(userOne);
    const std::string second = saved(userTwo);
    ASSERT_NE(first, second);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ready{0};
        const auto save = [&](test::EditorUser& user) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            user.chooseOption(qrv::option::SaveControllers);
        };
        std::thread a(save, std::ref(userOne));
        std::thread b(save, std::ref(userTwo));
        a.join();
        b.join();
        const std::string file = test::readFile(settings.settingsFile()).value_or("");
        ASSERT_TRUE(file == first || file == second) << "round " << round << ", a mix of both:\n" << file;
    }
}

}  // namespace
