#include "editor/CPathDialogue.h"

#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/TextLayout.h"

namespace editor {

namespace {

constexpr gui::CColor kStroke{53, 53, 53, 255};
constexpr gui::CColor kVeil{40, 120, 255, 111};
constexpr gui::CColor kInk{255, 255, 188, 255};
constexpr gui::CColor kButton{255, 102, 102, 144};
constexpr double kStrokeWidth = 2;
constexpr double kFieldMargin = 0.2;          // of the width, either side of the field
constexpr double kFieldTop = 10.0 / 21.0;     // of the height, above and below the field
constexpr double kFontOfLine = 5.0 / 7.0;     // text size and line spacing, in field heights
constexpr double kCaptionDrop = 1.8;          // the OK caption sits this much below its button
constexpr double kRefusalGap = 0.6;           // field heights between the OK button and a refusal
constexpr double kRefusalFont = 0.56;         // a refusal's text size, in field heights
constexpr double kRefusalLineSpacing = 1.3;   // of its text size
constexpr gui::CColor kRefusalInk{255, 214, 120, 255};
constexpr const char* kLines[3] = {
    "Please paste or write the full path to the \"Brelvox Data\"",
    "folder in the field below and click OK.",
    "Then reload the plugin or your DAW project.",
};

gui::CRect offset(gui::CRect r, double dy)
{
    r.top += dy;
    r.bottom += dy;
    return r;
}

}  // namespace

CPathDialogue::CPathDialogue(const gui::CRect& size, gui::CControlListener* listener)
    : CControl(size, listener, -1), owner_(listener)
{
    const double w = size.right - size.left, h = size.bottom - size.top;
    fieldRect_ = {size.left + kFieldMargin * w, size.top + kFieldTop * h, size.right - kFieldMargin * w,
                  size.bottom - kFieldTop * h};
    textField_ = std::make_unique<gui::CTextEdit>(fieldRect_, listener, -1, kPrompt);
    textField_->setImmediateTextChange(true);
}

CPathDialogue::CPathDialogue(const CPathDialogue& other)
    : CControl(other), textField_(std::make_unique<gui::CTextEdit>(other.fieldRect_, other.owner_, -1,
                                                                   other.textField_->getText())),
      fieldRect_(other.fieldRect_), pathText_(other.pathText_), owner_(other.owner_), tooLong_(other.tooLong_)
{
    textField_->setImmediateTextChange(true);
}

CPathDialogue::~CPathDialogue()
{
    if (gui::CFrame* frame = textField_->getFrame())
        if (frame->getFocusView() == textField_.get())
            frame->setFocusView(nullptr);
    textField_->setFrame(nullptr);
}

void CPathDialogue::setInitialPath(const std::string& setting)
{
    if (setting.size() > 3) {
        textField_->setText(setting);
        pathText_ = setting.substr(0, kMaxPathLength);
    } else {
        textField_->setText(kPrompt);
    }
}

gui::CRect CPathDialogue::lineRect(int line) const
{
    const double h = lineHeight();
    return offset(fieldRect_, -5 * h + line * kFontOfLine * h);
}

gui::CRect CPathDialogue::okRect() const { return offset(fieldRect_, 2 * lineHeight()); }

gui::CRect CPathDialogue::refusalRect() const
{
    const double h = lineHeight();
    const gui::CRect ok = okRect();
    return {fieldRect_.left, ok.bottom + kRefusalGap * h, fieldRect_.right, getViewSize().bottom - h};
}

void CPathDialogue::refuse(std::string why)
{
    refusal_ = std::move(why);
    setDirty(true);
}

void CPathDialogue::draw(gui::CDrawContext& context)
{
    context.fillRect(getViewSize(), kVeil);
    context.frameRect(getViewSize(), kStroke, kStrokeWidth);
    const gui::CFontDesc font{kFontOfLine * lineHeight(), gui::FontStyle::bold, nullptr};
    for (int line = 0; line < 3; ++line)
        context.drawString(kLines[line], lineRect(line), font, kInk, gui::HoriAlign::left, true);
    context.fillRect(okRect(), kButton);
    context.frameRect(okRect(), kStroke, kStrokeWidth);
    context.drawString("OK", offset(okRect(), kCaptionDrop), font, kInk, gui::HoriAlign::center, true);
    if (!refusal_.empty()) {
        // Why the path was not taken, wrapped to the field's width below the button.
        const gui::CFontDesc small{kRefusalFont * lineHeight(), gui::FontStyle::bold, nullptr};
        const gui::CRect area = refusalRect();
        const double step = small.size * kRefusalLineSpacing;
        double top = area.top;
        for (const std::string& line : gui::wrapText(refusal_, area.width(), context.fonts().resolve(small), small.size)) {
            context.drawString(line, {area.left, top, area.right, top + step}, small, kRefusalInk, gui::HoriAlign::left,
                               true);
            top += step;
        }
    }
    textField_->setFont(font);
    textField_->draw(context);
    setDirty(false);
}

gui::MouseResult CPathDialogue::onMouseDown(gui::CPoint where, gui::ButtonState buttons)
{
    gui::CFrame* frame = getFrame();
    if (gui::mouseButtons(buttons) != gui::kLButton || !frame)
        return gui::MouseResult::notHandled;
    if (getViewSize().contains(where) && !fieldRect_.contains(where)) {
        confirm();
        return gui::MouseResult::handledNoMore;
    }
    if (fieldRect_.contains(where)) {
        textField_->setFrame(frame);
        const gui::MouseResult r = textField_->onMouseDown(where, buttons);
        setDirty(true);
        return r;
    }
    return gui::MouseResult::notHandled;
}

gui::MouseResult CPathDialogue::onMouseMoved(gui::CPoint where, gui::ButtonState buttons)
{
    // A drag that began in the field selects there.
    if (!textField_->isEditing())
        return gui::MouseResult::notHandled;
    setDirty(true);
    return textField_->onMouseMoved(where, buttons);
}

gui::MouseResult CPathDialogue::onMouseUp(gui::CPoint where, gui::ButtonState buttons)
{
    if (!textField_->isEditing())
        return gui::MouseResult::notHandled;
    return textField_->onMouseUp(where, buttons);
}

bool CPathDialogue::onKeyDown(const gui::KeyEvent&)
{
    // Keys reach the field while it has the focus; none is for the veil itself.
    setDirty(true);
    return false;
}

void CPathDialogue::confirm()
{
    gui::CFrame* frame = getFrame();
    if (textField_->getText().size() > kMaxPathLength) {
        if (tooLong_)
            tooLong_();
        return;
    }
    pathText_ = textField_->getText();
    refusal_.clear();
    if (owner_)
        owner_->valueChanged(this);
    if (!refusal_.empty()) {
        setDirty(true);
        return;  // stays, saying why
    }
    if (frame && frame->getFocusView() == textField_.get())
        frame->setFocusView(nullptr);
    textField_->looseFocus();
    if (frame)
        frame->setModalView(nullptr);
}

}  // namespace editor
