/*
 * Gives GUI checks a small frame of controls to act on, a parent window to host it, and helpers
 * that post mouse, wheel and key messages. What the controls report collects in a Log, while
 * messages that reach the parent are noted by its window procedure in shared counters and a list.
 * Posted input has no effect until pump dispatches it, so the input helpers pump before they
 * return. The windows, the queue and the keyboard state belong to one thread, so the helpers have
 * to run on the thread that made the windows. Drawing is judged by copying the window's pixels
 * back and comparing them with the frame's own buffer.
 */
#include "tests/win32/Win32GuiSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace guicheck {

int passed = 0, failed = 0;
int wheelsAtParent = 0;
std::vector<std::string> parentLog;

// The conditional yields the counter itself, so one increment serves both outcomes. Flushing after
// each line keeps the results printed so far if a later check crashes.
void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    ++(ok ? passed : failed);
}

// --- a frame of three controls that logs what they report ---

namespace {

// A film strip whose frames differ in red and whose pixels differ in green and blue.
gui::CBitmap strip(int frames, int width, int height, int seed)
{
    // Red stays within a byte for both strips: the knob's last frame has 20 + 13 * 15 = 215, the
    // button's second 150 + 13 = 163. Neighbouring frames therefore differ clearly and a wrongly
    // chosen frame shows up.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < frames * height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<uint8_t>(seed + 13 * (y / height)), static_cast<uint8_t>(4 * x),
                                     static_cast<uint8_t>(4 * (y % height)), 255});
    return gui::CBitmap(width, frames * height, std::move(rgba));
}

}  // namespace

// The controls are given addresses of the strips and the log, which are declared before the frame.
// Members are destroyed in reverse order, so the frame goes first. The unique_ptrs hand the
// controls to the frame; knob, button and edit only refer to them.
Kit::Kit(const gui::FontSet& fonts)
    : knobStrip(strip(kKnobFrames, 44, 44, 20)), buttonStrip(strip(2, 22, 22, 150)), frame({0, 0, kWidth, kHeight}, &log)
{
    frame.setFonts(fonts);
    frame.setBackColor({40, 60, 80, 255});
    knob = frame.add(std::make_unique<gui::CAnimKnob>(kKnobRect, &log, 1, kKnobFrames, 44, &knobStrip));
    button = frame.add(std::make_unique<gui::COnOffButton>(kButtonRect, &log, 2, &buttonStrip));
    button->setWheelInc(10);  // one wheel step turns it fully on or off
    edit = frame.add(std::make_unique<gui::CTextEdit>(kEditRect, &log, 3, "x"));
    edit->setFontColor({250, 240, 200, 255});
}

// Clearing makes each call cover only what came since the last one, for example "begin 1, value 1,
// end 1". An empty log gives an empty string.
std::string Log::take()
{
    std::string all;
    for (const auto& e : entries)
        all += (all.empty() ? "" : ", ") + e;
    entries.clear();
    return all;
}

// --- windows and messages ---

namespace {

// Records and then still passes the message to the default procedure. DefWindowProc in a child
// forwards wheel messages it gets to its parent, which is how an unused turn arrives here.
LRESULT CALLBACK parentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEWHEEL)
        ++wheelsAtParent;
    else if (message == WM_MOUSEHWHEEL)
        parentLog.push_back("sideways");
    else if (message == WM_KEYDOWN || message == WM_CHAR || message == WM_KEYUP)
        parentLog.push_back(std::string(message == WM_KEYDOWN ? "down " : message == WM_CHAR ? "char " : "up ") +
                            std::to_string(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND makeParent()
{
    // A class name can be registered only once per process, so later calls skip it. After a
    // failure the flag stays false and the next call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &parentProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = L"QrvGuiChecksParent";
        registered = RegisterClassExW(&windowClass) != 0;
    }
    HWND window = CreateWindowExW(0, L"QrvGuiChecksParent", L"GUI checks", WS_POPUP | WS_VISIBLE, 20, 20, 320, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

// Handles whatever is queued (paints included), then waits briefly for more, as a host's loop does.
void pump(DWORD settleMs)
{
    // The deadline is tested only after the queue has been drained, so even settleMs of 0 handles
    // what is waiting, and a busy queue can take longer than settleMs.
    const ULONGLONG until = GetTickCount64() + settleMs;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until new input comes or 5 ms pass, which keeps the loop from spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount64() < until);
}

// Fractions are cut off and x goes into the low word, y into the high one: (32, 16) becomes
// 0x00100020.
LPARAM at(double x, double y) { return MAKELPARAM(static_cast<int>(x), static_cast<int>(y)); }

void click(HWND window, double x, double y)
{
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, at(x, y));
    pump();
}

void wheel(HWND window, double x, double y, int delta, bool sideways)
{
    // Wheel messages carry screen coordinates, unlike button messages, so the client point is
    // converted first.
    POINT screen = {static_cast<LONG>(x), static_cast<LONG>(y)};
    ClientToScreen(window, &screen);
    // The turn sits in the high word as a signed 16-bit value. Going through short keeps the sign:
    // -120 is stored as 0xFF88.
    PostMessageW(window, sideways ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
                 MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), MAKELPARAM(screen.x, screen.y));
    pump();
}

