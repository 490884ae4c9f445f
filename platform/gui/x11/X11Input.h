// Input of the X11 backend: X events turned into the frame's mouse, wheel and key calls.
//
// Buttons 1 to 3 are the left, middle and right buttons, 8 and 9 the kit's fourth and fifth. One
// button's gesture runs at a time: a press of another button while one is held, and that press's
// release, are left out. The pointer is grabbed from the press to its release, so a drag goes on
// outside the window. Buttons 4/5 turn the wheel away from and towards the user; 6/7 turn it sideways, to
// the left and to the right (kWheelSideways). Keys give their text through the input method when
// the display has one (UTF-8, composed characters included), else through the key symbol; with
// Control held a key gives its own letter.
//
// The keyboard stays the host's: the window takes the keyboard focus only when a click leaves a
// view of the frame editing text, and gives it back to where it was when a later click leaves
// none. While no view edits text, keys the frame does not use go on to the host's window, press
// and release, as if the editor's window were not there, so the host's shortcuts work over the
// editor; keys a host sent itself are not sent back.
// User-interface thread only; the caller holds an ErrorScope.
#pragma once

#include <X11/Xlib.h>

#include <bitset>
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
    /// The host's window, which receives the keys the frame does not use.
    void forwardKeysTo(Window host) { host_ = host; }
    void detach();
    bool hasInputMethod() const { return ic_ != nullptr; }
    /// Hands one event of window to frame; events that are no input are ignored.
    void deliver(XEvent& event, Window window, CFrame& frame);

    /// The key events of one key press.
    std::vector<KeyEvent> translateKey(XKeyEvent& event);

private:
    void keyboardAfterClick(Window window, CFrame& frame, Time time);
    void forward(XEvent event, long mask);

    Display* display_;
    Window host_ = 0;
    bool holdsKeyboard_ = false;
    Window focusBefore_ = None;  // where the keyboard was before the window took it
    int revertBefore_ = RevertToParent;
    std::bitset<256> forwardedPresses_;  // key codes whose press went to the host, for their release
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    ButtonState held_ = 0;  // the button of the gesture under way, 0 when none
    bool grabbed_ = false;
};

/// The kit's modifier bits of an X event state.
ButtonState modifiersOf(unsigned state);

}  // namespace gui::x11
