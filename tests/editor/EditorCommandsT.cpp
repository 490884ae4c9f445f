// The window's whole-instrument commands: the options menu and its preset list, the program menu,
// the right-click learn menu, the about page and the data path dialogue.
#include <gtest/gtest.h>

#include <thread>

#include "EditorFixtures.h"
#include "TestSupport.h"
#include "editor/CAboutPage.h"
#include "editor/CPathDialogue.h"
#include "editor/CRightMenu.h"
#include "editor/PanelLayout.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"

namespace {

using edtest::EditorRig;

constexpr int kVolume = qrv::param::Volume;

std::vector<std::string> titles(const gui::COptionMenu& menu)
{
    std::vector<std::string> out;
    for (int i = 0; i < menu.getNbEntries(); ++i)
        out.push_back(menu.getEntry(i)->title);
    return out;
}

gui::CPoint centre(const gui::CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

gui::CPoint optionsButton(EditorRig& rig) { return rig.centreOf(panel::findView(panel::ViewKind::menu, panel::tag::OptionsMenu)); }

/// Opens the options menu and chooses position; with a submenu position, then sub in it.
void chooseOption(EditorRig& rig, int position, int sub = -1)
{
    rig.window().whenModal([=](gui::HeadlessWindow& w) {
        ASSERT_TRUE(w.chooseMenuItem(position));
        if (sub >= 0) {
            ASSERT_TRUE(w.chooseMenuItem(sub));
        }
    });
    rig.window().click(optionsButton(rig));
    ASSERT_EQ(rig.window().pendingSteps(), 0u);
    rig.render();
}

/// The learn menu's titles as a right click over the view of row shows them, and a choice in it
/// (-1: dismissed).
std::vector<std::string> rightClick(EditorRig& rig, int row, int choice, gui::ButtonState extra = 0)
{
    std::vector<std::string> shown;
    rig.window().whenModal([&](gui::HeadlessWindow& w) {
        gui::CFrame& frame = w.frame();
        auto* menu = dynamic_cast<gui::COptionMenu*>(frame.getView(frame.getNbViews() - 1));
        ASSERT_NE(menu, nullptr);
        shown = titles(*menu);
        if (choice >= 0) {
            ASSERT_TRUE(w.chooseMenuItem(choice));
        } else {
            w.key(gui::VirtualKey::escape);
        }
    });
    rig.window().click(rig.centreOf(row), gui::kRButton | extra);
    EXPECT_EQ(rig.window().pendingSteps(), 0u);
    rig.render();
    return shown;
}

TEST(EditorCommands, OptionsMenuHoldsSixCommandsASeparatorAndThePresets)
{
    EditorRig rig;
    rig.instrument->programNames = {"Init", "Init", "Init", "Init", "Test", "ABCDEFGHIJKLMNOPQRSTUVWX-cut"};
    rig.instrument->program = 4;
    rig.open();
    gui::COptionMenu* options = rig.editor->optionsMenu();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(titles(*options),
              (std::vector<std::string>{"Save default bank", "Load factory bank", "About", "Save controller presets",
                                        "MidiForget", "Set Brelvox Data Library Path", "-", "Presets"}));
    EXPECT_EQ(options->getTag(), 68);
    gui::COptionMenu* presets = options->getSubMenu(7);
    ASSERT_EQ(presets, rig.editor->presetMenu());
    EXPECT_EQ(presets->getTag(), 63);
    ASSERT_EQ(presets->getNbEntries(), 128);
    EXPECT_EQ(presets->getEntry(0)->title, "001 Init");
    EXPECT_EQ(presets->getEntry(4)->title, "005 Test");
    EXPECT_EQ(presets->getEntry(5)->title, "006 ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(presets->getEntry(127)->title, "128 Init");
    EXPECT_EQ(presets->getNbItemsPerColumn(), 32);
    EXPECT_EQ(presets->getCurrentIndex(), 4);

    gui::COptionMenu* program = rig.editor->programMenu();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(titles(*program), titles(*presets));
    EXPECT_EQ(program->getNbItemsPerColumn(), 32);
    EXPECT_EQ(program->getViewSize(), (gui::CRect{36, 29, 204, 45}));
    EXPECT_EQ(program->valueText(), "005 Test");
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("program-menu.png")));
}

TEST(EditorCommands, EachOptionReachesTheInstrumentAsItsCommand)
{
    const std::pair<int, const char*> kCommands[] = {{qrv::option::SaveDefaultBank, "save default bank"},
                                                     {qrv::option::LoadFactoryBank, "load factory bank"},
                                                     {qrv::option::SaveControllers, "save controllers"},
                                                     {qrv::option::ForgetControllers, "forget controllers"}};
    for (const auto& [position, command] : kCommands) {
        SCOPED_TRACE(position);
        EditorRig rig;
        rig.open();
        chooseOption(rig, position);
        EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{command}));
        EXPECT_FALSE(rig.editor->getFrame()->containsView(rig.editor->aboutPage()));
        EXPECT_EQ(rig.editor->getFrame()->getModalView(), nullptr);
    }
}

