// The editor joined to the instrument: through the library's entry point as a host opens it, and
// in-process with the plug-in object, its sound sets and its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "AllocationCounter.h"
#include "EditorFixtures.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "editor/Editor.h"
#include "editor/CRightMenu.h"
#include "editor/EditorHook.h"
#include "editor/PanelLayout.h"
#include "platform/gui/OptionMenu.h"
#include "plugin/join/SynthEditor.h"
#include "host/VstHost.h"

namespace {

constexpr int kVolume = qrv::param::Volume;

std::unique_ptr<host::Plugin> loadPlugin()
{
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

void mouse(host::Plugin& plugin, editor::hook::MouseAction action, gui::CPoint at, std::uint32_t buttons = 1)
{
    editor::hook::MouseEvent event{action, at.x, at.y, buttons, 0.0f};
    ASSERT_EQ(plugin.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &event), 1);
}

bool snapshot(host::Plugin& plugin, const std::string& name)
{
    std::string path = edtest::snapshotPath(name);
    return plugin.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kWritePng, path.data()) == 1;
}

gui::CPoint centreOf(panel::ViewKind kind, int tag)
{
    const panel::Rect& r = panel::kViews[static_cast<size_t>(panel::findView(kind, tag))].rect;
    return {r.centreX(), r.centreY()};
}

/// Two sound sets in a private data folder.
struct DataFolder {
    test::IsolatedSettings settings;
    DataFolder()
    {
        const auto folder = test::configureDataFolder(settings);
        test::writeSineSet(folder / "01-Sitar", 441.0f);
        test::writeSineSet(folder / "02-Oud", 330.0f);
    }
};

TEST(EditorPlugin, AHostSeesTheEditorAndItsSizeBeforeOpeningIt)
{
    DataFolder data;
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->effect()->flags & vst::effFlagsHasEditor);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(plugin->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom - rect->top, 524);
    EXPECT_EQ(rect->right - rect->left, 927);
    // A host's own window as parent: drawn headless for now, and no crash.
    long parent = 0;
    EXPECT_EQ(plugin->dispatch(vst::effEditOpen, 0, 0, &parent), 1);
    plugin->dispatch(vst::effEditIdle);
    plugin->dispatch(vst::effEditClose);
    plugin->dispatch(vst::effEditIdle);
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kWritePng,
                               const_cast<char*>("/nonexistent/closed.png")),
              0);
}

TEST(EditorPlugin, AKnobDragReachesTheHostAsOneAutomatedEdit)
{
    DataFolder data;
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(kVolume, 0.5f);
    ASSERT_EQ(plugin->dispatch(vst::effEditOpen), 1);
    plugin->clearHostRecord();
    const gui::CPoint knob = centreOf(panel::ViewKind::knob, kVolume);
    mouse(*plugin, editor::hook::MouseAction::down, knob);
    for (int dy = -5; dy >= -20; dy -= 5)
        mouse(*plugin, editor::hook::MouseAction::move, knob.offset(0, dy));
    mouse(*plugin, editor::hook::MouseAction::up, knob.offset(0, -20));
    EXPECT_EQ(plugin->hostCallCount(vst::audioMasterBeginEdit), 1);
    EXPECT_EQ(plugin->hostCallCount(vst::audioMasterEndEdit), 1);
    const auto automations = plugin->automations();
    ASSERT_EQ(automations.size(), 4u);
    for (const host::Automation& a : automations)
        EXPECT_EQ(a.index, kVolume);
    EXPECT_FLOAT_EQ(automations.back().value, 0.6f);
    EXPECT_FLOAT_EQ(plugin->getParameter(kVolume), 0.6f);
    // In the host's order: the begin, every value, then the end.
    std::string order;
    for (const host::EditReport& report : plugin->editReports())
        order += report.kind == host::EditReport::Kind::begin ? 'b' : report.kind == host::EditReport::Kind::end ? 'e' : 'v';
    EXPECT_EQ(order, "bvvvve");

    // The host's wheel, where the mouse is: one step down.
    mouse(*plugin, editor::hook::MouseAction::move, knob, 0);
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                               nullptr, -1.0f),
              1);
    EXPECT_NEAR(plugin->getParameter(kVolume), 0.5f, 1e-6);
    EXPECT_EQ(plugin->hostCallCount(vst::audioMasterBeginEdit), 1) << "a wheel step is no edit gesture";
    plugin->dispatch(vst::effEditClose);
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                               nullptr, -1.0f),
              0);
}

