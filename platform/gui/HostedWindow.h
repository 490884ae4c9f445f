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
    /// Takes the window off the host's window now, for an owner that must keep this object (and
    /// the frame) a while longer because a nested loop of the window is still on the call stack;
    /// from then on it shows nothing and its loops return. Where the platform's nested loop runs
    /// no host code (X11: only this window's own connection), the host cannot close the editor
    /// inside it, and the window simply goes when the object is released.
    virtual void close() {}
};

/// Makes a child window of parent showing frame, which becomes the frame's platform window.
std::unique_ptr<HostedWindow> openHostedWindow(CFrame& frame, void* parent);

}  // namespace gui
