#include "platform/gui/win32/Win32Window.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "platform/os/WindowsApi.h"

namespace gui {

namespace {

constexpr wchar_t kClassName[] = L"QrvGuiChildWindow";
// How long a nested loop waits for a message before it runs the frame's idle again (caret, animations).
constexpr DWORD kModalIdleMs = 15;

HWND hwndOf(void* window) { return static_cast<HWND>(window); }

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (!GetWindowLongPtrW(window, GWLP_USERDATA))
        return DefWindowProcW(window, message, wParam, lParam);
    return Win32Window::handleMessage(window, message, wParam, lParam);
}

// --- the window class: registered for the module holding this code while any window of it exists ---

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&procedure), &module);
    return module;
}

int classUsers = 0;

bool useClass()
{
    if (classUsers == 0) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &procedure;
        windowClass.hInstance = thisModule();
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kClassName;
        // A class left by an earlier load of the same module at the same place has our procedure too.
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    ++classUsers;
    return true;
}

void releaseClass()
{
    if (--classUsers == 0)
        UnregisterClassW(kClassName, thisModule());
}

ButtonState modifierKeys()
{
    ButtonState state = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        state |= kShift;
    if (GetKeyState(VK_CONTROL) < 0)
        state |= kControl;
    if (GetKeyState(VK_MENU) < 0)
        state |= kAlt;
    return state;
}

CPoint pointOf(LPARAM lParam)
{
    // Signed: while the mouse is captured it may lie left of or above the window.
    return {static_cast<double>(static_cast<short>(LOWORD(lParam))),
            static_cast<double>(static_cast<short>(HIWORD(lParam)))};
}

VirtualKey virtualKeyOf(WPARAM key)
{
    switch (key) {
    case VK_BACK: return VirtualKey::backspace;
    case VK_DELETE: return VirtualKey::del;
    case VK_LEFT: return VirtualKey::left;
    case VK_RIGHT: return VirtualKey::right;
    case VK_HOME: return VirtualKey::home;
    case VK_END: return VirtualKey::end;
    case VK_RETURN: return VirtualKey::enter;
    case VK_ESCAPE: return VirtualKey::escape;
    case VK_TAB: return VirtualKey::tab;
    case VK_UP: return VirtualKey::up;
    case VK_DOWN: return VirtualKey::down;
    default: return VirtualKey::none;
    }
}

}  // namespace

// --- life ---

Win32Window::Win32Window(CFrame& frame) : frame_(frame) {}

std::unique_ptr<Win32Window> Win32Window::open(CFrame& frame, void* parent, std::string& error)
{
    auto fail = [&](const char* what) -> std::unique_ptr<Win32Window> {
        error = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    };
    if (!parent || !IsWindow(hwndOf(parent)))
        return fail("the parent is no window");
    if (!useClass())
        return fail("the window class cannot be registered");
    std::unique_ptr<Win32Window> self(new Win32Window(frame));
    const CRect size = frame.getViewSize();
    HWND window = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                  static_cast<int>(size.left), static_cast<int>(size.top),
                                  static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())),
                                  hwndOf(parent), nullptr, thisModule(), self.get());
    if (!window) {
        releaseClass();
        return fail("the child window cannot be made");
    }
    self->window_ = window;
    frame.setPlatformWindow(self.get());
    frame.redrawAll();
    return self;
}

Win32Window::~Win32Window()
{
    *alive_ = false;
    if (frame_.getPlatformWindow() == this)
        frame_.setPlatformWindow(nullptr);
    close();
    releaseClass();
}

void Win32Window::close()
{
    if (HWND window = hwndOf(window_)) {
        // Nothing that DestroyWindow sends may reach this object any more.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        dragButton_ = 0;
        DestroyWindow(window);
    }
}

void Win32Window::detach()
{
    // The window is going (with its parent, or by our own hand): forget it.
    SetWindowLongPtrW(hwndOf(window_), GWLP_USERDATA, 0);
    window_ = nullptr;
    dragButton_ = 0;
}

// --- the platform side ---

void Win32Window::invalidate(const CRect& area)
{
    if (!window_ || area.isEmpty())
        return;
    const RECT r = {static_cast<LONG>(std::floor(area.left)), static_cast<LONG>(std::floor(area.top)),
                    static_cast<LONG>(std::ceil(area.right)), static_cast<LONG>(std::ceil(area.bottom))};
    InvalidateRect(hwndOf(window_), &r, FALSE);
}

