// A one-line text field: shows its text like a display and, with the focus, edits it.
//
// A left click takes the focus and places the caret at the nearest character boundary (Shift
// extends the selection, a drag selects). Typed characters replace the selection; Backspace and
// Delete remove it or one character; Left, Right, Home and End move the caret (Shift selects);
// Control+A selects all; Control+V pastes the paste hook's text, or else the platform clipboard's
// (its first line, control characters dropped). Enter, Tab or a click elsewhere end the editing
// and keep the text; Escape ends it and restores the text it started with. The listener hears
// valueChanged on every change with immediate text change, otherwise once when editing ends with
// a changed text. Texts are UTF-8; the maximum length, when set, counts bytes and never splits a
// character.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/ParamDisplay.h"

namespace gui {

class CTextEdit : public CParamDisplay {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, std::string text = {},
              const CBitmap* background = nullptr, int32_t style = 0);

    /// Replaces the text (cut to the maximum length); the caret goes to its end. Tells nobody.
    void setText(std::string text);
    const std::string& getText() const { return text_; }
    std::string valueText() const override { return text_; }
    void setImmediateTextChange(bool immediate) { immediate_ = immediate; }
    bool getImmediateTextChange() const { return immediate_; }
    /// Where a paste takes its text from instead of the platform clipboard; none restores that.
    void setPasteHook(std::function<std::string()> hook) { pasteHook_ = std::move(hook); }
    /// 0 = no limit.
    void setMaxLength(size_t bytes);

    bool isEditing() const { return editing_; }
    /// Caret and selection as byte offsets; the selection runs between anchor and caret.
    size_t getCaret() const { return caret_; }
    size_t getSelectionStart() const { return std::min(anchor_, caret_); }
    size_t getSelectionEnd() const { return std::max(anchor_, caret_); }
    void setSelection(size_t anchor, size_t caret);

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    MouseResult onMouseMoved(CPoint where, ButtonState buttons) override;
    MouseResult onMouseUp(CPoint where, ButtonState buttons) override;
    bool onKeyDown(const KeyEvent& key) override;
    void takeFocus() override;
    void looseFocus() override;
    std::unique_ptr<CView> newCopy() const override;

private:
    void insert(std::string_view text);
    void eraseSelection();
    void changed();
    void moveCaret(size_t to, bool extend);
    size_t boundaryAt(double x) const;
    double textOrigin(double textWidth) const;
    size_t clampToBoundary(size_t at) const;

    std::string text_;
    std::string original_;
    std::function<std::string()> pasteHook_;
    size_t maxLength_ = 0;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    double scroll_ = 0;  // pixels the text is moved left while editing, to keep the caret in view
    bool immediate_ = false;
    bool editing_ = false;
    bool selecting_ = false;
    bool restoring_ = false;
};

}  // namespace gui
