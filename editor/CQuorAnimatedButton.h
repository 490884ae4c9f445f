// The three-state mode button of the mono and drone modes: a film strip of three frames whose
// value steps 0 → 1/3 → 2/3 → 0 with every left click.
//
// Frame trunc(N · value) is drawn, so a value of 1 shows none of them and the window picture shows
// through; a value above 1 set from outside becomes 0. Each click's step is told to the listener,
// with the begin and the end of an edit around it. The wheel (through the learn overlay) steps one
// mode a notch, up from the first to the last mode and back down, stopping at either end; parts of
// a notch add up until they make one. User-interface thread.
#pragma once

#include "platform/gui/Buttons.h"

namespace editor {

class CQuorAnimatedButton : public gui::CAutoAnimation {
public:
    CQuorAnimatedButton(const gui::CRect& size, gui::CControlListener* listener, int32_t tag,
                        const gui::CBitmap* background, double heightOfOneImage, gui::CPoint offset = {});

    void draw(gui::CDrawContext& context) override;
    gui::MouseResult onMouseDown(gui::CPoint where, gui::ButtonState buttons) override;
    void setValue(float value) override;
    void nextPixmap() override;
    /// Steps the mode by whole notches of distance (away from the user: on), within the first and
    /// the last mode; true when the mode changed (the caller tells the listener).
    bool stepByWheel(float distance);
    std::unique_ptr<gui::CView> newCopy() const override;

private:
    float wheelRest_ = 0;  // the part of a notch turned so far
};

}  // namespace editor
