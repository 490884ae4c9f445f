// X mouse, wheel and key events to the frame.
#include "platform/gui/x11/X11Input.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <string_view>

#include "platform/gui/Utf8.h"

namespace gui::x11 {

namespace {

constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// The kit's bit for an X button that is pressed and released (not a wheel step); 0 for others.
ButtonState buttonBit(unsigned button)
{
    switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    case 8: return kButton4;
    case 9: return kButton5;
    default: return 0;
    }
}

VirtualKey virtualKey(KeySym keysym)
{
    switch (keysym) {
    case XK_BackSpace: return VirtualKey::backspace;
    case XK_Delete:
    case XK_KP_Delete: return VirtualKey::del;
    case XK_Left:
    case XK_KP_Left: return VirtualKey::left;
    case XK_Right:
    case XK_KP_Right: return VirtualKey::right;
    case XK_Up:
    case XK_KP_Up: return VirtualKey::up;
    case XK_Down:
    case XK_KP_Down: return VirtualKey::down;
    case XK_Home:
    case XK_KP_Home: return VirtualKey::home;
    case XK_End:
    case XK_KP_End: return VirtualKey::end;
    case XK_Return:
    case XK_KP_Enter: return VirtualKey::enter;
    case XK_Escape: return VirtualKey::escape;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VirtualKey::tab;
    default: return VirtualKey::none;
    }
}

// The character of a key symbol, for displays without an input method: Latin-1 symbols are their
// own code, and symbols 0x01000000 + c stand for Unicode character c.
char32_t keysymCharacter(KeySym keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<char32_t>(keysym);
    if ((keysym & 0xff000000) == 0x01000000)
        return static_cast<char32_t>(keysym & 0x00ffffff);
    return 0;
}

CPoint pointOf(int x, int y) { return {double(x), double(y)}; }

}  // namespace

ButtonState modifiersOf(unsigned state)
{
    ButtonState modifiers = 0;
    if (state & ShiftMask)
        modifiers |= kShift;
    if (state & ControlMask)
        modifiers |= kControl;
    if (state & Mod1Mask)
        modifiers |= kAlt;
    return modifiers;
}

void Input::attach(Window window, long eventMask)
{
    if (!XSupportsLocale())
        return;  // the key symbols serve
    im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (im_)
        ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                        XNFocusWindow, window, nullptr);
    if (ic_) {
        long filter = 0;
        if (!XGetICValues(ic_, XNFilterEvents, &filter, nullptr) && (filter & ~eventMask))
            XSelectInput(display_, window, eventMask | filter);
    }
}

void Input::detach()
{
    if (grabbed_)
        XUngrabPointer(display_, CurrentTime);
    grabbed_ = false;
    held_ = 0;
    if (ic_)
        XDestroyIC(ic_);
    if (im_)
        XCloseIM(im_);
    ic_ = nullptr;
    im_ = nullptr;
}

std::vector<KeyEvent> Input::translateKey(XKeyEvent& event)
{
    // A key code the keyboard does not have (hosts forward keys with events of their own making)
    // would send Xlib's input method through memory it does not own.
    int lowest = 0, highest = 0;
    XDisplayKeycodes(display_, &lowest, &highest);
    if (static_cast<int>(event.keycode) < lowest || static_cast<int>(event.keycode) > highest)
        return {};
    const ButtonState modifiers = modifiersOf(event.state);
    char buffer[64];
    KeySym keysym = NoSymbol;
    std::string text;
    if (ic_) {
        Status status = 0;
        const int length = Xutf8LookupString(ic_, &event, buffer, sizeof buffer, &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth)
            text.assign(buffer, static_cast<size_t>(std::max(length, 0)));
        if (status != XLookupKeySym && status != XLookupBoth)
            keysym = NoSymbol;
    } else {
        XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
        if (char32_t c = keysymCharacter(keysym))
            utf8::append(text, c);
    }
    if (const VirtualKey virt = virtualKey(keysym); virt != VirtualKey::none)
        return {KeyEvent{0, virt, modifiers}};
    if (modifiers & kControl) {
        // Control+V is 'v' with Control, not the control character the lookup makes of it.
        const KeySym plain = XLookupKeysym(&event, 0);
        if (plain >= 0x20 && plain <= 0x7e)
            return {KeyEvent{static_cast<char32_t>(plain), VirtualKey::none, modifiers}};
    }
    std::vector<KeyEvent> keys;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t c = utf8::decode(text, at, length);
        if (c >= 0x20 && c != 0x7f)
            keys.push_back(KeyEvent{c, VirtualKey::none, modifiers});
    }
    return keys;
}