TEST(EditorPlugin, TheWheelOverAModeButtonStepsTheModesAndTheHostReadsBackTheirThirds)
{
    DataFolder data;
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    constexpr int kMono = qrv::param::MonoType;
    plugin->setParameter(kMono, 0.0f);
    ASSERT_EQ(plugin->dispatch(vst::effEditOpen), 1);
    const gui::CPoint button = centreOf(panel::ViewKind::modeButton, kMono);
    constexpr float kSecond = 1.0f / 3.0f, kThird = 2.0f / 3.0f;
    // Each row: a host write before (none when negative), the wheel's distance, then what the host
    // reads back and whether that turn reached it as an automation.
    const struct {
        float hostWrite, distance, readBack;
        bool automated;
    } steps[] = {
        {-1, 1, kSecond, true},   {-1, 1, kThird, true},   {-1, 1, kThird, false},  // stops at the last
        {-1, 0.5f, kThird, false}, {-1, -1.5f, kSecond, true},                     // parts of notches add up
        {-1, -1, 0, true},        {-1, -1, 0, false},                              // and at the first
        {0.5f, 1, kThird, true},  // between two thirds the host reads the mode's third, trunc(3 v)
        {1.0f, 1, kThird, true},  // a whole 1 is the code of the second mode
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.hostWrite << " then " << step.distance);
        if (step.hostWrite >= 0) {
            plugin->setParameter(kMono, step.hostWrite);
            plugin->dispatch(vst::effEditIdle);
        }
        plugin->clearHostRecord();
        editor::hook::MouseEvent wheel{editor::hook::MouseAction::wheel, button.x, button.y, 0, step.distance};
        ASSERT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &wheel), 1);
        plugin->dispatch(vst::effEditIdle);
        EXPECT_FLOAT_EQ(plugin->getParameter(kMono), step.readBack);
        const auto automations = plugin->automations();
        EXPECT_EQ(automations.size(), step.automated ? 1u : 0u);
        if (!automations.empty()) {
            EXPECT_FLOAT_EQ(automations.back().value, step.readBack);
        }
        EXPECT_EQ(plugin->hostCallCount(vst::audioMasterBeginEdit), 0) << "a wheel step is no edit gesture";
    }
    plugin->dispatch(vst::effEditClose);
}

// The three pictures of the window kept in the build folder, to look at.
TEST(EditorPlugin, SnapshotsOfTheWindow)
{
    {
        DataFolder data;
        auto plugin = loadPlugin();
        ASSERT_TRUE(plugin);
        ASSERT_EQ(plugin->dispatch(vst::effEditOpen), 1);
        EXPECT_TRUE(snapshot(*plugin, "program-1.png"));
        // Contrasting values, set by the host while the window is open.
        const std::pair<int, float> values[] = {
            {0, 0.0f},  {1, 1.0f},  {2, 0.5f},  {3, 0.6666667f}, {4, 1.0f},  {5, 1.0f},  {6, 1.0f},  {7, 1.0f},
            {8, 0.75f}, {9, 0.25f}, {10, 1.0f}, {11, 0.0f},      {12, 1.0f}, {13, 1.0f}, {14, 0.0f}, {15, 1.0f},
            {16, 0.33333334f}, {17, 30},    {18, 0.0f}, {19, 1.0f}, {20, 0.5f}, {21, 1.0f}, {22, 0.9f},
            {23, 0.1f}, {25, 5},    {26, 2},    {27, 6},         {28, 0.0f}, {29, 1.0f}, {31, 1.0f}, {32, 1.0f}};
        for (const auto& [index, value] : values)
            plugin->setParameter(index, value);
        plugin->dispatch(vst::effEditIdle);
        EXPECT_TRUE(snapshot(*plugin, "contrasting-values.png"));
        plugin->dispatch(vst::effEditClose);
    }
    test::IsolatedSettings nothing;
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->dispatch(vst::effEditOpen), 1);
    EXPECT_TRUE(snapshot(*plugin, "no-data-folder.png"));
    for (const char* name : {"program-1.png", "contrasting-values.png", "no-data-folder.png"})
        EXPECT_GT(std::filesystem::file_size(edtest::snapshotPath(name)), 10000u) << name;
}

// --- in-process, with the plug-in object ---

struct SynthWithEditor {
    DataFolder data;
    std::unique_ptr<qrv::VstSynth> synth = test::makeSynth();
    editor::Editor* editor = nullptr;
    SynthWithEditor()
    {
        qrv::attachEditor(*synth);
        editor = dynamic_cast<editor::Editor*>(synth->getEditor());
    }
    void choose(int tag, int position)
    {
        editor->headlessWindow()->whenModal([position](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(position)); });
        editor->headlessWindow()->click(centreOf(panel::ViewKind::menu, tag));
        editor->idle();
    }
};