void typeKey(HWND window, WPARAM key)
{
    // The low word of lParam is the repeat count and bits 16 to 23 the scan code. The release also
    // sets bit 30 (was down) and bit 31 (going up). Scan code 0x1E gives 0x001E0001 for the press
    // and 0xC01E0001 for the release.
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    pump();  // the character comes before the release
    PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31)));
    pump();
}

void holdControl(bool down)
{
    BYTE keys[256];
    // The whole table is read and written back so that the other keys keep their state. 0x80 is
    // the bit for a key that is down; it stays set until a call with false.
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

bool setClipboard(const std::wstring& text)
{
    // Fails while another window holds the clipboard open.
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    // The clipboard wants moveable memory, and the text needs its terminating zero, hence the one
    // extra character. Once SetClipboardData succeeds the system owns the block, so it is not
    // freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    const bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return ok;
}

namespace {

// The LPARAM carries the address of childCount's counter. Returning TRUE keeps the enumeration
// going.
BOOL CALLBACK countWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

}  // namespace

int childCount(HWND parent)
{
    int count = 0;
    EnumChildWindows(parent, &countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// --- reading the screen ---

// The window's pixels as the screen shows them, 0xRRGGBB, rows from the top.
std::vector<uint32_t> screenPixels(HWND window)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    // The negative height makes the rows run from the top. At 32 bits a pixel the rows have no
    // padding, so pixel (x, y) is at y * kWidth + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, kWidth, kHeight, source, 0, 0, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the copy must be finished before the bits are
    // read directly.
    GdiFlush();
    // The fourth byte of such a pixel has no defined content, so it is masked off before any
    // comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<const uint32_t*>(bits)[i] & 0xFFFFFF;
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

uint32_t rgb(gui::CColor c) { return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue; }

// Pixels inside area (or outside it, when outside) where the screen differs from the frame's buffer.
int differences(const std::vector<uint32_t>& screen, const gui::CFrame& frame, gui::CRect area, bool outside)
{
    // Testing pixel centres avoids doubt at the edges: an area from 10 to 54 takes in columns 10
    // to 53. Comparing contains with outside flips the choice without a second loop.
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (area.contains({x + 0.5, y + 0.5}) != outside &&
                screen[static_cast<size_t>(y) * kWidth + x] != rgb(frame.getPixels().pixel(x, y)))
                ++count;
    return count;
}

bool writeScreenshot(const std::vector<uint32_t>& screen, const std::string& path)
{
    gui::PixelBuffer buffer(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = screen[static_cast<size_t>(y) * kWidth + x];
            buffer.setPixel(x, y, {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 255});
        }
    const std::vector<uint8_t> png = gui::encodePng(buffer);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushing before the stream is tested brings out write errors that buffering would hide until
    // the destructor.
    return !png.empty() && static_cast<bool>(out.flush());
}

gui::FontSet loadFont(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives no bytes.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = gui::FontFace::fromBytes(std::as_bytes(std::span(bytes)));
    return {face, face};
}

}  // namespace guicheck
