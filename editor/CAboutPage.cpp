#include "editor/CAboutPage.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/TextEdit.h"

namespace editor {

CAboutPage::CAboutPage(const gui::CRect& size, gui::CControlListener* listener, int32_t tag,
                       const gui::CBitmap* background, std::string versionText)
    : CSplashScreen(size, listener, tag, background, size), versionText_(std::move(versionText))
{
    if (versionText_.size() > kMaxVersionText)
        versionText_.resize(kMaxVersionText);
}

void CAboutPage::draw(gui::CDrawContext& context)
{
    bounceValue();
    if (const gui::CBitmap* picture = getBackground())
        context.drawBitmap(*picture, getViewSize(), {});
    // A text beginning with a blank hides the version.
    if (!versionText_.empty() && versionText_[0] != ' ') {
        gui::CTextEdit version(kVersionRect, getListener(), 0, versionText_);
        version.setFontColor(kVersionColor);
        version.setTransparency(true);
        version.setHoriAlign(gui::HoriAlign::center);
        version.draw(context);
    }
    setDirty(false);
}

gui::MouseResult CAboutPage::onMouseDown(gui::CPoint where, gui::ButtonState buttons)
{
    if (gui::mouseButtons(buttons) != gui::kLButton || !getSplashArea().contains(where))
        return gui::MouseResult::notHandled;
    if (gui::CFrame* frame = getFrame()) {
        frame->removeView(this);  // borrowed: the editor keeps the page
        frame->setDirty(true);
    }
    return CSplashScreen::onMouseDown(where, buttons);
}

}  // namespace editor