TEST(EditorCommands, AboutCoversTheWindowUntilALeftClickAndChangesNoProgram)
{
    EditorRig rig;
    rig.open();
    chooseOption(rig, qrv::option::About);
    EXPECT_TRUE(rig.instrument->log.empty()) << "the about page is the editor's own";
    editor::CAboutPage* page = rig.editor->aboutPage();
    ASSERT_TRUE(rig.editor->getFrame()->containsView(page));
    EXPECT_EQ(page->getViewSize(), (gui::CRect{0, 0, 927, 524}));
    EXPECT_EQ(page->getVersionText(), "2.0.0Win VST");
    // The version stands in white in its box.
    const gui::PixelBuffer& pixels = rig.render();
    int white = 0;
    for (int y = 384; y < 400; ++y)
        for (int x = 669; x < 780; ++x) {
            const gui::CColor p = pixels.pixel(x, y);
            white += p.red > 200 && p.green > 200 && p.blue > 200;
        }
    EXPECT_GT(white, 20);
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("about-page.png")));

    // The right button does not take it away; the left one does, and the knobs work at once.
    const gui::CPoint volume = rig.centreOf(panel::findView(panel::ViewKind::knob, kVolume));
    rig.window().click(volume, gui::kRButton);
    EXPECT_TRUE(rig.editor->getFrame()->containsView(page));
    rig.window().click(volume);
    EXPECT_FALSE(rig.editor->getFrame()->containsView(page));
    rig.instrument->log.clear();
    rig.window().drag(volume, {volume.x, volume.y + 40});
    ASSERT_FALSE(rig.instrument->log.empty());
    EXPECT_EQ(rig.instrument->log.front(), "begin 13");
    // Shown again from the same window.
    chooseOption(rig, 2);
    EXPECT_TRUE(rig.editor->getFrame()->containsView(page));
}

TEST(EditorCommands, PresetSubmenuChoosesTheProgramAndTheProgramMenuFollows)
{
    EditorRig rig;
    rig.open();
    chooseOption(rig, 7, 11);
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"program 11"}));
    EXPECT_EQ(rig.instrument->program, 11);
    EXPECT_EQ(rig.editor->presetMenu()->getCurrentIndex(), 11);
    EXPECT_EQ(rig.editor->programMenu()->valueText(), "012 Init");
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("program-012.png")));

    // And the other way: the program menu at the top sets the preset list.
    rig.instrument->log.clear();
    rig.window().whenModal([](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(40)); });
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::menu, panel::tag::ProgramMenu)));
    rig.render();
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"program 40"}));
    EXPECT_EQ(rig.editor->presetMenu()->getCurrentIndex(), 40);
    EXPECT_EQ(rig.editor->programMenu()->valueText(), "041 Init");
}

TEST(EditorCommands, ProgramChangesFromAnyThreadMoveBothListsAtIdle)
{
    EditorRig rig;
    rig.open();
    // As a MIDI program change does on the audio thread: a mark only.
    std::thread audio([&] {
        rig.instrument->program = 30;
        rig.editor->refreshProgramMenus();
    });
    audio.join();
    EXPECT_EQ(rig.editor->programMenu()->valueText(), "001 Init") << "views change only at idle";
    rig.render();
    EXPECT_EQ(rig.editor->presetMenu()->getCurrentIndex(), 30);
    EXPECT_EQ(rig.editor->programMenu()->valueText(), "031 Init");
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("program-031.png")));
    // Closed, nothing is touched; reopened, the lists start at the current program.
    rig.editor->close();
    rig.instrument->program = 5;
    rig.editor->refreshProgramMenus();
    rig.editor->idle();
    rig.open();
    EXPECT_EQ(rig.editor->programMenu()->valueText(), "006 Init");
}

