// The parameter menus of the window: their items, current items, and what a choice sends.
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/PanelLayout.h"
#include "platform/gui/OptionMenu.h"

namespace {

using edtest::EditorRig;

std::vector<std::string> titles(const gui::COptionMenu& menu)
{
    std::vector<std::string> out;
    for (int i = 0; i < menu.getNbEntries(); ++i)
        out.push_back(menu.getEntry(i)->title);
    return out;
}

/// Clicks the menu of tag in the window and chooses the item at position in the list it pops up.
void choose(EditorRig& rig, int tag, int position)
{
    rig.window().whenModal([position](gui::HeadlessWindow& w) { ASSERT_TRUE(w.chooseMenuItem(position)); });
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::menu, tag)));
    ASSERT_EQ(rig.window().pendingSteps(), 0u);
    rig.render();
}

TEST(EditorMenus, DeviationMenusSetTheirCodeAndShowNoneForTheTitle)
{
    for (int tag : {25, 26}) {
        SCOPED_TRACE(tag);
        EditorRig rig;
        rig.open();
        gui::COptionMenu* menu = tag == 25 ? rig.editor->pitchDeviationMenu() : rig.editor->toneDeviationMenu();
        EXPECT_EQ(titles(*menu), (std::vector<std::string>{tag == 25 ? "Pitch Deviation" : "Tone Deviation", "-",
                                                            "None", "Low", "Medium", "High"}));
        EXPECT_EQ(menu->getCurrentIndex(), tag == 25 ? 2 : 3);  // the defaults: none, low
        choose(rig, tag, 4);
        EXPECT_EQ(rig.instrument->values[size_t(tag)], 4.0f);
        EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"auto " + std::to_string(tag) + " 4.000000"}));
        EXPECT_EQ(menu->getCurrentIndex(), 4);
        choose(rig, tag, 0);
        EXPECT_EQ(rig.instrument->values[size_t(tag)], 0.0f);
        EXPECT_EQ(menu->getCurrentIndex(), 2);
        EXPECT_EQ(menu->valueText(), "None");
    }
}

TEST(EditorMenus, SplitNoteMenuListsSevenOctavesAndSetsTheItemsNumber)
{
    EditorRig rig;
    rig.instrument->values[17] = 40;
    rig.open();
    gui::COptionMenu* menu = rig.editor->splitNoteMenu();
    ASSERT_EQ(menu->getNbEntries(), 84);
    EXPECT_EQ(menu->getEntry(0)->title, "C0");
    EXPECT_EQ(menu->getEntry(25)->title, "C#2");
    EXPECT_EQ(menu->getEntry(83)->title, "B6");
    EXPECT_EQ(menu->getNbItemsPerColumn(), 12);
    EXPECT_EQ(menu->valueText(), "E3");
    choose(rig, 17, 25);
    EXPECT_EQ(rig.instrument->values[17], 25.0f);
    EXPECT_EQ(menu->valueText(), "C#2");
    rig.instrument->changeFromHost(17, 200);  // no such item: the menu keeps its own
    rig.render();
    EXPECT_EQ(menu->getCurrentIndex(), 25);
}

TEST(EditorMenus, RootMenuFollowsTheRootAndKeepsItsItemForValuesBeyondB)
{
    EditorRig rig;
    rig.instrument->values[27] = 5;
    rig.open();
    gui::COptionMenu* root = rig.editor->rootMenu();
    EXPECT_EQ(root->getNbEntries(), 12);
    EXPECT_EQ(root->getCurrent()->title, "F");
    rig.instrument->changeFromHost(27, 12);
    rig.render();
    EXPECT_EQ(root->getCurrent()->title, "F");
    EXPECT_EQ(rig.editor->slot(27).display->valueText(), "B");
    choose(rig, 27, 9);
    EXPECT_EQ(rig.instrument->values[27], 9.0f);
    EXPECT_EQ(rig.editor->slot(27).display->valueText(), "A");
}

TEST(EditorMenus, SoundSetMenuListsSetsWithoutTheirCodeAndChoosesByCommand)
{
    EditorRig rig;
    rig.instrument->sets = {{"01-Sitar", 0}, {"02-Oud", 1}, {"07-" + std::string("Abcdefghijklmnopqrstuvwxyz"), 6},
                            {"09-Lüt\xC3\xA9-Renaissance-ÄÖÜ-Long", 8}};
    rig.instrument->values[24] = 1;
    rig.open();
    gui::COptionMenu* menu = rig.editor->soundSetMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Sitar", "Oud", "Abcdefghijklmnopqrstuv",
                                                        "Lüt\xC3\xA9-Renaissance-ÄÖÜ-L"}));
    EXPECT_EQ(menu->getNbItemsPerColumn(), 32);
    EXPECT_EQ(menu->valueText(), "Oud");
    choose(rig, panel::tag::SoundSetMenu, 0);
    // A command, not an automated parameter; the instrument then stores the set's code.
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"sound set 0"}));
    rig.instrument->changeFromHost(qrv::param::SoundSet, 6);  // what the instrument does once the set is loading
    rig.render();
    EXPECT_EQ(menu->valueText(), "Abcdefghijklmnopqrstuv");
}

TEST(EditorMenus, ScaleMenuListsTheScalesAndSelectsThroughTheInstrument)
{
    EditorRig rig;
    rig.instrument->scales = {"Equal", "Just", "Pythagorean"};
    rig.instrument->scaleOfProgram = 1;
    rig.open();
    gui::COptionMenu* menu = rig.editor->scaleMenu();
    EXPECT_EQ(titles(*menu), rig.instrument->scales);
    EXPECT_EQ(menu->getCurrentIndex(), 1);
    choose(rig, panel::tag::ScaleMenu, 2);
    EXPECT_TRUE(rig.instrument->log.empty()) << "no parameter, no other command";
    EXPECT_EQ(rig.instrument->selectedScales, (std::vector<int>{2}));
}

TEST(EditorMenus, NoDataFolderLeavesTheListsEmpty)
{
    EditorRig rig;
    rig.instrument->missingDataFolder = true;
    rig.open();
    EXPECT_EQ(rig.editor->soundSetMenu()->getNbEntries(), 0);
    EXPECT_EQ(rig.editor->scaleMenu()->getNbEntries(), 0);
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::menu, panel::tag::SoundSetMenu)));
    EXPECT_TRUE(rig.instrument->log.empty());
    EXPECT_TRUE(rig.window().writePng(edtest::snapshotPath("no-lists.png")));
}

}  // namespace