TEST(EditorPlugin, MenuChoicesSetTheInstrumentsParameters)
{
    SynthWithEditor rig;
    ASSERT_NE(rig.editor, nullptr);
    ASSERT_TRUE(rig.editor->open(nullptr));
    test::FakeHost::current().automated.clear();
    rig.choose(25, 4);  // "Medium"
    EXPECT_EQ(rig.synth->getParameter(qrv::param::PitchDeviation), 4.0f);
    rig.choose(17, 25);
    EXPECT_EQ(rig.synth->getParameter(qrv::param::DroneSplitNote), 25.0f);
    EXPECT_EQ(rig.editor->splitNoteMenu()->valueText(), "C#2");
    EXPECT_EQ(test::FakeHost::current().automated, (std::vector<std::pair<int, float>>{{25, 4.0f}, {17, 25.0f}}));
}

TEST(EditorPlugin, TheSoundSetMenuListsTheFoldersAndLoadsTheChosenSet)
{
    SynthWithEditor rig;
    ASSERT_TRUE(rig.editor->open(nullptr));
    gui::COptionMenu* menu = rig.editor->soundSetMenu();
    ASSERT_EQ(menu->getNbEntries(), 2);
    EXPECT_EQ(menu->getEntry(0)->title, "Sitar");
    EXPECT_EQ(menu->valueText(), "Sitar");
    test::FakeHost::current().automated.clear();
    rig.choose(panel::tag::SoundSetMenu, 1);
    EXPECT_EQ(rig.synth->currentSoundSet(), 1);
    EXPECT_EQ(rig.synth->getParameter(qrv::param::SoundSet), 1.0f);
    EXPECT_EQ(menu->valueText(), "Oud");
    EXPECT_TRUE(test::FakeHost::current().automated.empty()) << "a command is no automation";
}

// A set's file gone: the loading thread's message waits for the instance's window and shows there
// when it opens, while the first block, which waits for that load, renders (silence).
TEST(EditorPlugin, AMessageOfTheLoadingThreadShowsOnceTheWindowOpens)
{
    test::IsolatedSettings settings;
    const auto set = test::configureDataFolder(settings) / "01-Sitar";
    test::writeSineSet(set, 441.0f);
    std::filesystem::remove(set / "Drone.QUORsnd");
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    plugin->setSampleRate(44100);
    plugin->setBlockSize(64);
    plugin->resume();
    float left[64], right[64];
    float* outputs[] = {left, right};
    plugin->process({}, 64, outputs);  // waits for the set, whose load fails

    ASSERT_EQ(plugin->dispatch(vst::effEditOpen), 1);
    editor::hook::MessageText shown{};
    ASSERT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMessageText, &shown), 1);
    EXPECT_NE(std::string(shown.text).find("Selected file is missing"), std::string::npos) << shown.text;
    EXPECT_TRUE(snapshot(*plugin, "message-missing-file.png"));
    // OK closes it: nothing else waits.
    editor::hook::KeyPress enter{0, static_cast<std::int32_t>(gui::VirtualKey::enter), 0};
    ASSERT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kKey, &enter), 1);
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMessageText, &shown), 0);
    plugin->dispatch(vst::effEditClose);
}

// Automation on the audio thread while the user-interface thread idles and redraws: no allocation
// on the audio side, and (under ThreadSanitizer) no race.
TEST(EditorThreads, AutomationOnTheAudioThreadWhileTheWindowRedraws)
{
    SynthWithEditor rig;
    ASSERT_TRUE(rig.editor->open(nullptr));
    std::atomic<bool> done{false};
    std::atomic<std::size_t> allocations{0};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        rig.synth->processReplacing(nullptr, outputs, 64);  // the audio thread makes itself known
        test::EventBlock cc{test::midiEvent(0, 0xB0, 20, 64)};
        test::AllocationScope scope;
        for (int i = 0; i < 3000; ++i) {
            const float v = float(i % 100) / 100.0f;
            rig.synth->setParameter(kVolume, v);
            rig.synth->setParameter(qrv::param::PitchTune, v);
            rig.synth->setParameter(qrv::param::DroneSplitNote, float(i % 84));
            // MIDI learn on the audio thread: armed for Volume, then a controller binds to it.
            rig.synth->learnController(kVolume);
            cc[0] = test::midiEvent(0, 0xB0, 20 + i % 50, 64);
            rig.synth->processEvents(cc.list());
            rig.synth->processReplacing(nullptr, outputs, 64);
        }
        allocations = scope.count();
        done = true;
    });
    int frames = 0;
    while (!done || frames < 3) {
        rig.editor->idle();
        rig.editor->headlessWindow()->render();
        ++frames;
    }
    audio.join();
    EXPECT_EQ(allocations.load(), 0u);
    rig.editor->idle();
    EXPECT_FLOAT_EQ(rig.editor->slot(kVolume).control->getValue(), rig.synth->getParameter(kVolume));
    EXPECT_EQ(rig.editor->splitNoteMenu()->getCurrentIndex(), int(rig.synth->getParameter(qrv::param::DroneSplitNote)));
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 20 + 2999 % 50);
    rig.editor->close();
}

}  // namespace
