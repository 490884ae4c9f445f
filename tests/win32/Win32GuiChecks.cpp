// Checks of the GUI kit's Win32 window, run under Wine on an X server: a frame with a knob, an
// on/off button and a text field opened as the child of a top-level window, driven by real window
// messages, read back from the screen, opened and closed many times, losing its parent first and
// being closed inside its own nested loop; and the editor base's OLE initialisation. A 64-bit
// build runs with its memory above 4 GB (HighAddresses.h).
//
// usage: qrv-win32-gui-checks [--font FILE.ttf] [--screenshot FILE.png]
// Prints one line per check and closes with "N passed, M failed".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/gui/win32/Win32Window.h"
#include "platform/vst/AEffGUIEditor.h"
#include "tests/win32/Win32GuiSupport.h"
#include "tests/win32/HighAddresses.h"

#include <objbase.h>

using namespace guicheck;

namespace {

constexpr DWORD kLoopTimeoutMs = 5000;  // a nested loop that has not returned by then never would

std::unique_ptr<gui::Win32Window> open(gui::CFrame& frame, HWND parent)
{
    std::string error;
    return gui::Win32Window::open(frame, parent, error);
}

bool nearly(float a, float b) { return std::fabs(a - b) < 1e-4f; }

// What the parent received, for the checks' reports.
std::string parentSaw()
{
    std::string all;
    for (const std::string& entry : parentLog)
        all += (all.empty() ? "" : ", ") + entry;
    return " (the parent saw: " + (all.empty() ? std::string("nothing") : all) + ")";
}

// Runs the frame's nested loop until done() or the timeout; true when it returned before that.
bool runLoop(gui::CFrame& frame, const std::function<bool()>& done = [] { return false; })
{
    const ULONGLONG start = GetTickCount64();
    frame.runModalLoop([&] { return done() || GetTickCount64() - start > kLoopTimeoutMs; });
    return GetTickCount64() - start < kLoopTimeoutMs;
}

// --- mouse, wheel, keys and clipboard as real messages ---

void checkInput(Kit& kit, HWND child, HWND parent)
{
    // A drag on the knob, upwards and on beyond the window's edge while the mouse is captured.
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(32, 32));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(32, 12));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(32, -28));
    pump();
    const bool captured = GetCapture() == child;
    PostMessageW(child, WM_LBUTTONUP, 0, at(32, -28));
    pump();
    check(captured && !GetCapture() && GetFocus() == child, "a press captures the mouse and takes the focus; the release frees it");
    check(nearly(kit.knob->getValue(), 60 / gui::kKnobDragPixels) && kit.log.take() == "begin 1, value 1, value 1, end 1",
          "a drag of 60 pixels up, partly outside the window, turns the knob by 60/200 as one edit gesture");

    // Another window takes the mouse in the middle of a drag: the gesture ends there.
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(32, 32));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(32, 22));
    pump();
    SetCapture(parent);
    pump();
    ReleaseCapture();
    PostMessageW(child, WM_MOUSEMOVE, 0, at(32, 2));
    pump();
    check(nearly(kit.knob->getValue(), 70 / gui::kKnobDragPixels) && kit.log.take() == "begin 1, value 1, end 1",
          "a drag whose capture is taken away ends its edit gesture, and later moves change nothing");

    // The wheel: the message carries screen coordinates and goes to the control under them.
    const int parentWheels = wheelsAtParent;
    wheel(child, 81, 21, WHEEL_DELTA);
    const bool on = kit.button->isOn();
    wheel(child, 81, 21, -WHEEL_DELTA);
    wheel(child, 200, 40, WHEEL_DELTA);
    check(on && !kit.button->isOn() && nearly(kit.knob->getValue(), 70 / gui::kKnobDragPixels),
          "a wheel notch up over the button turns it on, one down off again");
    check(wheelsAtParent == parentWheels + 1, "a wheel turn over no control goes on to the parent window");
    kit.log.take();

    // Text: select all, type (a character beyond the basic plane as a surrogate pair), erase, paste.
    click(child, 100, 80);
    holdControl(true);
    PostMessageW(child, WM_KEYDOWN, 'A', 0);
    pump();
    holdControl(false);
    for (const wchar_t unit : {L'A', L'\u00e9', wchar_t(0xD83D), wchar_t(0xDE00), L'z'})
        PostMessageW(child, WM_CHAR, unit, 0);
    PostMessageW(child, WM_KEYDOWN, VK_BACK, 0);
    PostMessageW(child, WM_CHAR, 0x08, 0);  // what TranslateMessage makes of Backspace
    pump();
    const bool clipboard = setClipboard(L"pasted\r\nsecond line");
    holdControl(true);
    PostMessageW(child, WM_KEYDOWN, 'V', 0);
    pump();
    holdControl(false);
    const bool editing = kit.edit->isEditing();
    PostMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
    pump();
    check(clipboard && editing && !kit.edit->isEditing() && kit.edit->getText() == "A\xC3\xA9\xF0\x9F\x98\x80pasted",
          "typed UTF-16 (with a surrogate pair), Backspace, Control+A and a Control+V paste of the clipboard's "
          "first line edit the field; Enter ends it (text: " + kit.edit->getText() + ")");
    check(kit.log.take() == "value 3", "the field reports its new text once, when editing ends");

    // Keys the frame has no use for are the host's (its shortcuts, space for its transport); while
    // the field is edited they are typed, and nothing of them reaches the host.
    parentLog.clear();
    typeKey(child, VK_SPACE);
    typeKey(child, VK_LEFT);
    check(parentLog == std::vector<std::string>{"down 32", "char 32", "up 32", "down 37", "up 37"},
          "a key the frame does not use goes to the parent window: press, character and release" + parentSaw());
    parentLog.clear();
    const std::string before = kit.edit->getText();
    click(child, 100, 80);
    typeKey(child, VK_SPACE);
    typeKey(child, VK_RETURN);
    const std::string after = kit.edit->getText();
    check(parentLog.empty() && !kit.edit->isEditing() && after.size() == before.size() + 1 &&
              after.find(' ') != std::string::npos,
          "while the field is edited a space is typed into it and Enter ends it, and neither reaches the parent" +
              parentSaw() + ", text: " + after);
    kit.log.take();

    // Sideways, the wheel turns the control under it (to the right up), or goes on.
    wheel(child, 81, 21, WHEEL_DELTA, true);
    const bool sidewaysOn = kit.button->isOn();
    wheel(child, 81, 21, -WHEEL_DELTA, true);
    wheel(child, 200, 40, WHEEL_DELTA, true);
    check(sidewaysOn && !kit.button->isOn() && parentLog == std::vector<std::string>{"sideways"},
          "tilting the wheel right turns the button on, left off; over no control it goes to the parent" + parentSaw());
    kit.log.take();
}

