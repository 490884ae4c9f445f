#include "editor/CRightMenu.h"

#include <algorithm>

#include "editor/PanelLayout.h"

namespace VstGraph {

CRightMenu::CRightMenu(const gui::CRect& size, gui::CControlListener* listener, gui::CControl* coveredControl)
    : CControl(size, listener, panel::tag::LearnOverlay), coveredControl_(coveredControl)
{
}

void CRightMenu::draw(gui::CDrawContext&) { setDirty(false); }

gui::MouseResult CRightMenu::onMouseDown(gui::CPoint where, gui::ButtonState buttons)
{
    // The right button is the learn menu's; everything else acts on the control below.
    if (rightOnly(buttons) || !coveredControl_)
        return gui::MouseResult::notHandled;
    return coveredControl_->onMouseDown(where, buttons);
}

gui::MouseResult CRightMenu::onMouseMoved(gui::CPoint where, gui::ButtonState buttons)
{
    if (rightOnly(buttons) || !coveredControl_)
        return gui::MouseResult::notHandled;
    return coveredControl_->onMouseMoved(where, buttons);
}

gui::MouseResult CRightMenu::onMouseUp(gui::CPoint where, gui::ButtonState buttons)
{
    if (rightOnly(buttons) || !coveredControl_)
        return gui::MouseResult::notHandled;
    return coveredControl_->onMouseUp(where, buttons);
}

bool CRightMenu::onWheel(gui::CPoint, float distance, gui::ButtonState)
{
    if (!coveredControl_)
        return false;
    const float value = coveredControl_->getValue() + coveredControl_->getWheelInc() * distance;
    coveredControl_->setValue(std::clamp(value, 0.0f, 1.0f));
    if (gui::CControlListener* listener = getListener())
        listener->valueChanged(coveredControl_);
    return true;
}

std::unique_ptr<gui::CView> CRightMenu::newCopy() const { return std::make_unique<CRightMenu>(*this); }

}  // namespace VstGraph
