// The window's commands on the real instrument: options, learning through the right-click menu,
// MIDI program changes and the instrument's messages in the window.
#include <gtest/gtest.h>

#include <thread>

#include "EditorFixtures.h"
#include "FakeHost.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "editor/CAboutPage.h"
#include "editor/CPathDialogue.h"
#include "editor/CRightMenu.h"
#include "editor/Editor.h"
#include "editor/PanelLayout.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/OptionMenu.h"
#include "platform/os/MessageBox.h"
#include "plugin/Bank.h"
#include "plugin/VstSynth.h"
#include "plugin/join/SynthEditor.h"

namespace {

constexpr int kVolume = qrv::param::Volume;

gui::CPoint centreOf(panel::ViewKind kind, int tag)
{
    const panel::Rect& r = panel::kViews[static_cast<size_t>(panel::findView(kind, tag))].rect;
    return {r.centreX(), r.centreY()};
}

struct SynthWindow {
    test::IsolatedSettings settings;
    std::unique_ptr<qrv::VstSynth> synth;
    editor::Editor* editor = nullptr;
    SynthWindow()
    {
        const auto folder = test::configureDataFolder(settings);
        test::writeSineSet(folder / "01-Sitar", 441.0f);
        synth = test::makeSynth();
        qrv::attachEditor(*synth);
        editor = dynamic_cast<editor::Editor*>(synth->getEditor());
        EXPECT_TRUE(editor && editor->open(nullptr));
    }
    gui::HeadlessWindow& window() { return *editor->headlessWindow(); }
    int learned(int index) { return qrv::loadController(synth->bank().parameters[index].learnedController); }
    /// Opens the options menu and chooses position; then runs every further step in turn.
    void option(int position, std::vector<gui::HeadlessWindow::Step> then = {})
    {
        window().whenModal([position](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(position)); });
        for (auto& step : then)
            window().whenModal(std::move(step));
        window().click(centreOf(panel::ViewKind::menu, panel::tag::OptionsMenu));
        EXPECT_EQ(window().pendingSteps(), 0u);
        editor->idle();
    }
    void controller(int number, int value) { test::renderWith(*synth, 64, {test::midiEvent(0, 0xB0, number, value)}); }
};

/// A step that answers the window's message box.
gui::HeadlessWindow::Step answer(bool yes)
{
    return [=](gui::HeadlessWindow& w) { ASSERT_TRUE(w.answerMessageBox(yes)); };
}

TEST(EditorSynthCommands, RightClickLearnBindsTheNextControllerAndForgetClearsIt)
{
    SynthWindow rig;
    const gui::CPoint volume = centreOf(panel::ViewKind::knob, kVolume);
    rig.window().whenModal([](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(0)); });  // "MidiLearn"
    rig.window().click(volume, gui::kRButton);
    rig.controller(7, 64);
    EXPECT_EQ(rig.learned(kVolume), 7);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 7);

    std::vector<std::string> shown;
    rig.window().whenModal([&](gui::HeadlessWindow& w) {
        auto* menu = dynamic_cast<gui::COptionMenu*>(w.frame().getView(w.frame().getNbViews() - 1));
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < menu->getNbEntries(); ++i)
            shown.push_back(menu->getEntry(i)->title);
        EXPECT_TRUE(w.writePng(edtest::snapshotPath("learn-forget-cc7.png")));
        ASSERT_TRUE(w.chooseMenuItem(1));
    });
    rig.window().click(volume, gui::kRButton);
    EXPECT_EQ(shown, (std::vector<std::string>{"MidiLearn New", "Forget CC 7"}));
    EXPECT_EQ(rig.learned(kVolume), 0);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 0);
}

TEST(EditorSynthCommands, MidiForgetAsksInTheWindowAndKeepsTheBindingsOnNo)
{
    SynthWindow rig;
    rig.synth->learnController(kVolume);
    rig.controller(7, 10);
    rig.editor->idle();
    ASSERT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 7);

    rig.option(4, {[](gui::HeadlessWindow& w) {
                    EXPECT_TRUE(w.writePng(edtest::snapshotPath("midi-forget-question.png")));
                    ASSERT_TRUE(w.answerMessageBox(false));
                }});
    EXPECT_EQ(rig.learned(kVolume), 7);
    rig.option(4, {answer(true)});
    EXPECT_EQ(rig.learned(kVolume), 0);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 0);
}

TEST(EditorSynthCommands, AboutAndSetPathAreTheWindowsOwnAndChangeNoProgram)
{
    SynthWindow rig;
    rig.synth->setProgram(3);
    rig.editor->idle();
    rig.option(2);
    EXPECT_TRUE(rig.editor->getFrame()->containsView(rig.editor->aboutPage()));
    EXPECT_EQ(rig.synth->getProgram(), 3);
    rig.window().click({400, 300});
    EXPECT_FALSE(rig.editor->getFrame()->containsView(rig.editor->aboutPage()));

    rig.option(5);
    ASSERT_EQ(rig.editor->getFrame()->getModalView(), rig.editor->pathDialogue());
    rig.window().click({50, 50});
    EXPECT_EQ(rig.editor->getFrame()->getModalView(), nullptr);
    EXPECT_EQ(rig.synth->getProgram(), 3);
}

