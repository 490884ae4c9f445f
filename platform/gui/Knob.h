// A knob drawn from a film strip: a picture of frames stacked vertically, one chosen by the value.
//
// The value's share of the range picks the nearest of the frames, so the minimum shows the top
// frame and the maximum the last. A left drag moves the value linearly: every pixel to the right
// or upwards adds 1/kKnobDragPixels of the range (a tenth of that while Shift is held); the drag is
// one edit gesture. Wheel steps add the wheel increment (a share of the range) per step.
#pragma once

#include "platform/gui/Control.h"

namespace gui {

/// Pixels of mouse travel that sweep a knob over its whole range.
inline constexpr double kKnobDragPixels = 200.0;
/// The share of that speed while Shift is held, for fine moves.
inline constexpr double kKnobFineFactor = 0.1;

class CAnimKnob : public CControl {
public:
    CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, int32_t subPixmaps, double heightOfOneImage,
              const CBitmap* background, CPoint offset = {});

    int32_t getNumSubPixmaps() const { return subPixmaps_; }
    double getHeightOfOneImage() const { return frameHeight_; }
    /// The frame the current value shows, 0 ... frames - 1.
    int32_t currentFrame() const;

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    MouseResult onMouseMoved(CPoint where, ButtonState buttons) override;
    MouseResult onMouseUp(CPoint where, ButtonState buttons) override;
    bool onWheel(CPoint where, float distance, ButtonState buttons) override;
    std::unique_ptr<CView> newCopy() const override;

private:
    void rebase(CPoint where, ButtonState buttons);

    int32_t subPixmaps_;
    double frameHeight_;
    CPoint offset_;
    bool dragging_ = false;
    CPoint dragStart_;
    float dragStartValue_ = 0;  // normalised
    bool dragFine_ = false;
};

}  // namespace gui