// --- the screen against the frame's own pixels ---

void checkPixels(Kit& kit, gui::Win32Window& window, const std::string& screenshot)
{
    HWND child = static_cast<HWND>(window.handle());
    const auto screen = screenPixels(child);
    const int wrong = differences(screen, kit.frame);
    check(wrong == 0 && kit.knob->currentFrame() > 0 && kit.button->isOn() == false,
          "the window shows exactly the frame's pixels after the input (" + std::to_string(wrong) + " differ)");
    if (!screenshot.empty())
        check(writeScreenshot(screen, screenshot), "the screenshot is written");

    // Paint over the window behind its back; a change of the knob repaints the knob and nothing else.
    HDC dc = GetDC(child);
    const RECT all = {0, 0, kWidth, kHeight};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    ReleaseDC(child, dc);
    kit.knob->setValue(0.9f);
    window.idle();  // as the editor does in the host's idle call
    pump();
    const auto partly = screenPixels(child);
    int magentaOutside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            magentaOutside += !kKnobRect.contains({x + 0.5, y + 0.5}) && partly[static_cast<size_t>(y) * kWidth + x] == 0xFF00FF;
    check(differences(partly, kit.frame, kKnobRect) == 0 &&
              magentaOutside == kWidth * kHeight - static_cast<int>(kKnobRect.width() * kKnobRect.height()),
          "a changed knob repaints its own rectangle only");
    InvalidateRect(child, nullptr, FALSE);
    pump();
    check(differences(screenPixels(child), kit.frame) == 0, "an invalidated window repaints all of itself");
}

