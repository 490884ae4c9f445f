#include "platform/gui/MessageBox.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/TextLayout.h"

namespace gui {

namespace {

constexpr double kBoxWidth = 360;   // the narrowest box
constexpr double kWidestBox = 560;  // lines longer than this are hard to read: they wrap
constexpr double kWindowMargin = 16;  // the least room between the box and the window's edges
constexpr double kTitleHeight = 22;
constexpr double kLineHeight = 18;
constexpr double kButtonWidth = 72;
constexpr double kButtonHeight = 22;
constexpr double kMargin = 12;
constexpr CColor kVeilColor{0, 0, 0, 96};
constexpr CColor kBoxColor{240, 240, 240, 255};
constexpr CColor kTitleColor{60, 60, 60, 255};
constexpr CColor kTitleTextColor{255, 255, 255, 255};
constexpr CColor kTextColor{16, 16, 16, 255};
constexpr CColor kButtonColor{214, 214, 214, 255};
constexpr CColor kEdgeColor{96, 96, 96, 255};

}  // namespace

bool runMessageBox(CFrame& frame, std::string_view text, std::string_view title, MessageButtons buttons)
{
    if (!frame.getPlatformWindow())
        return buttons == MessageButtons::ok;
    MessageBoxView box(frame.getViewSize(), text, title, buttons, &frame.getFonts());
    frame.openPopup(&box);
    frame.runModalLoop([&] { return box.isFinished(); });
    frame.closePopup(&box);
    return box.isFinished() ? box.answer() : buttons == MessageButtons::ok;
}

MessageBoxView::MessageBoxView(const CRect& window, std::string_view text, std::string_view title,
                               MessageButtons buttons, const FontSet* fonts)
    : CView(window), title_(title), buttons_(buttons)
{
    const FontFace* face = fonts ? fonts->resolve(kNormalFont) : nullptr;
    const double widest = std::max(kBoxWidth, std::min(kWidestBox, window.width() - 2 * kWindowMargin));
    lines_ = wrapText(text, widest - 2 * kMargin, face, kNormalFont.size);  // without a face, at "\n" alone
    // As wide as the widest line (or the title) needs, within the narrowest and the widest box.
    double needed = 0;
    if (face) {
        needed = face->textWidth(title_, kNormalFont.size);
        for (const std::string& line : lines_)
            needed = std::max(needed, face->textWidth(line, kNormalFont.size));
    }
    const double width = std::clamp(std::ceil(needed) + 2 * kMargin, kBoxWidth, widest);
    const double height = kTitleHeight + kMargin + lines_.size() * kLineHeight + kMargin + kButtonHeight + kMargin;
    const double left = std::round(window.left + (window.width() - width) / 2);
    const double top = std::round(window.top + std::max(0.0, (window.height() - height) / 2));
    box_ = {left, top, left + width, top + height};
}

CRect MessageBoxView::buttonRect(int button) const
{
    const double top = box_.bottom - kMargin - kButtonHeight;
    const int count = static_cast<int>(buttonCount());
    const double totalWidth = count * kButtonWidth + (count - 1) * kMargin;
    const double left = std::round(box_.left + (box_.width() - totalWidth) / 2) + button * (kButtonWidth + kMargin);
    if (button < 0 || button >= count)
        return {};
    return {left, top, left + kButtonWidth, top + kButtonHeight};
}

void MessageBoxView::finish(bool answer)
{
    finished_ = true;
    answer_ = answer;
}

void MessageBoxView::draw(CDrawContext& context)
{
    context.fillRect(getViewSize(), kVeilColor);
    context.fillRect(box_, kBoxColor);
    const CRect titleBar{box_.left, box_.top, box_.right, box_.top + kTitleHeight};
    context.fillRect(titleBar, kTitleColor);
    context.drawString(title_, titleBar.inset(kMargin, 0), kNormalFont, kTitleTextColor, HoriAlign::left);
    double y = titleBar.bottom + kMargin;
    for (const std::string& line : lines_) {
        context.drawString(line, {box_.left + kMargin, y, box_.right - kMargin, y + kLineHeight}, kNormalFont,
                           kTextColor, HoriAlign::left);
        y += kLineHeight;
    }
    const char* captions[2] = {buttons_ == MessageButtons::ok ? "OK" : "Yes", "No"};
    for (int b = 0; b < static_cast<int>(buttonCount()); ++b) {
        const CRect r = buttonRect(b);
        context.fillRect(r, kButtonColor);
        context.frameRect(r, kEdgeColor);
        context.drawString(captions[b], r, kNormalFont, kTextColor);
    }
    context.frameRect(box_, kEdgeColor);
    setDirty(false);
}

MouseResult MessageBoxView::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) == kLButton) {
        for (int b = 0; b < static_cast<int>(buttonCount()); ++b)
            if (buttonRect(b).contains(where))
                finish(b == 0);
    }
    return MouseResult::handled;
}

bool MessageBoxView::onKeyDown(const KeyEvent& key)
{
    if (key.virt == VirtualKey::enter)
        finish(true);
    else if (key.virt == VirtualKey::escape)
        finish(buttons_ == MessageButtons::ok);
    return true;
}

}  // namespace gui
