// The data path dialogue: a translucent blue veil over the whole window with three lines that ask
// for the data folder, a text field centred in the window and an OK button below it.
//
// A left click in the field starts its text entry (typing, the clipboard's paste); a left click
// anywhere else confirms: the field's text becomes the confirmed path, the owner hears
// valueChanged(dialogue), and the dialogue leaves the frame's modal view (the editor keeps it),
// unless the owner refused the path meanwhile (refuse): then it stays and shows why below its OK
// button, until the next confirmation. A text longer than the confirmed path can hold is refused:
// the owner is told through pathTooLong and the dialogue stays. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/Control.h"

namespace gui {
class CTextEdit;
}

namespace editor {

class CPathDialogue : public gui::CControl {
public:
    /// Characters the confirmed path holds (a terminating zero follows in the stored form).
    static constexpr size_t kMaxPathLength = 259;
    /// What the field shows until a path is there.
    static constexpr const char* kPrompt = "click here before pasting the path";

    CPathDialogue(const gui::CRect& size, gui::CControlListener* listener);
    ~CPathDialogue() override;
    CPathDialogue(const CPathDialogue& other);

    /// Shows a stored setting of more than 3 characters in the field and takes it as the path.
    void setInitialPath(const std::string& setting);
    const std::string& getPathText() const { return pathText_; }
    gui::CTextEdit* getTextField() const { return textField_.get(); }
    const gui::CRect& getFieldRect() const { return fieldRect_; }
    gui::CRect lineRect(int line) const;
    gui::CRect okRect() const;
    /// Called instead of a confirmation when the field holds more than kMaxPathLength bytes.
    void setTooLongHandler(std::function<void()> handler) { tooLong_ = std::move(handler); }
    /// Called by the owner while it hears a confirmation: the path is not taken, the dialogue
    /// stays and shows why.
    void refuse(std::string why);
    /// Why the last confirmed path was refused; empty when it was taken.
    const std::string& refusal() const { return refusal_; }
    /// Where the refusal's lines are drawn.
    gui::CRect refusalRect() const;

    void draw(gui::CDrawContext& context) override;
    gui::MouseResult onMouseDown(gui::CPoint where, gui::ButtonState buttons) override;
    gui::MouseResult onMouseMoved(gui::CPoint where, gui::ButtonState buttons) override;
    gui::MouseResult onMouseUp(gui::CPoint where, gui::ButtonState buttons) override;
    bool onKeyDown(const gui::KeyEvent& key) override;
    std::unique_ptr<gui::CView> newCopy() const override { return std::make_unique<CPathDialogue>(*this); }

private:
    void confirm();
    double lineHeight() const { return fieldRect_.bottom - fieldRect_.top; }

    std::unique_ptr<gui::CTextEdit> textField_;
    gui::CRect fieldRect_;
    std::string pathText_;
    gui::CControlListener* owner_;
    std::function<void()> tooLong_;
    std::string refusal_;
};

}  // namespace editor
