// The transparent overlay over every knob, switch and mode button: it lets the mouse through to
// the control below, turns the wheel into value changes of that control, and keeps the number of
// the controller learned for the control's parameter (0 = none), which its right-click menu shows.
//
// A wheel step adds the covered control's wheel increment (clamped to 0 ... 1) and tells the
// listener valueChanged(covered control), as a change of the control itself, with no edit gesture;
// over a mode button it steps the modes, and tells only when the mode changed. Without a covered
// control nothing passes.
//
// A right click pops up the learn menu at the mouse: "MidiLearn", or "MidiLearn New" and
// "Forget CC n" when controller n is marked. A choice tells the listener valueChanged(overlay) with
// the value of the covered control's tag (learn) or that tag + 1000 (forget); a dismissed menu
// sends nothing. User-interface thread only.
#pragma once

#include "platform/gui/Control.h"

namespace gui {
class COptionMenu;
}

namespace VstGraph {

class CRightMenu : public gui::CControl {
public:
    /// What a choice to forget adds to the covered control's tag in the value it reports.
    static constexpr float kForgetOffset = 1000;

    CRightMenu(const gui::CRect& size, gui::CControlListener* listener, gui::CControl* coveredControl);

    gui::CControl* getCoveredControl() const { return coveredControl_; }
    int32_t getMarkedController() const { return markedController_; }
    void setMarkedController(int32_t controller) { markedController_ = controller; }

    void draw(gui::CDrawContext& context) override;
    gui::MouseResult onMouseDown(gui::CPoint where, gui::ButtonState buttons) override;
    gui::MouseResult onMouseMoved(gui::CPoint where, gui::ButtonState buttons) override;
    gui::MouseResult onMouseUp(gui::CPoint where, gui::ButtonState buttons) override;
    bool onWheel(gui::CPoint where, float distance, gui::ButtonState buttons) override;
    std::unique_ptr<gui::CView> newCopy() const override;

private:
    static bool rightOnly(gui::ButtonState buttons) { return gui::mouseButtons(buttons) == gui::kRButton; }

    void runLearnMenu(gui::CPoint where);

    gui::CControl* coveredControl_;
    gui::COptionMenu* popupMenu_ = nullptr;  // while the learn menu is open
    int32_t markedController_ = 0;
};

}  // namespace VstGraph
