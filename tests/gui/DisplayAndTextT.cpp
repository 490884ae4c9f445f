// Parameter displays and text fields: clamping, value texts, what is painted, and text editing.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

#include "GuiFixtures.h"
#include "platform/gui/ParamDisplay.h"
#include "platform/gui/TextEdit.h"

namespace {

using gui::CRect;
using gui::KeyEvent;
using gui::VirtualKey;

bool semitoneText(float value, char* text, void*)
{
    std::snprintf(text, gui::kValueTextSize, "%d st", static_cast<int>(11 * value + 1));
    return true;
}

TEST(GuiParamDisplay, KeepsValuesInItsRangeAndFormatsThem)
{
    gui::CParamDisplay display(CRect{0, 0, 40, 19});
    display.setMin(-12);
    display.setMax(12);
    const struct {
        float value;
        const char* text;
    } cases[] = {{13, "12.00"}, {-40, "-12.00"}, {0.5f, "0.50"}, {6, "6.00"}, {-5, "-5.00"}, {NAN, "-12.00"}};
    // The full stop stays whatever the host's locale (where the system has a decimal comma one).
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& c : cases) {
        display.setValue(c.value);
        EXPECT_EQ(display.valueText(), c.text) << c.value;
    }
    std::setlocale(LC_NUMERIC, before.c_str());

    gui::CParamDisplay bend(CRect{0, 0, 40, 19});
    bend.setValueToStringProc(semitoneText);
    bend.setValue(1.0f);
    EXPECT_EQ(bend.valueText(), "12 st");
    bend.setValue(3.0f);  // clamped to 1 before the text is made
    EXPECT_EQ(bend.valueText(), "12 st");
}

TEST(GuiParamDisplay, PaintsTheWindowPictureUnderItsTextAndNoBackColour)
{
    guitest::Window w;
    const gui::CBitmap picture = guitest::patternBitmap(200, 120);
    w.frame.setBackground(&picture);
    const CRect r{60, 40, 120, 59};
    auto* display = w.frame.add(std::make_unique<gui::CParamDisplay>(r, &picture));
    display->setBackOffset({60, 40});
    display->setTransparency(true);
    display->setTextTransparency(true);
    display->setBackColor({255, 0, 0, 255});
    display->setFontColor({255, 255, 255, 255});
    display->setFont(gui::kNormalFontSmall);
    display->setValue(0.25f);
    const gui::PixelBuffer& pixels = w.window.render();
    int textPixels = 0, other = 0;
    for (int y = 40; y < 59; ++y) {
        for (int x = 60; x < 120; ++x) {
            const gui::CColor c = pixels.pixel(x, y);
            if (c == guitest::patternColor(x, y))
                continue;
            // Anything else is white glyph ink over the picture, never the red back colour.
            const gui::CColor p = guitest::patternColor(x, y);
            ++(c.red >= p.red && c.green >= p.green && c.blue >= p.blue ? textPixels : other);
        }
    }
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(other, 0);
    // Even opaque, the picture stands in for back colour and frame; a picture without an image
    // leaves the window picture under the display.
    display->setTransparency(false);
    display->setTextTransparency(false);
    display->setStyle(gui::kNoTextStyle);
    EXPECT_EQ(w.window.render().pixel(61, 42), guitest::patternColor(61, 42));
    const gui::CBitmap empty;
    display->setBackground(&empty);
    EXPECT_EQ(w.window.render().pixel(61, 42), guitest::patternColor(61, 42));
    // Without a picture the back colour fills and the frame colour edges it, or neither when transparent.
    display->setBackground(nullptr);
    display->setFrameColor({0, 0, 255, 255});
    EXPECT_EQ(w.window.render().pixel(61, 42), (gui::CColor{255, 0, 0, 255}));
    EXPECT_EQ(w.frame.getPixels().pixel(60, 42), (gui::CColor{0, 0, 255, 255}));
    display->setStyle(gui::kNoTextStyle | gui::kNoFrame);
    EXPECT_EQ(w.window.render().pixel(60, 42), (gui::CColor{255, 0, 0, 255}));
    display->setTransparency(true);
    EXPECT_EQ(w.window.render().pixel(60, 42), guitest::patternColor(60, 42));
}

struct EditWindow : guitest::Window {
    EditWindow()
    {
        edit = frame.add(std::make_unique<gui::CTextEdit>(CRect{20, 40, 180, 60}, &recorder, -1, "D:\\Audio"));
    }
    void focus() { window.click({100, 50}); }
    gui::CTextEdit* edit;
};