// --- nested loops ---

std::unique_ptr<gui::Win32Window> closedByTimer;

void CALLBACK releaseByTimer(HWND, UINT, UINT_PTR, DWORD) { closedByTimer.reset(); }
void CALLBACK closeByTimer(HWND, UINT, UINT_PTR, DWORD) { closedByTimer->close(); }

void checkModalLoops(Kit& kit, HWND child, const gui::FontSet& fonts)
{
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(81, 21));
    PostMessageW(child, WM_LBUTTONUP, 0, at(81, 21));
    const bool returned = runLoop(kit.frame, [&] { return kit.button->isOn(); });
    check(returned && kit.button->isOn(), "a nested loop delivers the clicks it waits for and returns");

    PostQuitMessage(7);
    const bool quitEnds = runLoop(kit.frame);
    MSG quit;
    check(quitEnds && PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && quit.wParam == 7,
          "a nested loop ends at WM_QUIT and leaves it for the application's loop");

    // The host destroys its window while a nested loop runs in the child.
    HWND parent = makeParent();
    Kit other(fonts);
    auto window = open(other.frame, parent);
    HWND otherChild = window ? static_cast<HWND>(window->handle()) : nullptr;
    PostMessageW(otherChild, WM_LBUTTONDOWN, MK_LBUTTON, at(32, 32));  // a drag under way
    PostMessageW(parent, WM_CLOSE, 0, 0);
    const bool parentGoneEnds = window && runLoop(other.frame);
    check(parentGoneEnds && !window->alive() && !IsWindow(parent) && !IsWindow(otherChild),
          "a nested loop returns when the host destroys the parent window, taking the child with it");
    check(other.log.take() == "begin 1, end 1", "a drag under way then ends its edit gesture");
    if (window) {
        window->invalidate({0, 0, 10, 10});
        window->runModalLoop([] { return false; }, gui::ModalKind::box);
        other.knob->setValue(0.5f);
        other.frame.idle();
        window.reset();
    }
    check(true, "a window whose parent is gone takes idles, invalidations and loops and is released without a crash");

    // The host closes the editor from inside the loop (here a timer in the loop's dispatch does):
    // the owner releases the window at once, or closes it and releases it after the loop.
    for (const bool release : {true, false}) {
        HWND host = makeParent();
        closedByTimer = open(other.frame, host);
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, release ? &releaseByTimer : &closeByTimer);
        const bool closedEnds = runLoop(other.frame);
        KillTimer(nullptr, timer);
        check(closedEnds && childCount(host) == 0 && (release ? !closedByTimer : !closedByTimer->alive()),
              release ? "a window released inside its own nested loop ends the loop"
                      : "a window closed inside its own nested loop ends the loop and is released after it");
        closedByTimer.reset();
        DestroyWindow(host);
    }
}

// --- many opens and closes ---

