// A modal message box drawn by the kit inside the window: a title, lines of text and the buttons
// OK, or Yes and No, over a darkened window. The text's lines end at "\n" and, given the faces it
// is drawn with, wrap between words: the box is as wide as its widest line needs, from 360 up to
// 560 pixels (less in a window narrower than that and its margins), and as tall as its lines.
//
// runMessageBox waits through the platform's nested event loop until a button is clicked (Enter
// answers OK or Yes, Escape OK or No) and returns true for OK or Yes. Without a platform window
// nobody can answer: it returns at once, true for OK and false (No) for a question.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Font.h"
#include "platform/gui/View.h"

namespace gui {

class CFrame;

enum class MessageButtons { ok, yesNo };

bool runMessageBox(CFrame& frame, std::string_view text, std::string_view title, MessageButtons buttons);

class MessageBoxView : public CView {
public:
    /// A box for window's rectangle; without fonts (a frame with none) lines end at "\n" only.
    MessageBoxView(const CRect& window, std::string_view text, std::string_view title, MessageButtons buttons,
                   const FontSet* fonts = nullptr);

    bool isFinished() const { return finished_; }
    bool answer() const { return answer_; }
    /// Button 0 is OK or Yes, button 1 No.
    CRect buttonRect(int button) const;
    size_t buttonCount() const { return buttons_ == MessageButtons::ok ? 1 : 2; }
    const CRect& boxRect() const { return box_; }
    /// The text's lines as the box draws them.
    const std::vector<std::string>& lines() const { return lines_; }

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    bool onWheel(CPoint where, float distance, ButtonState buttons) override { return true; }
    bool onKeyDown(const KeyEvent& key) override;
    std::unique_ptr<CView> newCopy() const override { return nullptr; }

private:
    void finish(bool answer);

    std::vector<std::string> lines_;
    std::string title_;
    MessageButtons buttons_;
    CRect box_;
    bool finished_ = false;
    bool answer_ = false;
};

}  // namespace gui
