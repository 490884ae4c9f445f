#include "platform/gui/Control.h"

#include <cmath>

#include "platform/gui/Frame.h"

namespace gui {

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, const CBitmap* background)
    : CView(size), listener_(listener), tag_(tag)
{
    setBackground(background);
}

CControl::CControl(const CControl& other)
    : CView(other), listener_(other.listener_), tag_(other.tag_), value_(other.value_), min_(other.min_),
      max_(other.max_), default_(other.default_), wheelInc_(other.wheelInc_)
{
}

CControl::~CControl()
{
    // A gesture cut short by the view's end still ends for whoever heard it begin.
    if (editing_)
        endEdit();
}

void CControl::setValue(float value)
{
    if (std::isnan(value))
        value = min_;
    if (value == value_)
        return;
    value_ = value;
    setDirty(true);
}

float CControl::getValueNormalized() const
{
    const float range = max_ - min_;
    if (!(range > 0))
        return 0;
    return std::clamp((value_ - min_) / range, 0.0f, 1.0f);
}

void CControl::setValueNormalized(float normalized)
{
    setValue(min_ + std::clamp(normalized, 0.0f, 1.0f) * (max_ - min_));
}

void CControl::bounceValue()
{
    if (value_ > max_)
        setValue(max_);
    else if (value_ < min_)
        setValue(min_);
}

void CControl::valueChanged()
{
    if (listener_)
        listener_->valueChanged(this);
}

void CControl::beginEdit()
{
    if (editing_)
        return;
    editing_ = true;
    if (CFrame* frame = getFrame())
        frame->beginEdit(tag_);
}

void CControl::endEdit()
{
    if (!editing_)
        return;
    editing_ = false;
    if (CFrame* frame = getFrame())
        frame->endEdit(tag_);
}

void CControl::changeByUser(float value)
{
    const float before = value_;
    setValue(std::max(min_, std::min(value, max_)));
    if (value_ != before)
        valueChanged();
}

std::unique_ptr<CView> CControl::newCopy() const { return std::make_unique<CControl>(*this); }

}  // namespace gui
