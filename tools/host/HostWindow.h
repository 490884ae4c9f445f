// The host tool's top-level window, in which a plug-in opens its editor as a child window: an X11
// window on Linux (HostWindowX11.cpp), a Win32 window in the Windows build (HostWindowWin32.cpp).
// Only those two files know the window system.
//
// One thread only: the one that created the window, which is also the thread that calls the
// plug-in's editor (open, idle, close). Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/PngFile.h"

namespace host {

class HostWindow {
public:
    /// Opens a window whose inside measures width x height pixels and shows it. On failure (no
    /// display to connect to, no window made) returns nullptr and puts the reason into error.
    static std::unique_ptr<HostWindow> open(const std::string& title, int width, int height, std::string& error);

    virtual ~HostWindow() = default;

    /// What effEditOpen receives as its parent: the X window id or the HWND, pointer-sized.
    virtual void* parentHandle() const = 0;
    /// Gives the inside the new size (the window keeps it fixed against the user).
    virtual void resize(int width, int height) = 0;
    /// The size of the inside as the window system reports it now.
    virtual void size(int& width, int& height) const = 0;
    /// Handles what the window system has sent, waiting for it at most timeoutMs milliseconds.
    /// Returns false once the user has asked to close the window.
    virtual bool handleEvents(int timeoutMs) = 0;
    /// Reads back what the window shows now, the plug-in's child windows included. On failure
    /// returns false and puts the reason into error.
    virtual bool capture(Picture& picture, std::string& error) = 0;
    /// Fills the inside with a child window of eight colour bars (kTestBars, left to right), drawn
    /// as a plug-in draws its own child window; for checking the window and capture path without
    /// a plug-in.
    virtual bool showTestPattern(std::string& error) = 0;

    /// The bars of the test pattern, as 0xRRGGBB.
    static constexpr std::uint32_t kTestBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                                   0xff00ff, 0xff0000, 0x0000ff, 0x202020};

protected:
    HostWindow() = default;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
};

}  // namespace host