TEST(EditorCommands, RightClickMenuArmsLearnAndForgetsTheMarkedController)
{
    EditorRig rig;
    rig.open();
    const int volume = panel::findView(panel::ViewKind::knob, kVolume);
    EXPECT_EQ(rightClick(rig, volume, 0), (std::vector<std::string>{"MidiLearn"}));
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"learn 13"}));
    // The menu is gone with the click; a dismissed one sends nothing, Shift changes nothing.
    const size_t views = rig.editor->getFrame()->getNbViews();
    rig.instrument->log.clear();
    EXPECT_EQ(rightClick(rig, volume, -1, gui::kShift), (std::vector<std::string>{"MidiLearn"}));
    EXPECT_TRUE(rig.instrument->log.empty());
    EXPECT_EQ(rig.editor->getFrame()->getNbViews(), views);

    rig.instrument->controllers[kVolume] = 7;  // what the instrument learned
    rig.render();
    EXPECT_EQ(rightClick(rig, volume, 1), (std::vector<std::string>{"MidiLearn New", "Forget CC 7"}));
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"forget 13"}));
    rig.instrument->log.clear();
    EXPECT_EQ(rightClick(rig, volume, 0), (std::vector<std::string>{"MidiLearn New", "Forget CC 7"}));
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"learn 13"}));

    // The mode button's overlay learns for MonoType and leaves the mode alone.
    rig.instrument->log.clear();
    rightClick(rig, panel::findView(panel::ViewKind::modeButton, qrv::param::MonoType), 0);
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"learn 3"}));
}

TEST(EditorCommands, RightClickMenuSnapshot)
{
    EditorRig rig;
    rig.instrument->controllers[kVolume] = 7;
    rig.open();
    rig.window().whenModal([](gui::HeadlessWindow& w) {
        EXPECT_TRUE(w.writePng(edtest::snapshotPath("learn-menu.png")));
        w.key(gui::VirtualKey::escape);
    });
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::knob, kVolume)), gui::kRButton);
}

// --- the data path dialogue ---

struct PathRig : EditorRig {
    editor::CPathDialogue& dialogue() { return *editor->pathDialogue(); }
    bool shown() { return editor->getFrame()->getModalView() == editor->pathDialogue(); }
    void edit(const std::string& text)
    {
        window().click(centre(dialogue().getFieldRect()));
        window().key(gui::KeyEvent{'a', gui::VirtualKey::none, gui::kControl});
        if (text.empty())
            window().key(gui::VirtualKey::backspace);
        window().type(text);
    }
    void confirm(gui::CPoint where = {50, 50}) { window().click(where); }
};

TEST(EditorCommands, PathDialogueHasItsGeometryAndOpensWhenNoDataFolderIsSet)
{
    PathRig rig;
    rig.instrument->missingDataFolder = true;
    rig.open();
    ASSERT_TRUE(rig.shown());
    const gui::CRect field = rig.dialogue().getFieldRect();
    EXPECT_NEAR(field.left, 185.4, 1e-9);
    EXPECT_NEAR(field.top, 249.52, 0.01);
    EXPECT_NEAR(field.right, 741.6, 1e-9);
    EXPECT_NEAR(field.bottom, 274.48, 0.01);
    const double h = field.bottom - field.top;
    EXPECT_NEAR(rig.dialogue().lineRect(2).top, field.top - 5 * h + 2 * 5.0 / 7.0 * h, 1e-9);
    EXPECT_NEAR(rig.dialogue().okRect().top, field.top + 2 * h, 1e-9);
    EXPECT_EQ(rig.dialogue().getTextField()->getText(), "click here before pasting the path");
    EXPECT_EQ(rig.dialogue().getTag(), -1);
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("path-dialogue.png")));
    // Typing reaches nobody; the wheel over a knob changes nothing.
    rig.edit("D:\\Audio");
    rig.window().wheel(rig.centreOf(panel::findView(panel::ViewKind::knob, kVolume)), 1.0f);
    EXPECT_TRUE(rig.instrument->log.empty());
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("path-dialogue-typed.png")));
    // A press on a knob confirms (anywhere but the field does) and leaves the knob alone.
    rig.window().drag(rig.centreOf(panel::findView(panel::ViewKind::knob, kVolume)), {300, 400});
    EXPECT_FALSE(rig.shown());
    EXPECT_EQ(rig.instrument->writtenSettings, (std::vector<std::string>{"D:\\Audio"}));
    EXPECT_TRUE(rig.instrument->log.empty());
}

