#include "platform/gui/Buttons.h"

#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

namespace gui {

// --- on/off button ---

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                           int32_t style)
    : CControl(size, listener, tag, background), style_(style)
{
}

void COnOffButton::draw(CDrawContext& context)
{
    if (const CBitmap* picture = getBackground())
        context.drawBitmap(*picture, getViewSize(), {0, isOn() ? picture->height() / 2.0 : 0.0});
    setDirty(false);
}

MouseResult COnOffButton::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) != kLButton)
        return MouseResult::notHandled;
    beginEdit();
    changeByUser(isOn() ? getMin() : getMax());
    endEdit();
    return MouseResult::handledNoMore;
}

bool COnOffButton::onWheel(CPoint where, float distance, ButtonState buttons)
{
    const float normalized = std::clamp(getValueNormalized() + getWheelInc() * distance, 0.0f, 1.0f);
    changeByUser(getMin() + normalized * (getMax() - getMin()));
    return true;
}

std::unique_ptr<CView> COnOffButton::newCopy() const { return std::make_unique<COnOffButton>(*this); }

// --- animation button ---

CAutoAnimation::CAutoAnimation(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                               double heightOfOneImage, CPoint offset)
    : CControl(size, listener, tag, background), frameHeight_(heightOfOneImage), offset_(offset)
{
    if (background && heightOfOneImage > 0)
        subPixmaps_ = static_cast<int32_t>(background->height() / heightOfOneImage);
}

void CAutoAnimation::nextPixmap()
{
    if (subPixmaps_ <= 0)
        return;
    const float step = (getMax() - getMin()) / subPixmaps_;
    float next = getValue() + step;
    if (next > getMax() - step / 2)
        next = getMin();
    setValue(next);
}

void CAutoAnimation::previousPixmap()
{
    if (subPixmaps_ <= 0)
        return;
    const float step = (getMax() - getMin()) / subPixmaps_;
    float previous = getValue() - step;
    if (previous < getMin() - step / 2)
        previous = getMin() + step * (subPixmaps_ - 1);
    setValue(previous);
}

void CAutoAnimation::draw(CDrawContext& context)
{
    if (const CBitmap* strip = getBackground(); strip && subPixmaps_ > 0) {
        const int frame = std::min(static_cast<int>(subPixmaps_ * getValueNormalized()), subPixmaps_ - 1);
        context.drawBitmap(*strip, getViewSize(), {offset_.x, offset_.y + frame * frameHeight_});
    }
    setDirty(false);
}

MouseResult CAutoAnimation::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) != kLButton)
        return MouseResult::notHandled;
    beginEdit();
    nextPixmap();
    valueChanged();
    endEdit();
    return MouseResult::handledNoMore;
}

std::unique_ptr<CView> CAutoAnimation::newCopy() const { return std::make_unique<CAutoAnimation>(*this); }

// --- splash screen ---

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background,
                             const CRect& splashArea, CPoint offset)
    : CControl(size, listener, tag, background), splashArea_(splashArea)
{
    setBackOffset(offset);
}

void CSplashScreen::draw(CDrawContext& context)
{
    if (const CBitmap* picture = getBackground())
        context.drawBitmap(*picture, getViewSize(), getBackOffset());
    setDirty(false);
}

MouseResult CSplashScreen::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) != kLButton || !splashArea_.contains(where))
        return MouseResult::notHandled;
    changeByUser(getValue() > getMin() ? getMin() : getMax());
    setDirty(true);
    return MouseResult::handledNoMore;
}

std::unique_ptr<CView> CSplashScreen::newCopy() const { return std::make_unique<CSplashScreen>(*this); }

}  // namespace gui
