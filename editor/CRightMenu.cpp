#include "editor/CRightMenu.h"

#include <algorithm>
#include <cstdio>

#include "editor/CQuorAnimatedButton.h"
#include "editor/PanelLayout.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"

namespace VstGraph {

CRightMenu::CRightMenu(const gui::CRect& size, gui::CControlListener* listener, gui::CControl* coveredControl)
    : CControl(size, listener, panel::tag::LearnOverlay), coveredControl_(coveredControl)
{
}

void CRightMenu::draw(gui::CDrawContext&) { setDirty(false); }

gui::MouseResult CRightMenu::onMouseDown(gui::CPoint where, gui::ButtonState buttons)
{
    // The right button is the learn menu's; everything else acts on the control below.
    if (rightOnly(buttons)) {
        runLearnMenu(where);
        return gui::MouseResult::handledNoMore;
    }
    if (!coveredControl_)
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
    // A mode button steps its modes: a share of the range would fall between two of them.
    if (auto* modes = dynamic_cast<editor::CQuorAnimatedButton*>(coveredControl_)) {
        if (modes->stepByWheel(distance))
            if (gui::CControlListener* listener = getListener())
                listener->valueChanged(coveredControl_);
        return true;
    }
    const float value = coveredControl_->getValue() + coveredControl_->getWheelInc() * distance;
    coveredControl_->setValue(std::clamp(value, 0.0f, 1.0f));
    if (gui::CControlListener* listener = getListener())
        listener->valueChanged(coveredControl_);
    return true;
}

void CRightMenu::runLearnMenu(gui::CPoint where)
{
    gui::CFrame* frame = getFrame();
    if (!frame || popupMenu_)
        return;
    auto menu = std::make_unique<gui::COptionMenu>(gui::CRect{where.x, where.y, where.x + 1, where.y + 1}, nullptr, 0,
                                                   nullptr, gui::kNoTextStyle | gui::kNoFrame | gui::kMultipleCheckStyle);
    if (markedController_ != 0) {
        char forget[32];
        std::snprintf(forget, sizeof forget, "Forget CC %d", static_cast<int>(markedController_));
        menu->addEntry("MidiLearn New");
        menu->addEntry(forget);
    } else {
        menu->addEntry("MidiLearn");
    }
    popupMenu_ = frame->add(std::move(menu));
    // Returns once the user has chosen or dismissed the menu.
    popupMenu_->popup(where);
    const bool learn = popupMenu_->isCheckEntry(0);
    const bool forgetChosen = popupMenu_->getNbEntries() > 1 && popupMenu_->isCheckEntry(1);
    frame->removeView(popupMenu_);
    popupMenu_ = nullptr;
    if ((learn || forgetChosen) && coveredControl_) {
        float command = static_cast<float>(coveredControl_->getTag());
        if (forgetChosen)
            command += kForgetOffset;
        setValue(command);
        if (gui::CControlListener* listener = getListener())
            listener->valueChanged(this);
    }
}

std::unique_ptr<gui::CView> CRightMenu::newCopy() const { return std::make_unique<CRightMenu>(*this); }

}  // namespace VstGraph
