// The hosted window on Windows: the Win32 backend in the parent a host gives as an HWND.
#include <string>

#include "platform/gui/HostedWindow.h"
#include "platform/gui/win32/Win32Window.h"

namespace gui {

namespace {

class Win32Hosted final : public HostedWindow {
public:
    explicit Win32Hosted(std::unique_ptr<Win32Window> window) : window_(std::move(window)) {}
    void idle() override { window_->idle(); }
    void close() override { window_->close(); }

private:
    std::unique_ptr<Win32Window> window_;
};

}  // namespace

std::unique_ptr<HostedWindow> openHostedWindow(CFrame& frame, void* parent)
{
    if (!parent)
        return nullptr;
    std::string error;
    auto window = Win32Window::open(frame, parent, error);
    if (!window)
        return nullptr;
    return std::make_unique<Win32Hosted>(std::move(window));
}

}  // namespace gui
