// Input of the X11 backend: X events turned into the frame's mouse, wheel and key calls.
//
// Buttons 1 to 3 are the left, middle and right buttons, 8 and 9 the kit's fourth and fifth; the
// pointer is grabbed from the first press to the last release, so a drag goes on outside the
// window. Buttons 4/5 turn the wheel away from and towards the user; 6/7 (sideways) come as the
// same turns with Shift held. Keys give their text through the input method when the display has
// one (UTF-8, composed characters included), else through the key symbol; with Control held a key
// gives its own letter. A click takes the keyboard focus for the window.
// User-interface thread only; the caller holds an ErrorScope.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/gui/Frame.h"

namespace gui::x11 {

class Input {
public:
    explicit Input(Display* display) : display_(display) {}
    ~Input() { detach(); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /// Starts the input method for window, adding what it needs to eventMask.
    void attach(Window window, long eventMask);
    void detach();
    bool hasInputMethod() const { return ic_ != nullptr; }
    /// Hands one event of window to frame; events that are no input are ignored.
    void deliver(XEvent& event, Window window, CFrame& frame);

    /// The key events of one key press.
    std::vector<KeyEvent> translateKey(XKeyEvent& event);

private:
    Display* display_;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    ButtonState held_ = 0;
    bool grabbed_ = false;
};

/// The kit's modifier bits of an X event state.
ButtonState modifiersOf(unsigned state);

}  // namespace gui::x11
