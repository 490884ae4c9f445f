// The frame: drawing order, the modal view, redrawing only what changed, views removed while they
// handle an event, message boxes, and the pictures and fonts everything is drawn with.
#include <gtest/gtest.h>

#include "GuiFixtures.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Knob.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PixelBuffer.h"
#include "platform/gui/TextEdit.h"

namespace {

using gui::CColor;
using gui::CRect;
using gui::HeadlessWindow;

/// A view filled with one colour, counting the clicks it takes.
struct Patch : gui::CView {
    Patch(const CRect& r, CColor c) : CView(r), color(c) {}
    void draw(gui::CDrawContext& context) override { context.fillRect(getViewSize(), color); }
    gui::MouseResult onMouseDown(gui::CPoint, gui::ButtonState) override
    {
        ++clicks;
        if (removeItselfOnClick)
            getFrame()->removeView(this);
        return gui::MouseResult::handled;
    }
    bool onWheel(gui::CPoint, float, gui::ButtonState) override { return ++wheels > 0; }
    CColor color;
    int clicks = 0;
    int wheels = 0;
    bool removeItselfOnClick = false;
};

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
constexpr CColor kVeil{0, 0, 255, 128};

TEST(GuiFrame, LaterViewsLieOnTopAndTakeTheMouseFirst)
{
    guitest::Window w;
    auto* below = w.frame.add(std::make_unique<Patch>(CRect{10, 10, 60, 60}, kRed));
    auto* above = w.frame.add(std::make_unique<Patch>(CRect{40, 40, 90, 90}, kGreen));
    const gui::PixelBuffer& pixels = w.window.render();
    EXPECT_EQ(pixels.pixel(20, 20), kRed);
    EXPECT_EQ(pixels.pixel(50, 50), kGreen);
    EXPECT_EQ(pixels.pixel(95, 95), gui::kBlackCColor);
    w.window.click({50, 50});
    w.window.click({20, 20});
    EXPECT_EQ(above->clicks, 1);
    EXPECT_EQ(below->clicks, 1);
    above->setVisible(false);
    w.window.click({50, 50});
    EXPECT_EQ(below->clicks, 2);
    EXPECT_EQ(w.window.render().pixel(50, 50), kRed);
}

TEST(GuiFrame, TheModalViewIsDrawnOverAllAndSwallowsAllInput)
{
    guitest::Window w;
    const gui::CBitmap strip = guitest::filmStrip(3, 44, 44);
    auto* knob = w.frame.add(
        std::make_unique<gui::CAnimKnob>(CRect{10, 10, 54, 54}, &w.recorder, 1, 3, 44, &strip));
    auto* field = w.frame.add(std::make_unique<gui::CTextEdit>(CRect{100, 60, 190, 80}, nullptr, 2, "path"));
    w.window.click({150, 70});
    ASSERT_TRUE(field->isEditing());
    Patch veil(CRect{0, 0, 200, 120}, kVeil), second(CRect{0, 0, 10, 10}, kRed);
    ASSERT_TRUE(w.frame.setModalView(&veil));
    EXPECT_FALSE(w.frame.setModalView(&second));  // one at a time
    EXPECT_FALSE(field->isEditing());
    w.window.type("x");
    w.window.drag({30, 30}, {30, 0});
    w.window.wheel({30, 30}, 1);
    EXPECT_EQ(knob->getValue(), 0.0f);
    EXPECT_EQ(field->getText(), "path");
    EXPECT_TRUE(w.recorder.log.empty());
    EXPECT_EQ(veil.clicks, 1);  // the drag's press
    EXPECT_EQ(veil.wheels, 1);
    const CColor under = guitest::frameColor(0);
    const CColor shown = w.window.render().pixel(30, 30);  // the half-transparent veil over frame 0
    EXPECT_NEAR(shown.green, 127, 1);
    EXPECT_NEAR(shown.blue, 166, 1);

    ASSERT_TRUE(w.frame.setModalView(nullptr));
    EXPECT_EQ(w.window.render().pixel(30, 30), under);
    w.window.drag({30, 30}, {30, 0});
    EXPECT_GT(knob->getValue(), 0.0f);
    EXPECT_EQ(veil.getFrame(), nullptr);  // it left the frame without being released
}

TEST(GuiFrame, RedrawsAndShowsOnlyWhatWasMarkedDirty)
{
    guitest::Window w;
    const gui::CBitmap strip = guitest::filmStrip(11, 44, 44);
    auto* left = w.frame.add(std::make_unique<gui::CAnimKnob>(CRect{10, 10, 54, 54}, nullptr, 1, 11, 44, &strip));
    auto* right = w.frame.add(std::make_unique<gui::CAnimKnob>(CRect{120, 10, 164, 54}, nullptr, 2, 11, 44, &strip));
    w.window.render();
    EXPECT_EQ(w.window.takeShownAreas(), std::vector<CRect>{w.frame.getViewSize()});
    w.window.render();
    EXPECT_TRUE(w.window.takeShownAreas().empty());  // nothing changed, nothing drawn

    left->setValue(0.5f);
    left->setValue(0.5f);  // the same value again marks nothing more
    right->setValue(1.0f);
    EXPECT_TRUE(left->isDirty());
    EXPECT_EQ(w.frame.getDirtyRects(), (std::vector<CRect>{left->getViewSize(), right->getViewSize()}));
    w.window.render();
    EXPECT_EQ(w.window.takeShownAreas(), (std::vector<CRect>{left->getViewSize(), right->getViewSize()}));
    EXPECT_FALSE(left->isDirty());
    EXPECT_EQ(w.frame.getPixels().pixel(30, 30), guitest::frameColor(5));
    EXPECT_EQ(w.frame.getPixels().pixel(140, 30), guitest::frameColor(10));

    // Overlapping areas merge; a removed view's place shows what lies under it.
    w.frame.invalidRect({0, 0, 30, 30});
    w.frame.invalidRect({20.5, 20.5, 40, 40});
    EXPECT_EQ(w.frame.getDirtyRects(), std::vector<CRect>{(CRect{0, 0, 40, 40})});
    w.window.render();
    w.frame.removeView(right);
    w.window.render();
    EXPECT_EQ(w.frame.getPixels().pixel(140, 30), gui::kBlackCColor);
}

TEST(GuiFrame, AViewMayRemoveItselfWhileHandlingAClick)
{
    guitest::Window w;
    auto* owned = w.frame.add(std::make_unique<Patch>(CRect{10, 10, 60, 60}, kRed));
    owned->removeItselfOnClick = true;
    w.window.click({20, 20});  // released after the click, not during it (sanitizers watch)
    EXPECT_EQ(w.frame.getNbViews(), 0u);

    Patch borrowed(CRect{10, 10, 60, 60}, kGreen);
    borrowed.removeItselfOnClick = true;
    w.frame.addBorrowedView(&borrowed);
    w.window.click({20, 20});
    EXPECT_EQ(borrowed.clicks, 1);
    EXPECT_FALSE(w.frame.containsView(&borrowed));
    w.frame.addBorrowedView(&borrowed);  // and can come back
    w.window.click({20, 20});
    EXPECT_EQ(borrowed.clicks, 2);
}

TEST(GuiFrame, ViewsTheCallerKeepsOutliveTheFrame)
{
    Patch page(CRect{0, 0, 50, 50}, kRed), veil(CRect{0, 0, 50, 50}, kVeil);
    gui::CTextEdit field(CRect{5, 5, 45, 25}, nullptr, -1, "text");
    {
        auto frame = std::make_unique<gui::CFrame>(CRect{0, 0, 100, 100}, nullptr);
        frame->addBorrowedView(&page);
        frame->setModalView(&veil);
        field.setFrame(frame.get());
        frame->setFocusView(&field);
        frame->add(std::make_unique<Patch>(CRect{60, 60, 90, 90}, kGreen));
    }
    // The frame let go of all of them (sanitizers watch the views' own ends).
    EXPECT_EQ(page.getFrame(), nullptr);
    EXPECT_EQ(veil.getFrame(), nullptr);
    EXPECT_EQ(field.getFrame(), nullptr);
    EXPECT_FALSE(field.isEditing());
}

TEST(GuiFrame, EditGesturesReachTheEditorInterface)
{
    guitest::Window w;
    const gui::CBitmap lamp = guitest::filmStrip(2, 22, 22);
    w.frame.add(std::make_unique<gui::COnOffButton>(CRect{10, 10, 32, 32}, nullptr, 21, &lamp));
    w.window.click({20, 20});
    EXPECT_EQ(w.recorder.log, (std::vector<std::string>{"begin 21", "end 21"}));  // no listener: no value
}

TEST(GuiMessageBox, WaitsForItsAnswerInsideTheWindow)
{
    guitest::Window w(400, 300);
    const struct {
        gui::MessageButtons buttons;
        int answer;  // 1 yes/OK, 0 no, -1 nobody answers
        bool result;
    } cases[] = {{gui::MessageButtons::yesNo, 1, true},
                 {gui::MessageButtons::yesNo, 0, false},
                 {gui::MessageButtons::yesNo, -1, false},
                 {gui::MessageButtons::ok, 1, true},
                 {gui::MessageButtons::ok, -1, true}};
    for (const auto& c : cases) {
        if (c.answer >= 0)
            w.window.whenModal([&](HeadlessWindow& window) {
                // Drawn inside the window, centred.
                EXPECT_EQ(window.render().pixel(200, 128), (CColor{240, 240, 240, 255}));
                EXPECT_TRUE(window.answerMessageBox(c.answer == 1));
            });
        EXPECT_EQ(gui::runMessageBox(w.frame, "Forget Learned MidiCC?", "Warning!", c.buttons), c.result);
        EXPECT_EQ(w.frame.getNbPopups(), 0u);
    }
    // Without a platform window nobody can be asked.
    gui::CFrame bare({0, 0, 100, 100}, nullptr);
    EXPECT_FALSE(gui::runMessageBox(bare, "?", "Warning!", gui::MessageButtons::yesNo));
    EXPECT_TRUE(gui::runMessageBox(bare, "!", "Error!", gui::MessageButtons::ok));
}

gui::PixelBuffer smallPicture()
{
    gui::PixelBuffer source(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, guitest::patternColor(x * 40, y * 70));
    source.setPixel(4, 2, {10, 20, 30, 0});
    return source;
}

TEST(GuiPixelBuffer, CopiesAnAreaInAWindowSystemsLayout)
{
    const gui::PixelBuffer source = smallPicture();
    // Blue, green, red, opaque, in rows of the stride.
    std::vector<uint8_t> bgrx(2 * 12, 0);
    gui::copyToBgrx(source, {3, 1, 6, 3}, bgrx.data(), 12);  // clipped to columns 3 and 4
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const CColor c = source.pixel(3 + x, 1 + y);
            const uint8_t* p = &bgrx[size_t(y) * 12 + size_t(x) * 4];
            EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}),
                      (std::vector<uint8_t>{c.blue, c.green, c.red, 255}));
        }
        EXPECT_EQ(bgrx[size_t(y) * 12 + 8], 0);  // nothing beyond the buffer's last column
    }
}

