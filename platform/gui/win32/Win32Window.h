// The Win32 backend: a frame shown in a child window of a host's window.
//
// The child window has the frame's size and shows its pixel buffer: every change the frame reports
// is invalidated and painted from the buffer at the next WM_PAINT (only the invalid area). Mouse
// buttons (with capture while one is held), moves, the wheel (WM_MOUSEHWHEEL marked as sideways),
// keys and typed text (UTF-16 made UTF-8) go to the frame; after each one the
// frame's idle runs, so the change shows at once. What the frame does not use is sent on to the
// host's window as it came: wheel turns, keys and characters (a host's shortcuts, space for its
// transport, keep working while this window has the focus), and the release of a key whose press
// went there. Characters are the frame's while a field is being edited or a popup is open.
// Otherwise the owner calls the frame's idle from the host's idle calls; the window has no timer.
// Nested loops (menus, message boxes) pump this thread's messages until they are answered.
//
// When the host destroys its window first, the child goes with it: the object notices, and from
// then on touches no window (isOpen is false, nested loops return at once) until it is released.
// The window class is registered once for the module that holds this code (a plug-in DLL or an
// executable) and removed when the module unloads.
// User-interface thread only: the thread that created the window, like the frame, which must
// outlive this object.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Frame.h"

namespace gui {

class Win32Window final : public PlatformWindow {
public:
    /// Opens the window in parent (an HWND) and becomes frame's platform window. On failure (no
    /// parent window, no window made) returns nullptr with the reason in error.
    static std::unique_ptr<Win32Window> open(CFrame& frame, void* parent, std::string& error);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    /// The child window (an HWND); none once it was destroyed.
    void* handle() const { return window_; }
    /// False once the window is gone (its parent destroyed by the host, or close()).
    bool alive() const { return window_ != nullptr; }
    /// The frame's idle: what changed is drawn and shown. The editor calls it from effEditIdle;
    /// the window's own messages run it after each input.
    void idle() { frame_.idle(); }
    /// True while a nested loop of this window runs: the code that opened the loop (a menu, a
    /// message box) still uses the frame when it returns, so an owner closing the editor then
    /// should call close() and release this object and the frame only after the loop returned.
    bool inModalLoop() const { return modalDepth_ > 0; }
    /// Destroys the child window now and ends its nested loops; the object stays, shows nothing
    /// and is released later. Releasing the object closes the window too.
    void close();

    // --- the platform side ---
    void invalidate(const CRect& area) override;
    std::string clipboardText() override;
    void runModalLoop(const std::function<bool()>& finished, ModalKind kind) override;

    /// Window procedure of the class (internal).
    static intptr_t handleMessage(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

private:
    explicit Win32Window(CFrame& frame);
    intptr_t onMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void paint();
    void mouseDown(intptr_t lParam, ButtonState button);
    void mouseUp(intptr_t lParam, ButtonState button);
    bool wheel(uintptr_t wParam, intptr_t lParam, bool sideways);
    bool keyDown(uintptr_t wParam);
    bool character(uintptr_t wParam);
    bool keyUp(uintptr_t wParam);
    void endDrag();
    void detach();

    CFrame& frame_;
    void* window_ = nullptr;
    // Lowered when this object goes away, so code on the stack below a message learns of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ButtonState dragButton_ = 0;  // the button whose press began the gesture now under way
    CPoint lastMouse_;
    std::vector<uint8_t> scratch_;  // the area being painted, in the layout GDI takes
    char16_t highSurrogate_ = 0;  // first half of a character beyond the basic plane
    std::bitset<256> keysPassedOn_;  // virtual keys whose press went to the host's window, until released
    bool lastKeyPassedOn_ = false;  // the latest press went there (its control character follows it)
    int modalDepth_ = 0;
};

}  // namespace gui
