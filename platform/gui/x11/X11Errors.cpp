// The scoped X error handler of the backend.
#include "platform/gui/x11/X11Errors.h"

#include <utility>

namespace gui::x11 {

namespace {

// The innermost live scope; the handler walks outwards to the one of the failing connection.
ErrorScope* gInnermost = nullptr;
std::uint64_t gCaught = 0;
// Scopes alive on every stack, and the handler that was set before the first of them: errors of
// other connections go there, and it is set again when the last scope ends.
int gLive = 0;
XErrorHandler gPrevious = nullptr;

}  // namespace

std::uint64_t caughtErrors() { return gCaught; }

ErrorScope* exchangeScopes(ErrorScope* chain) { return std::exchange(gInnermost, chain); }

ErrorScope::ErrorScope(Display* display) : display_(display), outer_(gInnermost)
{
    // Set again by every scope: a host may have set a handler of its own meanwhile.
    const XErrorHandler before = XSetErrorHandler(&ErrorScope::handle);
    if (before != &ErrorScope::handle)
        gPrevious = before;
    ++gLive;
    gInnermost = this;
}

ErrorScope::~ErrorScope()
{
    // What is still on its way belongs to this scope too.
    XSync(display_, False);
    gInnermost = outer_;
    if (--gLive == 0)
        XSetErrorHandler(gPrevious);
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
    // Not ours: the handler set before ours decides (Xlib's default when there was none).
    return gPrevious ? gPrevious(display, event) : 0;
}

}  // namespace gui::x11
