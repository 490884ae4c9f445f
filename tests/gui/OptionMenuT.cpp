// Option menus: current items by position with and without separators, choices made in the
// popped-up list (submenus, check marks, the multiple-check style), dismissal (also by the frame
// ending its loops) and copies.
#include <gtest/gtest.h>

#include "GuiFixtures.h"
#include "platform/gui/MenuPopup.h"
#include "platform/gui/OptionMenu.h"

namespace {

using gui::COptionMenu;
using gui::CRect;
using gui::HeadlessWindow;

// Builds a menu with tag 25 and six entries, of which "-" at index 1 acts as the separator.
// Counting it, "None" is 2, "Low" 3, "Medium" 4 and "High" 5; without it each of these is one
// less. Nothing is made current here. The caller owns the menu until it is handed to a frame.
std::unique_ptr<COptionMenu> deviationMenu(gui::CControlListener* listener)
{
    auto menu = std::make_unique<COptionMenu>(CRect{10, 10, 96, 32}, listener, 25);
    for (const char* title : {"Pitch Deviation", "-", "None", "Low", "Medium", "High"})
        menu->addEntry(title);
    return menu;
}

// The rows run in order on one menu, so a refused row expects the index that the row before it
// left. Moving a row changes what its neighbours must expect.
TEST(GuiOptionMenu, CurrentItemByPositionWithAndWithoutSeparators)
{
    auto menu = deviationMenu(nullptr);
    const struct {
        int position;
        bool countSeparator;
        bool accepted;
        int current;  // separators counted, afterwards
    } cases[] = {
        {4, true, true, 4},    // "Medium"
        {1, true, false, 4},   // the separator is refused
        {6, true, false, 4},   // beyond the items
        {-1, true, false, 4},  //
        {1, false, true, 2},   // the second item that is no separator: "None"
        {4, false, true, 5},   // "High"
        {5, false, false, 5},  // there are only five
        {0, false, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menu->setCurrent(c.position, c.countSeparator), c.accepted) << c.position << c.countSeparator;
        EXPECT_EQ(menu->getCurrentIndex(), c.current) << c.position << c.countSeparator;
    }
    // Position 5 counts the separator, so the index without it is 5 - 1 = 4, while the value stays
    // at the counted position.
    menu->setCurrent(5);
    EXPECT_EQ(menu->getCurrentIndex(false), 4);
    EXPECT_EQ(menu->valueText(), "High");
    EXPECT_EQ(menu->getValue(), 5.0f);
    // Rounding would give 4, "Medium"; dropping the fraction gives 3, "Low".
    menu->setValue(3.7f);  // a position value, truncated
    EXPECT_EQ(menu->valueText(), "Low");
    menu->setValue(1.0f);  // the separator: refused
    EXPECT_EQ(menu->valueText(), "Low");
}

// The click that opens the list returns only after the list has closed. Answers are therefore
// queued with whenModal before the click, and run from inside the modal loop.
TEST(GuiOptionMenu, AChoiceInTheListBecomesCurrentAndIsReported)
{
    guitest::Window w(300, 200);
    auto* menu = w.frame.add(deviationMenu(&w.recorder));
    menu->setCurrent(2);
    w.window.whenModal([](HeadlessWindow& window) { EXPECT_TRUE(window.chooseMenuItem(4)); });
    w.window.click({50, 20});
    EXPECT_EQ(w.window.modalLoopCount(), 1);
    EXPECT_EQ(menu->getCurrentIndex(), 4);
    EXPECT_EQ(w.recorder.log, std::vector<std::string>{"value 25 4"});  // no edit gesture
    EXPECT_EQ(w.frame.getNbPopups(), 0u);

    // A click on a separator keeps the list open; one outside it dismisses it without a word.
    w.recorder.log.clear();
    // Both steps serve one loop: the separator leaves the list open, so the second step can still
    // click outside it. Had the first step closed the list, the second would stay pending.
    w.window.whenModal([](HeadlessWindow& window) { window.chooseMenuItem(1); });
    w.window.whenModal([](HeadlessWindow& window) { window.click({290, 190}); });
    w.window.click({50, 20});
    EXPECT_EQ(w.window.pendingSteps(), 0u);
    EXPECT_EQ(menu->getCurrentIndex(), 4);
    EXPECT_TRUE(w.recorder.log.empty());
    // With nobody to answer, the list is dismissed at once.
    w.window.click({50, 20});
    EXPECT_TRUE(w.recorder.log.empty());
    // One loop for the choice, one for the separator and dismissal together, one for the click
    // nobody answered.
    EXPECT_EQ(w.window.modalLoopCount(), 3);
}

// The first step ends the loop from within, so the second one stays queued when the first click
// returns and answers the list that the next click opens. The state inside the loop can only be
// read from a step, hence the flags captured by reference.
TEST(GuiOptionMenu, EndingTheFramesLoopsDismissesTheListAndTheFrameIsInUseUntilTheClickReturns)
{
    guitest::Window w(300, 200);
    auto* menu = w.frame.add(deviationMenu(&w.recorder));
    bool inUse = false, inLoop = false, answered = false;
    w.window.whenModal([&](HeadlessWindow&) {
        inUse = w.frame.inUse();
        inLoop = w.frame.inModalLoop();
        w.frame.endModalLoops();  // as a window closing under the menu does
    });
    w.window.whenModal([&](HeadlessWindow& window) { answered = window.chooseMenuItem(4); });
    EXPECT_FALSE(w.frame.inUse());
    w.window.click({50, 20});
    EXPECT_TRUE(inUse && inLoop);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(w.frame.inUse());
    EXPECT_EQ(menu->getCurrentIndex(), -1);
    EXPECT_TRUE(w.recorder.log.empty());
    EXPECT_EQ(w.frame.getNbPopups(), 0u);
    // Loops opened later run as usual.
    w.window.click({50, 20});
    EXPECT_TRUE(answered);
    EXPECT_EQ(menu->getCurrentIndex(), 4);
}

// The outer menu has tag 68 and the submenu tag 63. A choice in the submenu sets the submenu's
// current item and is reported under 63; the outer menu keeps its own index at -1 and only
// remembers the menu and result chosen last.
TEST(GuiOptionMenu, SubmenuChoicesGoToTheSubmenuWithItsTag)
{
    guitest::Window w(400, 600);
    auto options = std::make_unique<COptionMenu>(CRect{10, 10, 100, 30}, &w.recorder, 68);
    auto presets = std::make_unique<COptionMenu>(CRect{10, 10, 100, 30}, &w.recorder, 63);
    for (int i = 0; i < 40; ++i)
        presets->addEntry("Program " + std::to_string(i + 1));
    presets->setNbItemsPerColumn(32);
    // Taken before the move below, which passes the submenu to its parent and leaves presets
    // empty.
    COptionMenu* presetMenu = presets.get();
    options->addEntry("About");
    options->addSeparator();
    options->addEntry(std::move(presets), "Presets");
    auto* menu = w.frame.add(std::move(options));

    // Item 2 is "Presets", after "About" and the separator. Choosing it opens the second level
    // without ending the loop, so the next step finds two levels.
    w.window.whenModal([](HeadlessWindow& window) { EXPECT_TRUE(window.chooseMenuItem(2)); });
    w.window.whenModal([&](HeadlessWindow& window) {
        auto* list = dynamic_cast<gui::MenuPopup*>(w.frame.getPopup(0));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->levelCount(), 2u);
        // 32 a column: item 32 heads the second column, to the right of item 0.
        EXPECT_EQ(list->itemRect(1, 32).top, list->itemRect(1, 0).top);
        EXPECT_GT(list->itemRect(1, 32).left, list->itemRect(1, 31).left);
        EXPECT_TRUE(window.chooseMenuItem(33));
    });
    w.window.click({50, 20});
    EXPECT_EQ(presetMenu->getCurrentIndex(), 33);
    EXPECT_EQ(menu->getLastChosenMenu(), presetMenu);
    EXPECT_EQ(menu->getLastResult(), 33);
    EXPECT_EQ(menu->getCurrentIndex(), -1);
    EXPECT_EQ(w.recorder.log, std::vector<std::string>{"value 63 33"});
}

