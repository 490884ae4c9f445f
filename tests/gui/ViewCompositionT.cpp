// Views built from the kit's parts the way a plug-in window combines them: a transparent cover
// that passes the mouse to the control below and opens a check-mark menu on a right click, a
// modal veil that owns a text field of its own, and a full-window page that removes itself.
#include <gtest/gtest.h>

#include "GuiFixtures.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/Knob.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"

namespace {

using gui::ButtonState;
using gui::CPoint;
using gui::CRect;
using gui::HeadlessWindow;
using gui::MouseResult;

/// Passes left-button use to the control below; a right click asks through a menu.
struct Cover : gui::CControl {
    Cover(const CRect& r, gui::CControlListener* listener, gui::CControl* covered)
        : CControl(r, listener, 69), below(covered)
    {
    }
    void draw(gui::CDrawContext&) override {}
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override
    {
        if (gui::mouseButtons(buttons) != gui::kRButton)
            return below->onMouseDown(where, buttons);
        auto* menu = getFrame()->add(std::make_unique<gui::COptionMenu>(
            CRect{where.x, where.y, where.x + 1, where.y + 1}, nullptr, 0, nullptr, gui::kMultipleCheckStyle));
        menu->addEntry("Learn");
        menu->addEntry("Forget");
        menu->onMouseDown(where, buttons);
        if (menu->isCheckEntry(0) || menu->isCheckEntry(1)) {
            setValue(static_cast<float>(below->getTag() + (menu->isCheckEntry(1) ? 1000 : 0)));
            valueChanged();
        }
        getFrame()->removeView(menu);
        return MouseResult::handled;
    }
    MouseResult onMouseMoved(CPoint where, ButtonState buttons) override { return below->onMouseMoved(where, buttons); }
    MouseResult onMouseUp(CPoint where, ButtonState buttons) override { return below->onMouseUp(where, buttons); }
    gui::CControl* below;
};

TEST(GuiViewComposition, ACoverPassesDragsThroughAndAsksThroughAMenuOnRightClick)
{
    guitest::Window w(300, 200);
    const gui::CBitmap strip = guitest::filmStrip(93, 44, 44);
    const CRect r{20, 20, 64, 64};
    auto* knob = w.frame.add(std::make_unique<gui::CAnimKnob>(r, &w.recorder, 13, 93, 44, &strip));
    w.frame.add(std::make_unique<Cover>(r, &w.recorder, knob));
    w.window.drag({40, 40}, {40, 0});
    EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6f);
    EXPECT_EQ(w.recorder.log.front(), "begin 13");
    EXPECT_EQ(w.recorder.log.back(), "end 13");

    const struct {
        int item;  // -1: dismissed
        const char* reported;
    } cases[] = {{0, "value 69 13"}, {1, "value 69 1013"}, {-1, nullptr}};
    for (const auto& c : cases) {
        w.recorder.log.clear();
        if (c.item >= 0)
            w.window.whenModal([&](HeadlessWindow& window) { window.chooseMenuItem(c.item); });
        w.window.click({40, 40}, gui::kRButton | gui::kShift);
        EXPECT_EQ(w.recorder.log, c.reported ? std::vector<std::string>{c.reported} : std::vector<std::string>{});
        EXPECT_EQ(w.frame.getNbViews(), 2u);  // the menu is gone again
        EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6f);
    }
}

/// A veil over the window with a text field of its own; a click outside the field confirms.
struct Veil : gui::CControl {
    explicit Veil(const CRect& r) : CControl(r, nullptr, -1), field(CRect{50, 50, 250, 70}, nullptr, -1, "prompt")
    {
        field.setImmediateTextChange(true);
    }
    void draw(gui::CDrawContext& context) override { field.draw(context); }
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override
    {
        if (!field.getViewSize().contains(where)) {
            confirmed = field.getText();
            getFrame()->setFocusView(nullptr);
            getFrame()->setModalView(nullptr);
            return MouseResult::handledNoMore;
        }
        field.setFrame(getFrame());
        return field.onMouseDown(where, buttons);
    }
    gui::CTextEdit field;
    std::string confirmed;
};

TEST(GuiViewComposition, AModalVeilEditsItsOwnFieldAndLeavesOnConfirmation)
{
    guitest::Window w(300, 200);
    const gui::CBitmap lamp = guitest::filmStrip(2, 22, 22);
    auto* button = w.frame.add(std::make_unique<gui::COnOffButton>(CRect{260, 170, 282, 192}, &w.recorder, 7, &lamp));
    Veil veil(w.frame.getViewSize());
    ASSERT_TRUE(w.frame.setModalView(&veil));
    w.window.click({100, 60});
    w.window.key(gui::KeyEvent{'a', gui::VirtualKey::none, gui::kControl});
    w.window.setClipboardText("D:\\Audio");
    w.window.key(gui::KeyEvent{'v', gui::VirtualKey::none, gui::kControl});
    w.window.click({270, 180});  // outside the field (over the button): confirms, the button stays off
    EXPECT_EQ(veil.confirmed, "D:\\Audio");
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(w.frame.getModalView(), nullptr);
    EXPECT_FALSE(veil.field.isEditing());
    w.window.click({270, 180});
    EXPECT_EQ(button->getValue(), 1.0f);
    // It can be shown again, still holding the text.
    ASSERT_TRUE(w.frame.setModalView(&veil));
    w.window.render();
    EXPECT_EQ(veil.field.getText(), "D:\\Audio");
}

/// A full-window picture that leaves the window on a left click.
struct Page : gui::CSplashScreen {
    Page(const CRect& r, gui::CControlListener* listener, const gui::CBitmap* picture)
        : CSplashScreen(r, listener, 67, picture, r)
    {
    }
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override
    {
        if (gui::mouseButtons(buttons) != gui::kLButton)
            return MouseResult::notHandled;
        gui::CFrame* frame = getFrame();
        frame->removeView(this);
        frame->setDirty(true);
        return CSplashScreen::onMouseDown(where, buttons);
    }
};

TEST(GuiViewComposition, APageCoversTheWindowUntilClickedAndCanComeBack)
{
    guitest::Window w(200, 120);
    const gui::CBitmap picture = guitest::patternBitmap(200, 120);
    Page page(w.frame.getViewSize(), &w.recorder, &picture);
    for (int showing = 0; showing < 2; ++showing) {
        w.frame.addBorrowedView(&page);
        EXPECT_EQ(w.window.render().pixel(150, 90), guitest::patternColor(150, 90));
        w.window.click({150, 90}, gui::kRButton);
        EXPECT_TRUE(w.frame.containsView(&page));
        w.window.click({150, 90});
        EXPECT_FALSE(w.frame.containsView(&page));
        EXPECT_EQ(w.window.render().pixel(150, 90), gui::kBlackCColor);
    }
    EXPECT_EQ(w.recorder.log, (std::vector<std::string>{"value 67 1", "value 67 0"}));
}

}  // namespace