std::string Win32Window::clipboardText()
{
    std::string text;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(hwndOf(window_)))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Never past the block, should its text lack the closing zero.
            const size_t length = wcsnlen(wide, GlobalSize(data) / sizeof(wchar_t));
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
            if (bytes > 0) {
                text.resize(static_cast<size_t>(bytes));
                WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void Win32Window::runModalLoop(const std::function<bool()>& finished, ModalKind)
{
    const std::shared_ptr<bool> alive = alive_;
    ++modalDepth_;
    frame_.idle();
    while (*alive && window_ && !finished()) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, kModalIdleMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            frame_.idle();
            continue;
        }
        if (message.message == WM_QUIT) {
            // The application is ending: leave the quit for its own loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (*alive)
        --modalDepth_;
}

// --- messages ---

intptr_t Win32Window::handleMessage(void* window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwndOf(window), GWLP_USERDATA));
    if (!self->window_)
        self->window_ = window;  // messages of the creation, before CreateWindowEx returns
    return self->onMessage(message, wParam, lParam);
}

intptr_t Win32Window::onMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    HWND window = hwndOf(window_);
    // The frame's handlers may close the editor, and this object with it: after each, only locals.
    const std::shared_ptr<bool> alive = alive_;
    bool used = true;
    bool input = true;
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // every pixel comes from the frame
    case WM_PAINT:
        paint();
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_LBUTTONDOWN: mouseDown(lParam, kLButton); break;
    case WM_MBUTTONDOWN: mouseDown(lParam, kMButton); break;
    case WM_RBUTTONDOWN: mouseDown(lParam, kRButton); break;
    case WM_LBUTTONUP: mouseUp(lParam, kLButton); break;
    case WM_MBUTTONUP: mouseUp(lParam, kMButton); break;
    case WM_RBUTTONUP: mouseUp(lParam, kRButton); break;
    case WM_MOUSEMOVE:
        lastMouse_ = pointOf(lParam);
        frame_.onMouseMoved(lastMouse_, dragButton_ | modifierKeys());
        break;
    case WM_CAPTURECHANGED:
        // Another window took the mouse in the middle of a drag: the gesture ends where it was.
        if (dragButton_ && reinterpret_cast<HWND>(lParam) != window)
            endDrag();
        break;
    case WM_MOUSEWHEEL: used = wheel(wParam, lParam, false); break;
    case WM_MOUSEHWHEEL: used = wheel(wParam, lParam, true); break;
    case WM_KEYDOWN: used = keyDown(wParam); break;
    case WM_CHAR: used = character(wParam); break;
    case WM_KEYUP:
        used = keyUp(wParam);
        input = false;
        break;
    case WM_KILLFOCUS:
        // Typing goes elsewhere now: a field being edited ends (and keeps its text).
        if (modalDepth_ == 0)
            frame_.setFocusView(nullptr);
        break;
    case WM_NCDESTROY:
        // Destroyed with the host's window: a drag under way ends, and the window is forgotten.
        if (dragButton_)
            endDrag();
        if (*alive)
            detach();
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        used = false;
        input = false;
    }
    if (input && *alive && window_)
        frame_.idle();
    if (used)
        return 0;
    // Not ours: a key or a wheel turn goes on to the host's window as it came, sent, not posted, so
    // that the host's loop does not translate a press into a second character (DefWindowProc hands
    // the wheel on too, but not every system's the sideways one). The host may close the editor
    // meanwhile: only locals from here.
    if (message == WM_KEYDOWN || message == WM_CHAR || message == WM_KEYUP || message == WM_MOUSEWHEEL ||
        message == WM_MOUSEHWHEEL) {
        if (HWND parent = GetParent(window))
            SendMessageW(parent, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Window::paint()
{
    HWND window = hwndOf(window_);
    PAINTSTRUCT paintInfo;
    HDC dc = BeginPaint(window, &paintInfo);
    const PixelBuffer& pixels = frame_.getPixels();
    const LONG left = std::max<LONG>(paintInfo.rcPaint.left, 0);
    const LONG top = std::max<LONG>(paintInfo.rcPaint.top, 0);
    const LONG right = std::min<LONG>(paintInfo.rcPaint.right, pixels.width());
    const LONG bottom = std::min<LONG>(paintInfo.rcPaint.bottom, pixels.height());
    if (dc && right > left && bottom > top) {
        const int width = static_cast<int>(right - left);
        const int height = static_cast<int>(bottom - top);
        scratch_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        const CRect area{static_cast<double>(left), static_cast<double>(top), static_cast<double>(right),
                         static_cast<double>(bottom)};
        copyToBgrx(pixels, area, scratch_.data(), static_cast<size_t>(width) * 4);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows from the top, as the buffer keeps them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), scratch_.data(), &info, DIB_RGB_COLORS);
    }
    EndPaint(window, &paintInfo);
}

