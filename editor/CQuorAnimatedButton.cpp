#include "editor/CQuorAnimatedButton.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

namespace editor {

CQuorAnimatedButton::CQuorAnimatedButton(const gui::CRect& size, gui::CControlListener* listener, int32_t tag,
                                         const gui::CBitmap* background, double heightOfOneImage,
                                         gui::CPoint offset)
    : CAutoAnimation(size, listener, tag, background, heightOfOneImage, offset)
{
}

void CQuorAnimatedButton::draw(gui::CDrawContext& context)
{
    const gui::CBitmap* strip = getBackground();
    if (strip && getNumSubPixmaps() > 0) {
        const double frame = std::trunc(getNumSubPixmaps() * getValue());
        const gui::CPoint offset = getOffset();
        context.drawBitmap(*strip, getViewSize(),
                           {offset.x, std::trunc(frame * getHeightOfOneImage()) + offset.y});
    }
    setDirty(false);
}

gui::MouseResult CQuorAnimatedButton::onMouseDown(gui::CPoint where, gui::ButtonState buttons)
{
    if (gui::mouseButtons(buttons) != gui::kLButton)
        return gui::MouseResult::notHandled;
    beginEdit();
    nextPixmap();
    setDirty(true);
    valueChanged();
    endEdit();
    return gui::MouseResult::handledNoMore;
}

void CQuorAnimatedButton::setValue(float value)
{
    CAutoAnimation::setValue(value > 1.0f ? 0.0f : value);
}

void CQuorAnimatedButton::nextPixmap()
{
    if (getNumSubPixmaps() <= 0)
        return;
    float value = getValue();
    if (value >= 1.0f) {
        value = 0.0f;
    } else {
        value += 1.0f / static_cast<float>(getNumSubPixmaps());
        if (value >= 1.0f)
            value = 0.0f;
    }
    setValue(value);
}

bool CQuorAnimatedButton::stepByWheel(float distance)
{
    const int modes = getNumSubPixmaps();
    if (modes <= 0 || !std::isfinite(distance))
        return false;
    wheelRest_ += distance;
    const float notches = std::trunc(wheelRest_);
    wheelRest_ -= notches;
    if (notches == 0)
        return false;
    // The mode shown now, by the same rule the drawing follows, and the one the notches reach.
    const int now = std::clamp(static_cast<int>(std::trunc(modes * getValue())), 0, modes - 1);
    const int next = std::clamp(now + static_cast<int>(std::clamp(notches, -float(modes), float(modes))), 0, modes - 1);
    if (next == now)
        return false;
    setValue(static_cast<float>(next) / static_cast<float>(modes));
    setDirty(true);
    return true;
}

std::unique_ptr<gui::CView> CQuorAnimatedButton::newCopy() const
{
    return std::make_unique<CQuorAnimatedButton>(*this);
}

}  // namespace editor
