// The scoped X error handler of the backend.
#include "platform/gui/x11/X11Errors.h"

namespace gui::x11 {

namespace {

// The innermost live scope; the handler walks outwards to the one of the failing connection.
ErrorScope* gInnermost = nullptr;
std::uint64_t gCaught = 0;

}  // namespace

std::uint64_t caughtErrors() { return gCaught; }

ErrorScope::ErrorScope(Display* display)
    : display_(display), outer_(gInnermost), previous_(XSetErrorHandler(&ErrorScope::handle))
{
    gInnermost = this;
}

ErrorScope::~ErrorScope()
{
    // What is still on its way belongs to this scope too.
    XSync(display_, False);
    gInnermost = outer_;
    XSetErrorHandler(previous_);
}

bool ErrorScope::sync()
{
    XSync(display_, False);
    return firstError_ == 0;
}

int ErrorScope::handle(Display* display, XErrorEvent* event)
{
    for (ErrorScope* scope = gInnermost; scope; scope = scope->outer_)
        if (scope->display_ == display) {
            ++gCaught;
            if (scope->firstError_ == 0)
                scope->firstError_ = event->error_code;
            return 0;
        }
    // Not ours: the handler before the outermost scope decides (Xlib's default when there was none).
    ErrorScope* outermost = gInnermost;
    while (outermost && outermost->outer_)
        outermost = outermost->outer_;
    return outermost && outermost->previous_ ? outermost->previous_(display, event) : 0;
}

}  // namespace gui::x11
