#include "platform/gui/Knob.h"

#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

namespace gui {

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, int32_t subPixmaps,
                     double heightOfOneImage, const CBitmap* background, CPoint offset)
    : CControl(size, listener, tag, background), subPixmaps_(std::max(subPixmaps, 0)),
      frameHeight_(heightOfOneImage), offset_(offset)
{
}

int32_t CAnimKnob::currentFrame() const
{
    if (subPixmaps_ <= 1)
        return 0;
    return static_cast<int32_t>(std::lround(getValueNormalized() * (subPixmaps_ - 1)));
}

void CAnimKnob::draw(CDrawContext& context)
{
    if (const CBitmap* strip = getBackground(); strip && subPixmaps_ > 0)
        context.drawBitmap(*strip, getViewSize(), {offset_.x, offset_.y + currentFrame() * frameHeight_});
    setDirty(false);
}

void CAnimKnob::rebase(CPoint where, ButtonState buttons)
{
    dragStart_ = where;
    dragStartValue_ = getValueNormalized();
    dragFine_ = (buttons & kShift) != 0;
}

MouseResult CAnimKnob::onMouseDown(CPoint where, ButtonState buttons)
{
    if (mouseButtons(buttons) != kLButton)
        return MouseResult::notHandled;
    beginEdit();
    dragging_ = true;
    rebase(where, buttons);
    return MouseResult::handled;
}

MouseResult CAnimKnob::onMouseMoved(CPoint where, ButtonState buttons)
{
    if (!dragging_)
        return MouseResult::notHandled;
    // Pressing or releasing Shift starts a new reference, so the knob does not jump.
    if (((buttons & kShift) != 0) != dragFine_)
        rebase(where, buttons);
    const double pixels = (where.x - dragStart_.x) + (dragStart_.y - where.y);
    const double share = pixels / kKnobDragPixels * (dragFine_ ? kKnobFineFactor : 1.0);
    const float normalized = static_cast<float>(std::clamp(dragStartValue_ + share, 0.0, 1.0));
    changeByUser(getMin() + normalized * (getMax() - getMin()));
    return MouseResult::handled;
}

MouseResult CAnimKnob::onMouseUp(CPoint where, ButtonState buttons)
{
    if (!dragging_)
        return MouseResult::notHandled;
    dragging_ = false;
    endEdit();
    return MouseResult::handled;
}

bool CAnimKnob::onWheel(CPoint where, float distance, ButtonState buttons)
{
    const float normalized = std::clamp(getValueNormalized() + getWheelInc() * distance, 0.0f, 1.0f);
    changeByUser(getMin() + normalized * (getMax() - getMin()));
    return true;
}

std::unique_ptr<CView> CAnimKnob::newCopy() const
{
    auto copy = std::make_unique<CAnimKnob>(*this);
    copy->dragging_ = false;
    return copy;
}

}  // namespace gui