void checkOpenClose(Kit& kit, HWND parent)
{
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD userBefore = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    int wrongCounts = 0;
    for (int i = 0; i < 200; ++i) {
        auto window = open(kit.frame, parent);
        pump(0);
        wrongCounts += !window || childCount(parent) != 1;
        window.reset();
        wrongCounts += childCount(parent) != 0;
    }
    pump();
    const DWORD gdiAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD userAfter = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    check(wrongCounts == 0, "200 opens and closes leave one child while open and none after");
    const std::string counts = "GDI " + std::to_string(gdiBefore) + " -> " + std::to_string(gdiAfter) + ", USER " +
                               std::to_string(userBefore) + " -> " + std::to_string(userAfter);
    if (gdiBefore == 0 && userBefore == 0 && gdiAfter == 0 && userAfter == 0)
        std::printf("note: this system does not count GDI and USER objects (%s)\n", counts.c_str());
    else
        check(gdiAfter == gdiBefore && userAfter == userBefore, "and no GDI or USER objects behind (" + counts + ")");
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    check(!GetClassInfoExW(GetModuleHandleW(nullptr), L"QrvGuiChildWindow", &windowClass),
          "the window class is unregistered once its last window is closed");
    check(!open(kit.frame, nullptr) && !kit.frame.getPlatformWindow(),
          "no window opens without a parent window");
}

// --- OLE for the editor's thread ---

// What the calling thread's COM apartment is: S_OK none, S_FALSE single-threaded, RPC_E_CHANGED_MODE multithreaded.
HRESULT apartment()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result))
        CoUninitialize();
    return result;
}

void checkOle()
{
    HRESULT before = 0, during = 0, between = 0, after = 0;
    std::thread([&] {
        before = apartment();
        auto first = std::make_unique<vst::AEffGUIEditor>(nullptr);
        during = apartment();
        auto second = std::make_unique<vst::AEffGUIEditor>(nullptr);
        first.reset();
        between = apartment();
        second.reset();
        after = apartment();
    }).join();
    check(before == S_OK && during == S_FALSE && between == S_FALSE && after == S_OK,
          "each editor initialises OLE for its thread while it lives, in any order of release");
    HRESULT withEditor = 0, afterEditor = 0;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            vst::AEffGUIEditor editor(nullptr);
            withEditor = apartment();
        }
        afterEditor = apartment();
        CoUninitialize();
    }).join();
    check(withEditor == RPC_E_CHANGED_MODE && afterEditor == RPC_E_CHANGED_MODE,
          "an editor on a multithreaded thread leaves its apartment as it was");
}

}  // namespace

int runChecks(int argc, char** argv)
{
    std::string font, screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--font" && i + 1 < argc) {
            font = argv[++i];
        } else if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::printf("usage: qrv-win32-gui-checks [--font FILE.ttf] [--screenshot FILE.png]\n"
                        "Checks the GUI kit's Win32 window (needs a display); closes with \"N passed, M failed\".\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    bool high = true;
    if (const std::string addresses = win32checks::describeAddresses(high); !addresses.empty())
        check(high, addresses);
    const gui::FontSet fonts = font.empty() ? gui::FontSet{} : loadFont(font);
    if (!font.empty())
        check(fonts.regular != nullptr, "the font loads");

    HWND parent = makeParent();
    {
        Kit kit(fonts);
        std::string error;
        auto window = gui::Win32Window::open(kit.frame, parent, error);
        check(window && GetParent(static_cast<HWND>(window->handle())) == parent && childCount(parent) == 1,
              "the frame opens as a child window of the parent" + (error.empty() ? "" : ": " + error));
        if (window) {
            HWND child = static_cast<HWND>(window->handle());
            RECT client = {};
            GetClientRect(child, &client);
            check(client.right == kWidth && client.bottom == kHeight, "the child window has the frame's size");
            pump(200);
            check(differences(screenPixels(child), kit.frame) == 0, "the opened window shows the frame's pixels exactly");
            checkInput(kit, child, parent);
            checkPixels(kit, *window, screenshot);
            checkModalLoops(kit, child, fonts);
        }
        window.reset();
        checkOpenClose(kit, parent);
        window = open(kit.frame, parent);
        pump(100);
        check(window && differences(screenPixels(static_cast<HWND>(window->handle())), kit.frame) == 0,
              "after all that a new window opens and shows the frame");
    }
    DestroyWindow(parent);
    checkOle();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) { return win32checks::runAboveFourGigabytes(&runChecks, argc, argv); }