void Input::keyboardAfterClick(Window window, CFrame& frame, Time time)
{
    const bool editing = frame.getFocusView() != nullptr;
    if (editing && !holdsKeyboard_) {
        XGetInputFocus(display_, &focusBefore_, &revertBefore_);
        XSetInputFocus(display_, window, RevertToParent, time);
        holdsKeyboard_ = true;
    } else if (!editing && holdsKeyboard_) {
        // Back to the host's window that had it (or the pointer's, as the server had it).
        XSetInputFocus(display_, focusBefore_ == window ? host_ : focusBefore_, revertBefore_, time);
        holdsKeyboard_ = false;
    }
}

void Input::forward(XEvent event, long mask)
{
    if (!host_)
        return;
    // The host's window lies under ours at the same origin: the coordinates stay.
    event.xkey.subwindow = event.xkey.window;
    event.xkey.window = host_;
    XSendEvent(display_, host_, True, mask, &event);
}

void Input::deliver(XEvent& event, Window window, CFrame& frame)
{
    switch (event.type) {
    case ButtonPress: {
        const XButtonEvent& b = event.xbutton;
        const CPoint where = pointOf(b.x, b.y);
        const ButtonState modifiers = modifiersOf(b.state);
        if (b.button >= 4 && b.button <= 7) {
            const bool sideways = b.button >= 6;
            const float distance = (b.button == 4 || b.button == 7) ? 1.0f : -1.0f;
            frame.onWheel(where, distance, modifiers | (sideways ? kWheelSideways : 0));
            break;
        }
        const ButtonState bit = buttonBit(b.button);
        // One gesture at a time: another button pressed while one is held (a right click during a
        // drag) is left out, and so is its release, so that the gesture under way ends as it began.
        if (!bit || held_)
            break;
        if (!grabbed_)
            grabbed_ = XGrabPointer(display_, window, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None,
                                    b.time) == GrabSuccess;
        held_ = bit;
        frame.onMouseDown(where, bit | modifiers);
        keyboardAfterClick(window, frame, b.time);
        break;
    }
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        const ButtonState bit = buttonBit(b.button);
        if (!bit || held_ != bit)
            break;
        held_ = 0;
        if (grabbed_) {
            XUngrabPointer(display_, b.time);
            grabbed_ = false;
        }
        frame.onMouseUp(pointOf(b.x, b.y), bit | modifiersOf(b.state));
        keyboardAfterClick(window, frame, b.time);
        break;
    }
    case MotionNotify:
        frame.onMouseMoved(pointOf(event.xmotion.x, event.xmotion.y), held_ | modifiersOf(event.xmotion.state));
        break;
    case KeyPress: {
        bool used = false;
        for (const KeyEvent& key : translateKey(event.xkey))
            used = frame.onKeyDown(key) || used;
        // While a text field edits, every key is its own (modifier keys too); keys a host sends
        // itself (XSendEvent) do not go back to it.
        if (!used && !frame.getFocusView() && !event.xkey.send_event &&
            event.xkey.keycode < forwardedPresses_.size()) {
            forwardedPresses_.set(event.xkey.keycode);
            forward(event, KeyPressMask);
        }
        break;
    }
    case KeyRelease:
        if (event.xkey.keycode < forwardedPresses_.size() && forwardedPresses_.test(event.xkey.keycode)) {
            forwardedPresses_.reset(event.xkey.keycode);
            forward(event, KeyReleaseMask);
        }
        break;
    case FocusIn:
        if (ic_)
            XSetICFocus(ic_);
        break;
    case FocusOut:
        if (ic_)
            XUnsetICFocus(ic_);
        // Taken away (by the host, the window manager): not ours to give back. The focus of the
        // window under the pointer going (NotifyPointer) is not the keyboard leaving.
        if (event.xfocus.mode == NotifyNormal &&
            (event.xfocus.detail == NotifyAncestor || event.xfocus.detail == NotifyNonlinear ||
             event.xfocus.detail == NotifyVirtual || event.xfocus.detail == NotifyNonlinearVirtual))
            holdsKeyboard_ = false;
        break;
    default:
        break;
    }
}

}  // namespace gui::x11
