// The hosted window on Linux: the X11 backend in the parent a host gives as an X window id.
#include <cstdint>

#include "platform/gui/HostedWindow.h"
#include "platform/gui/x11/X11Errors.h"
#include "platform/gui/x11/X11Window.h"

namespace gui {

namespace {

class X11Hosted final : public HostedWindow {
public:
    explicit X11Hosted(std::unique_ptr<X11Window> window) : window_(std::move(window)) {}
    void idle() override { window_->idle(); }
    void close() override { window_->close(); }
    std::uint64_t failedRequests() const override { return x11::caughtErrors(); }

private:
    std::unique_ptr<X11Window> window_;
};

}  // namespace

std::unique_ptr<HostedWindow> openHostedWindow(CFrame& frame, void* parent)
{
    if (!parent)
        return nullptr;
    std::string error;
    auto window = X11Window::open(frame, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)), error);
    if (!window)
        return nullptr;
    return std::make_unique<X11Hosted>(std::move(window));
}

}  // namespace gui
