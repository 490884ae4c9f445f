// The three-state mode button of the mono and drone modes: a film strip of three frames whose
// value steps 0 → 1/3 → 2/3 → 0 with every left click.
//
// Frame trunc(N · value) is drawn, so a value of 1 (a wheel turned to the end) shows none of them
// and the window picture shows through; a value above 1 set from outside becomes 0. Each step is
// told to the listener, with the begin and the end of an edit around it. User-interface thread.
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
    std::unique_ptr<gui::CView> newCopy() const override;
};

}  // namespace editor