TEST(GuiTextEdit, TypingSelectionAndDeletion)
{
    EditWindow w;
    w.window.click({21, 50});  // at the far left: the caret before the first character
    ASSERT_TRUE(w.edit->isEditing());
    EXPECT_EQ(w.edit->getCaret(), 0u);
    w.window.key(VirtualKey::end);
    w.window.type("\\Sitar é");
    EXPECT_EQ(w.edit->getText(), "D:\\Audio\\Sitar é");
    w.window.key(VirtualKey::backspace);  // one character, both bytes of é
    EXPECT_EQ(w.edit->getText(), "D:\\Audio\\Sitar ");
    for (int i = 0; i < 6; ++i)
        w.window.key(VirtualKey::left, gui::kShift);
    EXPECT_EQ(w.edit->getSelectionStart(), 9u);
    EXPECT_EQ(w.edit->getSelectionEnd(), 15u);
    w.window.type("Oud");
    EXPECT_EQ(w.edit->getText(), "D:\\Audio\\Oud");
    w.window.key(VirtualKey::home);
    w.window.key(VirtualKey::del);
    w.window.key(KeyEvent{'a', VirtualKey::none, gui::kControl});
    w.window.type("E:");
    EXPECT_EQ(w.edit->getText(), "E:");
    // Enter ends the editing; without immediate text change the listener hears once, then.
    EXPECT_TRUE(w.recorder.log.empty());
    w.window.key(VirtualKey::enter);
    EXPECT_FALSE(w.edit->isEditing());
    EXPECT_EQ(w.recorder.log, std::vector<std::string>{"value -1 0"});
    // Escape puts back the text the editing started with.
    w.focus();
    w.window.type("xyz");
    w.window.key(VirtualKey::escape);
    EXPECT_EQ(w.edit->getText(), "E:");
    EXPECT_EQ(w.recorder.log.size(), 1u);
}

TEST(GuiTextEdit, ClicksAndDragsPlaceTheCaretAtTheNearestCharacterBoundary)
{
    EditWindow w;
    w.focus();
    // While editing the text starts 3 pixels into the field.
    const auto bounds = guitest::liberationFonts().regular->boundaries("D:\\Audio", gui::kNormalFont.size);
    auto xOf = [&](size_t index) { return 20 + 3 + bounds[index].second; };
    const double halfway4 = (xOf(4) + xOf(5)) / 2;
    w.window.click({halfway4 - 0.6, 50});
    EXPECT_EQ(w.edit->getCaret(), 4u);
    w.window.click({halfway4 + 0.6, 50});
    EXPECT_EQ(w.edit->getCaret(), 5u);
    w.window.drag({xOf(1), 50}, {xOf(6) + 0.3, 50});
    EXPECT_EQ(w.edit->getSelectionStart(), 1u);
    EXPECT_EQ(w.edit->getSelectionEnd(), 6u);
    w.window.click({xOf(2), 50}, gui::kLButton | gui::kShift);  // Shift extends from the anchor
    EXPECT_EQ(w.edit->getSelectionStart(), 1u);
    EXPECT_EQ(w.edit->getSelectionEnd(), 2u);
    w.window.click({179, 50});  // right of the text: its end
    EXPECT_EQ(w.edit->getCaret(), w.edit->getText().size());
}

TEST(GuiTextEdit, PasteTakesTheFirstLineFromTheHookOrTheClipboard)
{
    EditWindow w;
    w.focus();
    w.window.key(KeyEvent{'a', VirtualKey::none, gui::kControl});
    w.window.setClipboardText("/home/me/Audio\nsecond line");
    w.window.key(KeyEvent{'v', VirtualKey::none, gui::kControl});
    EXPECT_EQ(w.edit->getText(), "/home/me/Audio");
    w.edit->setPasteHook([] { return std::string("\t/srv"); });
    w.window.key(KeyEvent{'v', VirtualKey::none, gui::kControl});
    EXPECT_EQ(w.edit->getText(), "/home/me/Audio/srv");
}

TEST(GuiTextEdit, ImmediateTextChangeReportsEveryKeystrokeAndMaxLengthKeepsWholeCharacters)
{
    EditWindow w;
    w.edit->setImmediateTextChange(true);
    w.edit->setText("ab");
    w.edit->setMaxLength(5);
    w.focus();
    w.window.type("cé!");  // c fits, é (2 bytes) fits, ! does not
    EXPECT_EQ(w.edit->getText(), "abcé");
    EXPECT_EQ(w.recorder.log.size(), 3u);
    w.window.click({10, 10});  // a click elsewhere ends the editing, nothing more to report
    EXPECT_FALSE(w.edit->isEditing());
    EXPECT_EQ(w.recorder.log.size(), 3u);
    w.edit->setText("abcdéf");
    EXPECT_EQ(w.edit->getText(), "abcd");
}

TEST(GuiTextEdit, ShowsCaretAndSelectionOnlyWhileEditing)
{
    EditWindow w;
    w.edit->setBackColor({0, 0, 0, 255});
    w.edit->setFontColor({255, 255, 255, 255});
    auto count = [&](const CRect& r, auto&& test) {
        int found = 0;
        const gui::PixelBuffer& pixels = w.window.render();
        for (int y = int(r.top); y < int(r.bottom); ++y)
            for (int x = int(r.left); x < int(r.right); ++x)
                found += test(pixels.pixel(x, y)) ? 1 : 0;
        return found;
    };
    auto inkIn = [&](const CRect& r) { return count(r, [](gui::CColor c) { return c.red > 0; }); };
    auto selectedIn = [&](const CRect& r) { return count(r, [](gui::CColor c) { return c.blue > c.red + 30; }); };
    const CRect startOfField{21, 41, 24, 59};
    EXPECT_EQ(inkIn(startOfField), 0);  // centred text, nothing at the left edge
    w.window.click({21, 50});
    EXPECT_GT(inkIn(startOfField), 10);  // text moved left, caret at its start
    const CRect field{21, 41, 179, 59};
    EXPECT_EQ(selectedIn(field), 0);
    w.window.key(KeyEvent{'a', VirtualKey::none, gui::kControl});
    EXPECT_GT(selectedIn(field), 50);
    w.window.key(VirtualKey::enter);
    EXPECT_EQ(selectedIn(field), 0);
}

}  // namespace
