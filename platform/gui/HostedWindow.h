// A frame shown inside a host's window, whatever the platform: the child window that shows the
// frame's pixels and gives it the input it receives (x11/X11Window on Linux, win32/Win32Window on
// Windows).
//
// The parent is what a host passes to an editor: an X11 window id on Linux, an HWND on Windows.
// openHostedWindow gives none when no window can be made there (no display, a bad parent); the
// frame then stays drawn only into its own pixels. User-interface thread only, like the frame.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/Frame.h"

namespace gui {

class HostedWindow {
public:
    virtual ~HostedWindow() = default;
    /// One turn: the input that arrived, the frame's idle, and what changed shown.
    virtual void idle() = 0;
    /// Requests to the window system that failed and were caught, in all the hosted windows this
    /// library has made so far (a destroyed parent makes some fail); 0 where nothing is counted.
    virtual std::uint64_t failedRequests() const { return 0; }
    /// Takes the window off the host's window now, for an owner whose window's code may still be
    /// running or waiting in a nested loop; from then on it shows nothing and its loops return.
    /// Where the loops wait on a fiber between host calls (X11), the code they suspended runs to
    /// its end here, unless close is called from inside it; afterwards the frame is free again
    /// (CFrame::inUse) unless the caller itself is that code.
    virtual void close() {}
};

/// Makes a child window of parent showing frame, which becomes the frame's platform window.
std::unique_ptr<HostedWindow> openHostedWindow(CFrame& frame, void* parent);

}  // namespace gui