void Win32Window::mouseDown(intptr_t lParam, ButtonState button)
{
    // One gesture at a time: another button pressed during a drag is left out.
    if (dragButton_)
        return;
    HWND window = hwndOf(window_);
    if (GetFocus() != window)
        SetFocus(window);  // so that keys come here
    dragButton_ = button;
    SetCapture(window);
    lastMouse_ = pointOf(lParam);
    frame_.onMouseDown(lastMouse_, button | modifierKeys());
}

void Win32Window::mouseUp(intptr_t lParam, ButtonState button)
{
    if (button != dragButton_)
        return;
    dragButton_ = 0;
    if (GetCapture() == hwndOf(window_))
        ReleaseCapture();
    lastMouse_ = pointOf(lParam);
    frame_.onMouseUp(lastMouse_, button | modifierKeys());
}

void Win32Window::endDrag()
{
    const ButtonState button = dragButton_;
    dragButton_ = 0;
    frame_.onMouseUp(lastMouse_, button | modifierKeys());
}

bool Win32Window::wheel(uintptr_t wParam, intptr_t lParam, bool sideways)
{
    // The point comes in screen coordinates; a notch is WHEEL_DELTA, finer wheels send parts of it.
    // Either way round the sign is the frame's: away from the user, and to the right, positive.
    POINT where = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(hwndOf(window_), &where);
    const float notches = static_cast<float>(static_cast<short>(HIWORD(wParam))) / WHEEL_DELTA;
    return frame_.onWheel(CPoint{static_cast<double>(where.x), static_cast<double>(where.y)}, notches,
                          modifierKeys() | (sideways ? kWheelSideways : 0));
}

bool Win32Window::keyDown(uintptr_t wParam)
{
    const ButtonState modifiers = modifierKeys();
    KeyEvent key{0, virtualKeyOf(wParam), modifiers};
    bool used = false;
    if (key.virt != VirtualKey::none) {
        used = frame_.onKeyDown(key);
    } else if ((modifiers & kControl) && !(modifiers & kAlt) && wParam >= 'A' && wParam <= 'Z') {
        // Control with a letter (not AltGr, which is Control and Alt) is a command such as paste.
        key.character = static_cast<char32_t>('a' + (wParam - 'A'));
        used = frame_.onKeyDown(key);
    } else {
        // Every other character comes as WM_CHAR: the frame's while it takes typing.
        used = frame_.getFocusView() != nullptr || frame_.getNbPopups() > 0;
    }
    lastKeyPassedOn_ = !used;
    if (wParam < keysPassedOn_.size())
        keysPassedOn_[wParam] = !used;
    return used;
}

bool Win32Window::keyUp(uintptr_t wParam)
{
    // The frame knows no releases: one goes to the host when the press went there.
    if (wParam >= keysPassedOn_.size() || !keysPassedOn_[wParam])
        return true;
    keysPassedOn_[wParam] = false;
    return false;
}

bool Win32Window::character(uintptr_t wParam)
{
    const auto unit = static_cast<char16_t>(wParam);
    char32_t c = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate_ = unit;  // the second half follows in the next WM_CHAR
        return true;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (!highSurrogate_)
            return true;  // half a character: nothing to type
        c = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate_ = 0;
    // Control characters (Backspace, Enter, Escape, Tab, Control with a letter) came as WM_KEYDOWN:
    // they follow their press, to the frame or to the host.
    if (c < 0x20 || c == 0x7F)
        return !lastKeyPassedOn_;
    return frame_.onKeyDown(KeyEvent{c, VirtualKey::none, modifierKeys() & kShift});
}

}  // namespace gui