TEST(EditorCommands, OnlyAPathTheCheckTakesIsStoredAnyOtherKeepsTheDialogueSayingWhy)
{
    PathRig rig;
    rig.instrument->missingDataFolder = true;
    rig.instrument->refusedRoots = {{"", "Paste or type the path first."}, {"/nowhere", "There is no folder \"/nowhere\"."}};
    rig.open();
    ASSERT_TRUE(rig.shown());
    // The prompt itself, as a first click beside the field confirms it, is no path at all.
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::knob, kVolume)));
    EXPECT_TRUE(rig.shown());
    EXPECT_EQ(rig.instrument->checkedRoots, std::vector<std::string>{""});
    EXPECT_EQ(rig.dialogue().refusal(), "Paste or type the path first.");
    const gui::CRect why = rig.dialogue().refusalRect();
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("path-dialogue-refused.png")));
    const gui::PixelBuffer& pixels = rig.render();
    int ink = 0;
    for (int y = int(why.top); y < int(why.top) + 16; ++y)
        for (int x = int(why.left); x < int(why.left) + 200; ++x)
            ink += pixels.pixel(x, y).red > 200 && pixels.pixel(x, y).blue < 160;
    EXPECT_GT(ink, 30) << "the reason is drawn below the button";

    rig.edit("/nowhere");
    rig.confirm(centre(rig.dialogue().okRect()));
    EXPECT_TRUE(rig.shown());
    EXPECT_EQ(rig.dialogue().refusal(), "There is no folder \"/nowhere\".");
    EXPECT_TRUE(rig.instrument->writtenSettings.empty()) << "nothing refused is stored";

    rig.edit("/data/Brelvox");
    rig.confirm();
    EXPECT_FALSE(rig.shown());
    EXPECT_EQ(rig.dialogue().refusal(), "");
    EXPECT_EQ(rig.instrument->writtenSettings, std::vector<std::string>{"/data/Brelvox"});
    EXPECT_TRUE(rig.instrument->log.empty());
}

TEST(EditorCommands, PathDialogueShowsTheSettingTakesAPasteAndReportsFailures)
{
    PathRig rig;
    rig.instrument->dataFolder = "D:\\Audio";
    rig.open();
    EXPECT_FALSE(rig.shown());
    chooseOption(rig, 5);
    ASSERT_TRUE(rig.shown());
    EXPECT_EQ(rig.dialogue().getTextField()->getText(), "D:\\Audio");
    // Confirming unedited stores what the field shows.
    rig.confirm();
    EXPECT_EQ(rig.instrument->writtenSettings.back(), "D:\\Audio");

    // A paste from the clipboard; a failing write tells the user.
    test::MessageRecorder messages;
    rig.instrument->settingWritable = false;
    chooseOption(rig, 5);
    rig.window().setClipboardText("/home/user/Brelvox Data");
    rig.window().click(centre(rig.dialogue().getFieldRect()));
    rig.window().key(gui::KeyEvent{'a', gui::VirtualKey::none, gui::kControl});
    rig.window().key(gui::KeyEvent{'v', gui::VirtualKey::none, gui::kControl});
    rig.confirm();
    EXPECT_EQ(rig.instrument->writtenSettings.back(), "/home/user/Brelvox Data");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Error Saving to Registry!");
    EXPECT_EQ(messages.messages()[0].title, "Error!");
    EXPECT_FALSE(rig.shown());

    // A path longer than the setting holds is refused, not cut: the dialogue stays.
    chooseOption(rig, 5);
    const size_t writes = rig.instrument->writtenSettings.size();
    rig.edit("/" + std::string(editor::CPathDialogue::kMaxPathLength, 'x'));
    rig.confirm();
    EXPECT_TRUE(rig.shown());
    EXPECT_EQ(rig.instrument->writtenSettings.size(), writes);
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_NE(messages.messages()[1].text.find("too long"), std::string::npos);
    rig.edit("/" + std::string(editor::CPathDialogue::kMaxPathLength - 1, 'x'));
    rig.confirm();
    EXPECT_FALSE(rig.shown());
    EXPECT_EQ(rig.instrument->writtenSettings.back().size(), editor::CPathDialogue::kMaxPathLength);
}

}  // namespace
