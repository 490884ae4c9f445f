// Clickable picture controls: the on/off button, the frame-stepping animation button and the
// splash screen.
//
// COnOffButton: a picture of two frames stacked vertically, off (top) and on (bottom); on means a
//   value above the minimum. A left click switches between minimum and maximum as one edit
//   gesture; wheel steps add the wheel increment (clamped).
// CAutoAnimation: a film strip of N frames of a given height (N = picture height / frame height);
//   the value's share of the range picks frame trunc(N * share), the last frame at the maximum. A
//   left click steps to the next frame (after the last, the first).
// CSplashScreen: a picture over its rectangle; a left click inside the splash area switches the
//   value between minimum and maximum and tells the listener.
#pragma once

#include "platform/gui/Control.h"

namespace gui {

class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                 int32_t style = 0);
    bool isOn() const { return getValue() > getMin(); }
    int32_t getStyle() const { return style_; }

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    bool onWheel(CPoint where, float distance, ButtonState buttons) override;
    std::unique_ptr<CView> newCopy() const override;

private:
    int32_t style_;
};

class CAutoAnimation : public CControl {
public:
    CAutoAnimation(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                   double heightOfOneImage, CPoint offset = {});
    int32_t getNumSubPixmaps() const { return subPixmaps_; }
    double getHeightOfOneImage() const { return frameHeight_; }
    CPoint getOffset() const { return offset_; }
    /// Steps the value one frame on, after the last back to the first.
    virtual void nextPixmap();
    /// Steps one frame back, before the first to the last.
    virtual void previousPixmap();

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    std::unique_ptr<CView> newCopy() const override;

private:
    int32_t subPixmaps_ = 0;
    double frameHeight_;
    CPoint offset_;
};

class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                  const CRect& splashArea, CPoint offset = {});
    const CRect& getSplashArea() const { return splashArea_; }

    void draw(CDrawContext& context) override;
    MouseResult onMouseDown(CPoint where, ButtonState buttons) override;
    std::unique_ptr<CView> newCopy() const override;

private:
    CRect splashArea_;
};

}  // namespace gui
