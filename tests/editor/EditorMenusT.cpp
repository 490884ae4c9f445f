// The parameter menus of the window: their items, current items, and what a choice sends.
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/PanelLayout.h"
#include "platform/gui/MenuPopup.h"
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
    rig.instrument->values[qrv::param::DroneSplitNote] = 40;
    rig.open();
    gui::COptionMenu* menu = rig.editor->splitNoteMenu();
    ASSERT_EQ(menu->getNbEntries(), 84);
    EXPECT_EQ(menu->getEntry(0)->title, "C0");
    EXPECT_EQ(menu->getEntry(25)->title, "C#2");
    EXPECT_EQ(menu->getEntry(83)->title, "B6");
    EXPECT_EQ(menu->getNbItemsPerColumn(), 12);
    EXPECT_EQ(menu->valueText(), "E3");
    choose(rig, 17, 25);
    EXPECT_EQ(rig.instrument->values[qrv::param::DroneSplitNote], 25.0f);
    EXPECT_EQ(menu->valueText(), "C#2");
    rig.instrument->changeFromHost(qrv::param::DroneSplitNote, 200);  // no such item: the menu keeps its own
    rig.render();
    EXPECT_EQ(menu->getCurrentIndex(), 25);
}

TEST(EditorMenus, RootMenuFollowsTheRootAndKeepsItsItemForValuesBeyondB)
{
    EditorRig rig;
    rig.instrument->values[qrv::param::MicroTuningRoot] = 5;
    rig.open();
    gui::COptionMenu* root = rig.editor->rootMenu();
    EXPECT_EQ(root->getNbEntries(), 12);
    EXPECT_EQ(root->getCurrent()->title, "F");
    rig.instrument->changeFromHost(qrv::param::MicroTuningRoot, 12);
    rig.render();
    EXPECT_EQ(root->getCurrent()->title, "F");
    EXPECT_EQ(rig.editor->slot(qrv::param::MicroTuningRoot).display->valueText(), "B");
    choose(rig, 27, 9);
    EXPECT_EQ(rig.instrument->values[qrv::param::MicroTuningRoot], 9.0f);
    EXPECT_EQ(rig.editor->slot(qrv::param::MicroTuningRoot).display->valueText(), "A");
}

TEST(EditorMenus, SoundSetMenuListsSetsWithoutTheirCodeAndChoosesByCommand)
{
    EditorRig rig;
    rig.instrument->sets = {{"01-Sitar", 0}, {"02-Oud", 1}, {"07-" + std::string("Abcdefghijklmnopqrstuvwxyz"), 6},
                            {"09-Lüt\xC3\xA9-Renaissance-ÄÖÜ-Long", 8}};
    rig.instrument->values[qrv::param::SoundSet] = 1;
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

// A long set name shows whole or by its beginning and its end, never cut at the glass's edges:
// the columns at either side of the glass stay as the window picture has them.
TEST(EditorMenus, ALongSoundSetNameIsShortenedInsideItsGlass)
{
    for (const std::string name : {"01-Sitar", "02-Renaissance Lute Long", "03-Lüt\xC3\xA9-Renaissance-ÄÖÜ-Long"}) {
        SCOPED_TRACE(name);
        EditorRig rig;
        rig.instrument->sets = {{name, 0}};
        rig.open();
        const gui::PixelBuffer& pixels = rig.render();
        const gui::CBitmap* picture = rig.editor->getFrame()->getBackground();
        const gui::CRect glass = rig.editor->soundSetMenu()->getViewSize();
        int inkAtEdges = 0, ink = 0;
        for (int y = int(glass.top); y < int(glass.bottom); ++y)
            for (int x = int(glass.left); x < int(glass.right); ++x) {
                const bool changed = pixels.pixel(x, y) != picture->pixel(x, y);
                ink += changed;
                inkAtEdges += changed && (x < int(glass.left) + 1 || x >= int(glass.right) - 1);
            }
        EXPECT_GT(ink, 20) << "the name is drawn";
        EXPECT_EQ(inkAtEdges, 0);
    }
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

// The positions whose items the list popped up by the menu of tag shows with a check mark: ink in
// the column before the titles.
std::vector<int> markedItems(EditorRig& rig, int tag)
{
    std::vector<int> marked;
    rig.window().whenModal([&](gui::HeadlessWindow& w) {
        auto* list = dynamic_cast<gui::MenuPopup*>(w.frame().getPopup(0));
        ASSERT_NE(list, nullptr);
        const gui::PixelBuffer& pixels = w.render();
        const gui::COptionMenu* menu = rig.editor->programMenu();
        for (gui::COptionMenu* m : {rig.editor->scaleMenu(), rig.editor->pitchDeviationMenu(),
                                    rig.editor->toneDeviationMenu(), rig.editor->rootMenu(),
                                    rig.editor->splitNoteMenu(), rig.editor->soundSetMenu()})
            if (m->getTag() == tag)
                menu = m;
        for (int32_t position = 0; list->itemRect(0, position).width() > 0; ++position) {
            const gui::CRect r = list->itemRect(0, position);
            if (menu->getEntry(position)->separator)
                continue;
            int ink = 0;
            for (int y = int(r.top); y < int(r.bottom); ++y)
                for (int x = int(r.left) + 3; x < int(r.left) + 13; ++x)
                    ink += pixels.pixel(x, y) != pixels.pixel(int(r.right) - 2, int(r.top) + 1);
            if (ink > 4)
                marked.push_back(position);
        }
        w.key(gui::VirtualKey::escape);
    });
    rig.window().click(rig.centreOf(panel::findView(panel::ViewKind::menu, tag)));
    EXPECT_EQ(rig.window().pendingSteps(), 0u);
    return marked;
}

TEST(EditorMenus, EveryListMarksItsCurrentItem)
{
    EditorRig rig;
    rig.instrument->sets = {{"01-Sitar", 0}, {"02-Oud", 1}};
    rig.instrument->scales = {"01-Equal", "02-Just", "03-Pythagorean"};
    rig.instrument->scaleOfProgram = 2;
    rig.instrument->values[qrv::param::SoundSet] = 1;
    rig.instrument->values[qrv::param::PitchDeviation] = 4;
    rig.instrument->values[qrv::param::ToneDeviation] = 5;
    rig.instrument->values[qrv::param::MicroTuningRoot] = 7;
    rig.instrument->values[qrv::param::DroneSplitNote] = 3;
    rig.instrument->program = 1;
    rig.open();
    const std::pair<int, std::vector<int>> cases[] = {
        {panel::tag::ScaleMenu, {2}},         {qrv::param::PitchDeviation, {4}}, {qrv::param::ToneDeviation, {5}},
        {qrv::param::MicroTuningRoot, {7}},   {qrv::param::DroneSplitNote, {3}}, {panel::tag::SoundSetMenu, {1}},
        {panel::tag::ProgramMenu, {1}},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(markedItems(rig, tag), expected) << "the list of " << tag;
    // The mark follows a choice.
    choose(rig, panel::tag::ScaleMenu, 0);
    EXPECT_EQ(markedItems(rig, panel::tag::ScaleMenu), std::vector<int>{0});
    // And a program change, to the new program's scale.
    rig.instrument->scaleOfProgram = 1;
    rig.instrument->setProgram(3);
    rig.render();
    EXPECT_EQ(markedItems(rig, panel::tag::ScaleMenu), std::vector<int>{1});
    EXPECT_EQ(markedItems(rig, panel::tag::ProgramMenu), std::vector<int>{3});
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
