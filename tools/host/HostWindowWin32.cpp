// The host window on Windows, through the Win32 API: a fixed-size top-level window whose client
// area holds the plug-in's child window. Read-back copies the client area through GDI.
#include "tools/host/HostWindow.h"

#include <windows.h>

#include <iterator>

namespace host {

namespace {

constexpr wchar_t kWindowClass[] = L"QrvHostWindow";
constexpr wchar_t kPatternClass[] = L"QrvHostTestPattern";
// A window the user can move and close but not resize: the editor has the size it asks for.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::wstring wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::string lastError(const char* what)
{
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Eight bars across the client area, as a plug-in's child window paints itself.
LRESULT CALLBACK patternProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    constexpr int kBars = static_cast<int>(std::size(HostWindow::kTestBars));
    for (int i = 0; i < kBars; ++i) {
        const std::uint32_t rgb = HostWindow::kTestBars[i];
        HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
        RECT bar = {client.right * i / kBars, 0, client.right * (i + 1) / kBars, client.bottom};
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return 0;
}

class Win32Window final : public HostWindow {
public:
    Win32Window() = default;

    ~Win32Window() override
    {
        if (window_)
            DestroyWindow(window_);
    }

    bool create(const std::string& title, int width, int height, std::string& error)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32Window::procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            error = lastError("RegisterClassEx");
            return false;
        }
        RECT outer = outerSize(width, height);
        window_ = CreateWindowExW(0, kWindowClass, wide(title).c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
        if (!window_) {
            error = lastError("CreateWindowEx");
            return false;
        }
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
        return true;
    }

    void* parentHandle() const override { return window_; }

    void resize(int width, int height) override
    {
        RECT outer = outerSize(width, height);
        SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (pattern_)
            SetWindowPos(pattern_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void size(int& width, int& height) const override
    {
        RECT client = {};
        GetClientRect(window_, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
    }

    bool handleEvents(int timeoutMs) override
    {
        if (timeoutMs > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                closeAsked_ = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return !closeAsked_;
    }

    bool capture(Picture& picture, std::string& error) override
    {
        int width = 0;
        int height = 0;
        size(width, height);
        if (width <= 0 || height <= 0) {
            error = "the window has no inside to read";
            return false;
        }
        // The whole client area, children included, as the window shows it.
        HDC source = GetDCEx(window_, nullptr, DCX_CACHE);
        HDC memory = CreateCompatibleDC(source);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool done = false;
        if (bitmap && bits) {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            done = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != 0;
            if (!done)
                error = lastError("BitBlt");
            GdiFlush();
            SelectObject(memory, previous);
        } else {
            error = lastError("CreateDIBSection");
        }
        if (done) {
            picture.width = width;
            picture.height = height;
            picture.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            const auto* in = static_cast<const std::uint8_t*>(bits);
            for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
                picture.rgba[i] = in[i + 2];  // a DIB keeps blue, green, red
                picture.rgba[i + 1] = in[i + 1];
                picture.rgba[i + 2] = in[i];
                picture.rgba[i + 3] = 255;
            }
        }
        if (bitmap)
            DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window_, source);
        return done;
    }

    bool showTestPattern(std::string& error) override
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW patternClass = {};
        patternClass.cbSize = sizeof patternClass;
        patternClass.lpfnWndProc = &patternProcedure;
        patternClass.hInstance = instance;
        patternClass.lpszClassName = kPatternClass;
        if (!RegisterClassExW(&patternClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            error = lastError("RegisterClassEx");
            return false;
        }
        int width = 0;
        int height = 0;
        size(width, height);
        pattern_ = CreateWindowExW(0, kPatternClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, window_,
                                   nullptr, instance, nullptr);
        if (!pattern_) {
            error = lastError("CreateWindowEx");
            return false;
        }
        UpdateWindow(pattern_);
        return true;
    }

private:
    static RECT outerSize(int width, int height)
    {
        RECT outer = {0, 0, width, height};
        AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0);
        return outer;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_CLOSE) {
            // The run ends and closes the editor first; the window goes after it.
            self->closeAsked_ = true;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    HWND pattern_ = nullptr;
    bool closeAsked_ = false;
};

}  // namespace

std::unique_ptr<HostWindow> HostWindow::open(const std::string& title, int width, int height, std::string& error)
{
    auto window = std::make_unique<Win32Window>();
    if (!window->create(title, width, height, error))
        return nullptr;
    return window;
}

}  // namespace host