TEST(GuiBitmap, DecodesPngAndWithoutAnImageMeasuresNothingAndDrawsNothing)
{
    const gui::PixelBuffer source = smallPicture();
    const std::vector<uint8_t> png = gui::encodePng(source);
    const gui::CBitmap decoded(std::as_bytes(std::span(png)));
    ASSERT_EQ(decoded.width(), 5);
    ASSERT_EQ(decoded.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(decoded.pixel(x, y), source.pixel(x, y)) << x << "," << y;

    const std::vector<uint8_t> damaged(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const uint8_t garbage[] = {1, 2, 3};
    for (const gui::CBitmap& none : {gui::CBitmap(), gui::CBitmap(std::as_bytes(std::span(damaged))),
                                     gui::CBitmap(std::as_bytes(std::span(garbage)))}) {
        EXPECT_EQ(none.width(), 0);
        EXPECT_EQ(none.height(), 0);
        guitest::Window w;
        auto* view = w.frame.add(std::make_unique<gui::CView>(CRect{0, 0, 50, 50}));
        view->setBackground(&none);
        EXPECT_EQ(w.window.render().pixel(10, 10), gui::kBlackCColor);
    }
}

TEST(GuiFont, DrawsAntiAliasedTextInItsColourAndBoldIsWider)
{
    const gui::FontSet& fonts = guitest::liberationFonts();
    gui::PixelBuffer pixels(120, 30);
    gui::CDrawContext context(pixels, fonts);
    context.fillRect({0, 0, 120, 30}, gui::kBlackCColor);
    context.drawString("Ombrelin 2.0", {0, 0, 120, 30}, gui::kNormalFont, {255, 255, 188, 255});
    int full = 0, partial = 0, left = 120, right = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            const CColor c = pixels.pixel(x, y);
            if (c.red == 0)
                continue;
            EXPECT_GE(c.red, c.blue);  // the colour's tint, never another
            ++(c.red >= 200 ? full : partial);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 20);
    EXPECT_NEAR((left + right) / 2.0, 60, 3);  // centred
    gui::CFontDesc bold{12, gui::FontStyle::bold, nullptr};
    EXPECT_GT(context.textWidth("Ombrelin", bold), context.textWidth("Ombrelin", gui::kNormalFont));
    EXPECT_NEAR(context.textWidth("Ombrelin", gui::kNormalFont), 48, 6);

    const uint8_t notAFont[] = {0, 1, 0, 0, 0, 0};
    EXPECT_EQ(gui::FontFace::fromBytes(std::as_bytes(std::span(notAFont))), nullptr);
    gui::FontSet none;
    gui::CDrawContext faceless(pixels, none);
    EXPECT_EQ(faceless.textWidth("text", gui::kNormalFont), 0.0);
}

}  // namespace
