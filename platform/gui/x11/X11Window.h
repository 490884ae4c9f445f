// The X11 backend of the GUI kit: a frame shown in a child window of the host's window.
//
// open() makes a connection of its own to the X server (the host's Display is not ours to use)
// and a child window of the parent the host passed to effEditOpen, at the frame's size. It shows
// the frame's pixel buffer there (only the areas the frame reports as changed, through MIT-SHM
// where the server offers it, XPutImage otherwise) and feeds the frame the window's input: mouse
// buttons 1 to 3 with the pointer grabbed while one is held, motion (a burst of moves merged), the
// wheel (buttons 4/5, and 6/7 sideways), keys with their text (through the input method of the
// host's locale, else through the key symbols), and focus: the window takes the keyboard only
// while a text field edits, and keys the frame does not use go on to the host's window, so the
// host's shortcuts keep working (X11Input.h). Paste reads CLIPBOARD, then PRIMARY, with a timeout.
//
// No thread of its own: everything happens in idle(), on the host's user-interface thread. The
// turns of events run on a fiber (Fiber.h): when a click opens a menu or a message box, its nested
// loop suspends between turns and idle returns to the host; each later idle goes on with the loop,
// until the user's choice lets the click's code finish as it would have after a loop that waited.
// While a menu is open the pointer and the keyboard are grabbed, so that a click anywhere outside
// it (the host's window, the desktop) or Escape dismisses it. Other windows, of this instance or
// others, keep working meanwhile. A host may destroy the parent before
// the editor closes, or close and reopen the editor any number of times: X errors on this
// connection are caught in scope (X11Errors.h), a destroyed window is noticed and never touched
// again, and the destructor leaves no window, connection or shared memory behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Frame.h"

namespace gui {

class X11Window : public PlatformWindow {
public:
    struct Options {
        /// Use MIT-SHM when the server offers it (tests turn it off to check the other path).
        bool sharedMemory = true;
        /// Read key text through the input method of the host's locale when Xlib has one (tests
        /// turn it off to check the key-symbol path).
        bool inputMethod = true;
    };

    /// Opens the window in parent (an X window id) and becomes frame's platform window. On
    /// failure (no display, no parent of that id) returns nullptr with the reason in error.
    static std::unique_ptr<X11Window> open(CFrame& frame, unsigned long parent, std::string& error);
    static std::unique_ptr<X11Window> open(CFrame& frame, unsigned long parent, const Options& options,
                                           std::string& error);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    /// One turn: handles the events that arrived, runs the frame's idle and shows what changed;
    /// while a menu or a box is open, the next turn of its loop. The editor calls it from
    /// effEditIdle (and may from any other call on the UI thread). Returns without waiting.
    void idle();
    /// A menu's or a box's loop waits for the user across idle calls.
    bool inModalLoop() const;
    /// Takes the window off the screen for good: open loops return unanswered now (their code
    /// runs to its end before this returns, unless it is this call's caller), input is no longer
    /// read, and nothing is shown.
    void close();
    /// Whether the server has sent events not handled yet; reads the connection without waiting.
    /// For hosts that call effEditIdle rarely: the editor checks this from its other calls on the
    /// user-interface thread and then runs a turn with idle().
    bool eventsWaiting() const;
    /// False once the window is gone (its parent destroyed by the host).
    bool alive() const;
    /// The child window's id.
    unsigned long windowId() const;
    bool usesSharedMemory() const;
    bool usesInputMethod() const;
    /// Pixels sent to the server so far.
    std::uint64_t sentPixels() const;

    // --- the platform side of the frame ---
    void invalidate(const CRect& area) override;
    std::string clipboardText() override;
    void runModalLoop(const std::function<bool()>& finished, ModalKind kind) override;

    struct State;

private:
    explicit X11Window(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace gui