TEST(EditorSynthCommands, LoadFactoryBankRenamesBothProgramListsAtOnce)
{
    SynthWindow rig;
    rig.synth->setProgram(2);
    char mine[] = "My own tune";
    rig.synth->setProgramName(mine);
    rig.editor->close();
    ASSERT_TRUE(rig.editor->open(nullptr));
    ASSERT_EQ(rig.editor->programMenu()->valueText(), "003 My own tune");

    rig.option(qrv::option::LoadFactoryBank, {answer(true)});
    char factory[32] = {};
    rig.synth->getProgramName(factory);
    ASSERT_STRNE(factory, mine);
    EXPECT_EQ(rig.editor->programMenu()->valueText(), std::string("003 ") + factory);
    for (int program : {0, 2, 127}) {
        ASSERT_TRUE(rig.synth->getProgramNameIndexed(0, program, factory));
        const std::string title = rig.editor->presetMenu()->getEntry(program)->title;
        EXPECT_EQ(title.substr(4), factory) << title;
        EXPECT_EQ(rig.editor->programMenu()->getEntry(program)->title, title);
    }
}

TEST(EditorSynthCommands, AMidiProgramChangeMovesBothProgramLists)
{
    SynthWindow rig;
    test::renderWith(*rig.synth, 64, {test::midiEvent(0, 0xC0, 30, 0)});
    EXPECT_EQ(rig.synth->getProgram(), 30);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->presetMenu()->getCurrentIndex(), 30);
    EXPECT_EQ(rig.editor->programMenu()->valueText().substr(0, 4), "031 ");
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("midi-program-031.png")));
    // The preset list's choice reaches the instrument.
    rig.option(7, {[](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(11)); }});
    EXPECT_EQ(rig.synth->getProgram(), 11);
    EXPECT_EQ(rig.editor->programMenu()->valueText().substr(0, 4), "012 ");
}

TEST(EditorSynthCommands, EachMessageShowsInTheWindowOfTheInstanceThatRaisedIt)
{
    SynthWindow rig, other;  // two instances, both windows open; the other one opened last
    // A question of a window's command is asked in that window, and its answer acts there.
    rig.synth->setParameter(kVolume, 0.25f);
    other.synth->setParameter(kVolume, 0.25f);
    rig.option(qrv::option::LoadFactoryBank, {answer(true)});
    EXPECT_EQ(rig.window().modalLoopCount(), 2) << "the menu, then the question";
    EXPECT_EQ(other.window().modalLoopCount(), 0);
    EXPECT_NE(rig.synth->getParameter(kVolume), 0.25f) << "the factory bank replaced the programs";
    EXPECT_EQ(other.synth->getParameter(kVolume), 0.25f);

    // A message raised for the instance on another thread (its loading thread) waits for its own
    // window and shows there at the next idle, as a box no call waits for.
    const auto raiseElsewhere = [](qrv::VstSynth& synth, const char* text) {
        std::thread loader([&] {
            const os::MessageScope scope(&synth.messages());
            os::showMessage(text, "Warning!");
        });
        loader.join();
    };
    raiseElsewhere(*rig.synth, "Selected file is missing: MainS01.raw");
    EXPECT_EQ(rig.editor->messageBox(), nullptr);
    rig.editor->idle();
    other.editor->idle();
    ASSERT_NE(rig.editor->messageBox(), nullptr);
    EXPECT_EQ(rig.editor->messageText(), "Selected file is missing: MainS01.raw");
    EXPECT_EQ(other.editor->messageBox(), nullptr);
    EXPECT_EQ(rig.window().modalLoopCount(), 2) << "no loop waits for it";
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("message-from-the-loading-thread.png")));
    ASSERT_TRUE(rig.window().answerMessageBox(true));
    rig.editor->idle();
    EXPECT_EQ(rig.editor->messageBox(), nullptr) << "OK closed it";

    // Raised with the window closed, or left unanswered when it closes: shown once it opens, in order.
    raiseElsewhere(*rig.synth, "First");
    rig.editor->idle();
    ASSERT_EQ(rig.editor->messageText(), "First");
    rig.editor->close();
    raiseElsewhere(*rig.synth, "Second");
    rig.editor->idle();
    ASSERT_TRUE(rig.editor->open(nullptr));
    for (const char* expected : {"First", "Second"}) {
        rig.editor->idle();
        EXPECT_EQ(rig.editor->messageText(), expected);
        ASSERT_TRUE(rig.window().answerMessageBox(true));
    }
    rig.editor->idle();
    EXPECT_EQ(rig.editor->messageBox(), nullptr);
}

}  // namespace
