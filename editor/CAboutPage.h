// The about page: the full-window about picture with the version text in white in its box at the
// lower right. Laid over the window by the options command "About"; a left click anywhere takes it
// out of the frame again (the editor keeps it for another showing). User-interface thread only.
#pragma once

#include <string>

#include "platform/gui/Buttons.h"

namespace editor {

class CAboutPage : public gui::CSplashScreen {
public:
    /// Where the version text stands and in which colour.
    static constexpr gui::CRect kVersionRect{669, 384, 780, 400};
    static constexpr gui::CColor kVersionColor{255, 255, 255, 255};
    static constexpr size_t kMaxVersionText = 1023;

    CAboutPage(const gui::CRect& size, gui::CControlListener* listener, int32_t tag, const gui::CBitmap* background,
               std::string versionText);

    const std::string& getVersionText() const { return versionText_; }

    void draw(gui::CDrawContext& context) override;
    gui::MouseResult onMouseDown(gui::CPoint where, gui::ButtonState buttons) override;
    std::unique_ptr<gui::CView> newCopy() const override { return std::make_unique<CAboutPage>(*this); }

private:
    std::string versionText_;
};

}  // namespace editor
