#include "platform/gui/headless/HeadlessWindow.h"

#include <fstream>

#include "platform/gui/MenuPopup.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Utf8.h"

namespace gui {

namespace {

CPoint centreOf(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

template <typename T>
T* topPopup(CFrame& frame)
{
    for (size_t i = frame.getNbPopups(); i-- > 0;)
        if (auto* popup = dynamic_cast<T*>(frame.getPopup(i)))
            return popup;
    return nullptr;
}

}  // namespace

HeadlessWindow::HeadlessWindow(CFrame& frame) : frame_(frame) { frame_.setPlatformWindow(this); }

HeadlessWindow::~HeadlessWindow()
{
    if (frame_.getPlatformWindow() == this)
        frame_.setPlatformWindow(nullptr);
}

void HeadlessWindow::runModalLoop(const std::function<bool()>& finished, ModalKind)
{
    ++modalLoops_;
    frame_.idle();
    while (!finished()) {
        if (script_.empty()) {
            // Nobody left to answer: dismiss, and stop whether or not that ended it.
            key(VirtualKey::escape);
            frame_.idle();
            return;
        }
        Step step = std::move(script_.front());
        script_.pop_front();
        step(*this);
        frame_.idle();
    }
}

std::vector<CRect> HeadlessWindow::takeShownAreas()
{
    std::vector<CRect> areas = std::move(shown_);
    shown_.clear();
    return areas;
}

MouseResult HeadlessWindow::mouseDown(CPoint where, ButtonState buttons) { return frame_.onMouseDown(where, buttons); }
MouseResult HeadlessWindow::mouseMove(CPoint where, ButtonState buttons) { return frame_.onMouseMoved(where, buttons); }
MouseResult HeadlessWindow::mouseUp(CPoint where, ButtonState buttons) { return frame_.onMouseUp(where, buttons); }

MouseResult HeadlessWindow::click(CPoint where, ButtonState buttons)
{
    const MouseResult result = mouseDown(where, buttons);
    mouseUp(where, buttons);
    return result;
}

void HeadlessWindow::drag(CPoint from, CPoint to, int steps, ButtonState buttons)
{
    mouseDown(from, buttons);
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i)
        mouseMove({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, buttons);
    mouseUp(to, buttons);
}

bool HeadlessWindow::wheel(CPoint where, float distance, ButtonState buttons)
{
    return frame_.onWheel(where, distance, buttons);
}

bool HeadlessWindow::key(const KeyEvent& event) { return frame_.onKeyDown(event); }

void HeadlessWindow::type(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const char32_t c = utf8::decode(text, at, length);
        at += length;
        key(KeyEvent{c, VirtualKey::none, 0});
    }
}

bool HeadlessWindow::chooseMenuItem(int32_t position)
{
    MenuPopup* list = topPopup<MenuPopup>(frame_);
    if (!list || list->levelCount() == 0)
        return false;
    list->scrollTo(list->levelCount() - 1, position);
    const CRect r = list->itemRect(list->levelCount() - 1, position);
    if (r.isEmpty())
        return false;
    mouseMove(centreOf(r), 0);
    click(centreOf(r));
    return true;
}

bool HeadlessWindow::answerMessageBox(bool yes)
{
    MessageBoxView* box = topPopup<MessageBoxView>(frame_);
    if (!box)
        return false;
    const int button = yes ? 0 : 1;
    if (static_cast<size_t>(button) >= box->buttonCount())
        return false;
    click(centreOf(box->buttonRect(button)));
    return true;
}

const PixelBuffer& HeadlessWindow::render()
{
    frame_.idle();
    return frame_.getPixels();
}

bool HeadlessWindow::writePng(const std::string& path)
{
    render();
    return writePng(path, frame_.getViewSize());
}

bool HeadlessWindow::writePng(const std::string& path, const CRect& area)
{
    const std::vector<uint8_t> png = encodePng(render(), area);
    if (png.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace gui