// popup() is called directly on a menu without a listener, so its return value tells a choice
// (true) from a dismissal (false). Each choice of item 1 flips its mark: on, then off again.
TEST(GuiOptionMenu, MultipleCheckStyleTogglesTheChosenItemsMark)
{
    guitest::Window w(300, 200);
    auto* menu = w.frame.add(
        std::make_unique<COptionMenu>(CRect{100, 80, 101, 81}, nullptr, 0, nullptr, gui::kMultipleCheckStyle));
    menu->addEntry("MidiLearn New");
    menu->addEntry("Forget CC 7");
    w.window.whenModal([](HeadlessWindow& window) { window.chooseMenuItem(1); });
    EXPECT_TRUE(menu->popup({100, 80}));
    EXPECT_FALSE(menu->isCheckEntry(0));
    EXPECT_TRUE(menu->isCheckEntry(1));
    EXPECT_EQ(menu->getValue(), 1.0f);
    EXPECT_FALSE(menu->popup({100, 80}));  // dismissed: marks unchanged
    EXPECT_TRUE(menu->isCheckEntry(1));
    w.window.whenModal([](HeadlessWindow& window) { window.chooseMenuItem(1); });
    menu->popup({100, 80});
    EXPECT_FALSE(menu->isCheckEntry(1));
}

