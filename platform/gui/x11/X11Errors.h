// X errors on the backend's own connection, caught instead of ending the host.
//
// Xlib has one error handler for the whole process, and its default ends the process. A host may
// destroy the window it gave an editor before it closes the editor; every request on the editor's
// window then fails with BadWindow or BadDrawable. While an ErrorScope lives, errors on its
// connection are counted instead; errors on any other connection go to the handler that was set
// before. Scopes nest. Every call of the backend that touches its connection runs inside one.
// Every error a scope catches is also counted for the whole library (caughtErrors), so a host's
// test can see whether any request failed.
// The scopes of one stack form a chain; a window whose event handling runs on a fiber (Fiber.h)
// keeps its own chain, swapped in with exchangeScopes whenever it switches stacks.
// User-interface thread only (the scope swaps a process-wide handler).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace gui::x11 {

/// Errors caught by all scopes since the library was loaded.
std::uint64_t caughtErrors();

class ErrorScope;

/// Makes chain the innermost scope of the running stack and returns the one that was; a fiber
/// calls it on each switch, so that each stack's scopes nest among themselves.
ErrorScope* exchangeScopes(ErrorScope* chain);

class ErrorScope {
public:
    explicit ErrorScope(Display* display);
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

    /// Waits for the server to answer every request so far; true when none of the requests since
    /// the scope began failed.
    bool sync();
    /// The error code of the first failure seen since the scope began (0 = none).
    int firstError() const { return firstError_; }

private:
    static int handle(Display* display, XErrorEvent* event);
    Display* display_;
    ErrorScope* outer_;
    int firstError_ = 0;
};

}  // namespace gui::x11
