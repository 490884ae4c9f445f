// Text laid out for a width in the Liberation face: paragraphs wrapped, names fitted by both ends,
// and the message box that wraps its text instead of cutting it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "GuiFixtures.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TextLayout.h"

namespace {

constexpr double kSize = 12;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

double widthOf(std::string_view text) { return guitest::liberationFonts().regular->textWidth(text, kSize); }

// The words of text, in order, wherever its lines were broken.
std::vector<std::string> words(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        for (size_t at = 0; at < line.size();) {
            const size_t end = std::min(line.find(' ', at), line.size());
            if (end > at)
                out.push_back(line.substr(at, end - at));
            at = end + 1;
        }
    return out;
}

TEST(GuiTextLayout, WrapsBetweenWordsKeepsEveryWordAndBreaksOnlyWhatCannotFit)
{
    const gui::FontFace* face = guitest::liberationFonts().regular.get();
    const std::string text = "The sound set folder 07-Bagpipe holds 31 sample files; a set may have at most 25.\n\n"
                             "Second paragraph";
    const auto lines = gui::wrapText(text, 200, face, kSize);
    ASSERT_GT(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_LE(widthOf(line), 200) << line;
    EXPECT_EQ(words(lines), words({text.substr(0, text.find('\n')), "Second paragraph"}));
    EXPECT_EQ(lines[lines.size() - 2], "") << "the empty paragraph stays";
    EXPECT_EQ(lines.back(), "Second paragraph");
    // Lines are as full as they can be: the next line's first word would not have fitted.
    for (size_t i = 0; i + 2 < lines.size() - 1; ++i) {
        const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
        EXPECT_GT(widthOf(lines[i] + " " + next), 200) << lines[i];
    }
    // A word wider than the line is broken between characters, each piece within the width.
    const std::string path = "/home/user/Music/Brelvox/Ombrelin-QRV-Data/07-Bagpipe-Of-The-Highlands";
    const auto pieces = gui::wrapText(path, 120, face, kSize);
    EXPECT_GT(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(widthOf(piece), 120) << piece;
        joined += piece;
    }
    EXPECT_EQ(joined, path);
    // Without a face nothing is wider than the line: breaks at "\n" alone.
    EXPECT_EQ(gui::wrapText("one two\nthree", 1, nullptr, kSize), (std::vector<std::string>{"one two", "three"}));
}

TEST(GuiTextLayout, FitsANameByItsBeginningAndItsEnd)
{
    const gui::FontFace* face = guitest::liberationFonts().regular.get();
    EXPECT_EQ(gui::fitText("Sitar", 80, face, kSize), "Sitar");
    for (const std::string name : {"Renaissance Lute Long", "Lüté-Renaissance-ÄÖÜ-Long", "Abcdefghijklmnopqrstuv"}) {
        SCOPED_TRACE(name);
        const std::string shown = gui::fitText(name, 80, face, kSize);
        EXPECT_LE(widthOf(shown), 80);
        const size_t cut = shown.find(kEllipsis);
        ASSERT_NE(cut, std::string::npos);
        const std::string head = shown.substr(0, cut), tail = shown.substr(cut + kEllipsis.size());
        EXPECT_GE(head.size() + 1, tail.size());
        EXPECT_GE(tail.size(), 2u) << "the end shows too";
        EXPECT_EQ(name.substr(0, head.size()), head);
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        // As much as fits: one more character of the name would not.
        EXPECT_GT(widthOf(name.substr(0, head.size() + 1) + std::string(kEllipsis) + tail), 80);
    }
}

TEST(GuiMessageBox, ALongTextWrapsInsideTheBoxAndTheBoxGrowsWithinTheWindow)
{
    const gui::CRect window{0, 0, 927, 524};
    const std::string text =
        "The sound set folder \"07-Bagpipe\" holds 31 sample files; a set may have at most 25. The files after "
        "the 25th by name are left out.";
    gui::MessageBoxView box(window, text, "Error!", gui::MessageButtons::ok, &guitest::liberationFonts());
    const gui::CRect r = box.boxRect();
    EXPECT_GT(r.width(), 360);
    EXPECT_LE(r.width(), 560);
    EXPECT_TRUE(window.contains({r.left, r.top}) && window.contains({r.right - 1, r.bottom - 1}));
    ASSERT_GT(box.lines().size(), 1u);
    for (const std::string& line : box.lines())
        EXPECT_LE(widthOf(line), r.width() - 24) << line;
    EXPECT_EQ(words(box.lines()), words({text}));
    EXPECT_GE(box.buttonRect(0).top, r.top + 22 + box.lines().size() * 18) << "the button lies below the text";
    // A short text keeps the narrowest box on one line.
    gui::MessageBoxView small(window, "Error Saving to Registry!", "Error!", gui::MessageButtons::ok,
                              &guitest::liberationFonts());
    EXPECT_EQ(small.boxRect().width(), 360);
    EXPECT_EQ(small.lines(), std::vector<std::string>{"Error Saving to Registry!"});
}

}  // namespace
