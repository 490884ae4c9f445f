// A private X server for the X11 backend's tests: Xvfb on a display number it picks itself
// (-displayfd, so test processes running in parallel never race for one), started once per test
// process and ended when it exits; DISPLAY points at it. It never resets (-noreset): a server
// resetting after its last client left refuses the next one for a moment. A test connection to it makes the
// host's side: the parent windows, the events a user gives, the selections to paste from.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace x11test {

/// Starts the server if needed; false (with the reason in why) when Xvfb is missing or fails.
bool startServer(std::string& why);

/// Skips the calling test when there is no server (fails it under CI, where there must be one).
#define QRV_REQUIRE_X_SERVER()                                                   \
    do {                                                                         \
        std::string why_;                                                        \
        if (!x11test::startServer(why_)) {                                       \
            if (x11test::serverRequired())                                       \
                FAIL() << why_;                                                  \
            GTEST_SKIP() << why_;                                                \
        }                                                                        \
    } while (false)

bool serverRequired();

/// A connection playing the host: opened on the private server, closed at the end.
struct HostConnection {
    HostConnection();
    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    /// A mapped top-level window of width x height, as a host makes for an editor.
    Window makeParent(int width, int height);
    /// The children of window.
    int childCount(Window window);
    /// The pixel at (x, y) of window as the server shows it, as 0xRRGGBB.
    unsigned long pixel(Window window, int x, int y);
    /// A key code that gives keysym: the keyboard's own, or a spare one the keyboard map is given
    /// for it (every client then hears of the new map).
    unsigned keycodeFor(unsigned long keysym);
    /// Sends event to window as the server would deliver it, and waits until it is out.
    void send(Window window, XEvent event);

    Display* display = nullptr;
};

}  // namespace x11test