// The copy is changed first and the original checked afterwards, so a shared item list, submenu or
// index would show up as a change in the original.
TEST(GuiOptionMenu, ACopyHasItsOwnItemsSubmenusAndCurrentItem)
{
    COptionMenu menu(CRect{0, 0, 90, 20}, nullptr, 63);
    auto sub = std::make_unique<COptionMenu>(CRect{0, 0, 90, 20}, nullptr, 5);
    sub->addEntry("inner");
    menu.addEntry("001 Init");
    menu.addEntry("002 Sitar");
    menu.addEntry(std::move(sub), "More");
    menu.setNbItemsPerColumn(32);
    menu.setCurrent(1);
    // The copy comes back under a more general type, so its pointer is released, cast and wrapped
    // again, keeping a single owner.
    auto copy = std::unique_ptr<COptionMenu>(static_cast<COptionMenu*>(menu.newCopy().release()));
    copy->setTag(72);
    copy->setCurrent(0);
    copy->getSubMenu(2)->addEntry("only in the copy");
    EXPECT_EQ(copy->getNbEntries(), 3);
    EXPECT_EQ(copy->getNbItemsPerColumn(), 32);
    EXPECT_EQ(menu.getCurrentIndex(), 1);
    EXPECT_EQ(menu.getTag(), 63);
    EXPECT_EQ(menu.getSubMenu(2)->getNbEntries(), 1);
    EXPECT_EQ(copy->getSubMenu(2)->getNbEntries(), 2);
}

// The menu has no current item, so the first Down lands on index 0. Three presses reach 3; if the
// separator took one of them they would end at 2, "None".
TEST(GuiOptionMenu, KeysWalkTheListSkippingSeparators)
{
    guitest::Window w(300, 200);
    auto* menu = w.frame.add(deviationMenu(&w.recorder));
    w.window.whenModal([](HeadlessWindow& window) {
        window.key(gui::VirtualKey::down);  // "Pitch Deviation"
        window.key(gui::VirtualKey::down);  // over the separator to "None"
        window.key(gui::VirtualKey::down);  // "Low"
        window.key(gui::VirtualKey::enter);
    });
    w.window.click({50, 20});
    EXPECT_EQ(menu->getCurrentIndex(), 3);
}

// A list wider than the window (long titles in many columns) is laid out in the columns that fit,
// each item whole and inside the window; rows beyond its height scroll with the wheel and the keys.
TEST(GuiOptionMenu, AListTooWideForTheWindowShowsEveryItemWholeAndScrolls)
{
    guitest::Window w(400, 200);
    auto* menu = w.frame.add(std::make_unique<COptionMenu>(CRect{10, 10, 96, 32}, &w.recorder, 7));
    constexpr int kItems = 30;
    for (int i = 0; i < kItems; ++i)
        menu->addEntry("A scale with a long name, number " + std::to_string(i));
    menu->setNbItemsPerColumn(8);  // four columns of eight, far wider than the window
    const gui::FontFace* face = w.frame.getFonts().resolve(gui::kNormalFont);
    ASSERT_NE(face, nullptr);
    const CRect window = w.frame.getViewSize();
    bool scrolledByWheel = false;
    w.window.whenModal([&](HeadlessWindow& h) {
        auto* list = dynamic_cast<gui::MenuPopup*>(w.frame.getPopup(0));
        ASSERT_NE(list, nullptr);
        const CRect level = list->levelRect(0);
        EXPECT_TRUE(level.left >= window.left && level.right <= window.right && level.bottom <= window.bottom)
            << "the list lies in the window";
        // The keys walk every item; each one shows whole, inside the window, once reached.
        for (int i = 0; i < kItems; ++i) {
            h.key(gui::VirtualKey::down);
            const CRect r = list->itemRect(0, i);
            ASSERT_FALSE(r.isEmpty()) << "item " << i << " shows once the highlight reaches it";
            EXPECT_TRUE(r.left >= window.left && r.right <= window.right && r.top >= window.top && r.bottom <= window.bottom)
                << "item " << i;
            EXPECT_GE(r.width(), face->textWidth(menu->getEntry(i)->title, gui::kNormalFont.size)) << "item " << i;
        }
        // Back at the top by the wheel: a turn away from the user shows the rows above.
        const gui::CPoint inside{(level.left + level.right) / 2, (level.top + level.bottom) / 2};
        for (int turn = 0; turn < kItems && list->itemRect(0, 0).isEmpty(); ++turn)
            h.wheel(inside, 1.0f);
        scrolledByWheel = !list->itemRect(0, 0).isEmpty();
    });
    // The last item, scrolled to again, is chosen with a click.
    w.window.whenModal([](HeadlessWindow& h) { EXPECT_TRUE(h.chooseMenuItem(kItems - 1)); });
    w.window.click({50, 20});
    EXPECT_TRUE(scrolledByWheel);
    EXPECT_EQ(menu->getCurrentIndex(), kItems - 1);
}

}  // namespace
