// Checks of the plug-in's editor in a host's Win32 window, run under Wine on an X server: the DLL
// loaded as a DAW loads it, its editor opened as a child of a top-level window of this program and
// driven by posted messages. The host closes the editor from a timer while one of the editor's
// menus or message boxes waits in its nested loop (which dispatches the host's messages); keys the
// editor has no use for reach the host's window; and the editor opens and closes a hundred times
// without leaving windows, handles or memory behind.
//
// usage: qrv-win32-editor-checks PLUGIN.dll [FOLDER for the screenshots taken when the host closed]
// The plug-in must find its data folder (no dialogue asking for one may cover the window). Run it
// with Wine's heap checks (WINEDEBUG=warn+heap), which fill freed blocks, so that code using what
// a close freed crashes instead of reading stale memory.
// A 64-bit build runs with its memory above 4 GB (HighAddresses.h).
// Prints one line per check and closes with "N passed, M failed"; a crash prints its own line.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/PngFile.h"
#include "host/VstHost.h"
#include "params/ParameterIndex.h"
#include "tests/win32/HighAddresses.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    ++(ok ? passed : failed);
}

constexpr int kWidth = 927, kHeight = 524;
constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseAfterMs = 400;  // the menu or the box has long been open by then
constexpr DWORD kGiveUpMs = 5000;    // a loop still running then never ends by itself
constexpr int kOpenings = 100;
// Private memory the process may gain over the openings: a leak of one window's pixels each time
// (1.9 MB) would pass it many times over, while the heap's own slack stays far below it.
constexpr double kMemoryGrowthMb = 16.0;

// Places in the window (its picture's layout).
constexpr POINT kOptionsButton = {819, 367};
constexpr POINT kGlideKnob = {651, 133};
// The options menu's "MidiForget" item: Down from no highlight reaches the items in order.
constexpr int kMidiForgetDowns = 5;

// --- the host: a top-level window, its message loop, what its window received ---

struct Host {
    std::unique_ptr<host::Plugin> plugin;
    HWND window = nullptr;
    std::vector<std::string> keys;  // "down N", "char N", "up N" as the window received them
    UINT dispatching = 0;           // the message the host's own loop is dispatching now
    // What the close timer found.
    bool closedInsideLoop = false;
    int childrenAfterClose = -1;
    host::Picture atClose;
};

Host rig;

BOOL CALLBACK countWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

int childCount(HWND parent)
{
    int count = 0;
    EnumChildWindows(parent, &countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Top-level windows of this thread: the host's, and whatever else was left.
int threadWindowCount()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), &countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The window's inside as the screen shows it (the editor's child window included).
host::Picture capture(HWND window)
{
    host::Picture picture;
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (bits && BitBlt(memory, 0, 0, kWidth, kHeight, source, 0, 0, SRCCOPY)) {
        GdiFlush();
        picture.width = kWidth;
        picture.height = kHeight;
        const auto* in = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            picture.rgba.insert(picture.rgba.end(), {in[4 * i + 2], in[4 * i + 1], in[4 * i], 255});
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return picture;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_KEYUP:
        rig.keys.push_back(std::string(message == WM_KEYDOWN ? "down " : message == WM_CHAR ? "char " : "up ") +
                            std::to_string(wParam));
        return 0;
    case WM_TIMER:
        if (wParam != kCloseTimer)
            break;
        KillTimer(window, kCloseTimer);
        // Inside the editor's nested loop when the host's loop is still dispatching the click.
        rig.closedInsideLoop = rig.dispatching != 0 && rig.dispatching != WM_TIMER;
        rig.atClose = capture(window);
        rig.plugin->dispatch(vst::effEditClose);
        rig.childrenAfterClose = childCount(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeHostWindow()
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &hostProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"QrvEditorChecksHost";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"QrvEditorChecksHost", L"editor checks", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                  kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

// The host's loop for settleMs: its messages, and the editor's idle about 30 times a second.
void pump(DWORD settleMs = 50)
{
    const ULONGLONG until = GetTickCount64() + settleMs;
    ULONGLONG nextIdle = 0;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            rig.dispatching = message.message;
            DispatchMessageW(&message);
            rig.dispatching = 0;
        }
        if (GetTickCount64() >= nextIdle) {
            rig.plugin->dispatch(vst::effEditIdle);
            nextIdle = GetTickCount64() + 33;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount64() < until);
}

HWND openEditor()
{
    rig.plugin->dispatch(vst::effEditOpen, 0, 0, rig.window);
    pump(0);
    return GetWindow(rig.window, GW_CHILD);
}

LPARAM at(POINT p) { return MAKELPARAM(p.x, p.y); }

void postKey(HWND window, WPARAM key, bool release)
{
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, release ? WM_KEYUP : WM_KEYDOWN, key,
                 static_cast<LPARAM>(1 | (scan << 16) | (release ? 3u << 30 : 0)));
}

// Differing pixels of two pictures of the window.
int differences(const host::Picture& a, const host::Picture& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
    return count;
}

// Pixels of the message box's face (a light grey of 240) in the picture.
int boxPixels(const host::Picture& picture)
{
    int count = 0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        count += picture.rgba[i] == 240 && picture.rgba[i + 1] == 240 && picture.rgba[i + 2] == 240;
    return count;
}

// --- the host closing the editor inside one of its nested loops ---

struct LoopCase {
    const char* name;
    const char* shot;  // the screenshot's file name
    void (*open)(HWND child);  // posts what opens the loop
    bool box;  // the loop is a message box's (else a menu's)
};

const LoopCase kLoopCases[] = {
    {"the options menu", "wine-closed-in-menu.png",
     [](HWND child) {
         PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(kOptionsButton));
         PostMessageW(child, WM_LBUTTONUP, 0, at(kOptionsButton));
     },
     false},
    {"the learn menu of a knob", "wine-closed-in-learn-menu.png",
     [](HWND child) {
         PostMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, at(kGlideKnob));
         PostMessageW(child, WM_RBUTTONUP, 0, at(kGlideKnob));
     },
     false},
    {"the question of the options menu's MidiForget", "wine-closed-in-question.png",
     [](HWND child) {
         PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(kOptionsButton));
         PostMessageW(child, WM_LBUTTONUP, 0, at(kOptionsButton));
         for (int i = 0; i < kMidiForgetDowns; ++i)
             postKey(child, VK_DOWN, false);
         postKey(child, VK_RETURN, false);
     },
     true},
};

void checkClosingInsideLoops(const host::Picture& opened, const std::string& folder)
{
    for (const LoopCase& c : kLoopCases) {
        HWND child = GetWindow(rig.window, GW_CHILD);
        rig.closedInsideLoop = false;
        rig.childrenAfterClose = -1;
        rig.atClose = {};
        c.open(child);
        SetTimer(rig.window, kCloseTimer, kCloseAfterMs, nullptr);
        const ULONGLONG start = GetTickCount64();
        pump(kCloseAfterMs + 200);
        const bool returned = GetTickCount64() - start < kGiveUpMs;
        const int shown = differences(rig.atClose, opened);
        if (!folder.empty() && !rig.atClose.rgba.empty()) {
            std::string error;
            host::writePng(folder + "\\" + c.shot, rig.atClose, error);
        }
        check(returned && rig.closedInsideLoop && shown > 1000 && (!c.box || boxPixels(rig.atClose) > 5000),
              std::string("the host's timer closed the editor inside the nested loop of ") + c.name +
                  " while it was shown (" + std::to_string(shown) + " pixels differed from the window as opened)");
        check(rig.childrenAfterClose == 0 && childCount(rig.window) == 0,
              "the editor's window left the host's window at the close, and the loop returned without a crash");
        child = openEditor();
        pump(300);
        const int changed = differences(capture(rig.window), opened);
        check(child && childCount(rig.window) == 1 && changed == 0,
              "the editor opens again and shows what it showed at the first open (" + std::to_string(changed) +
                  " pixels differ)");
    }
}

// --- keys the editor has no use for go to the host ---

// --- a right click during a drag ---

// The left button held on a knob, the right one pressed and released, then the left one released:
// the right click is left out (no learn menu opens), and the host hears one begin and one end.
void checkRightClickDuringADrag(const host::Picture& opened)
{
    HWND child = GetWindow(rig.window, GW_CHILD);
    const float before = rig.plugin->getParameter(qrv::param::Glide);
    rig.plugin->clearHostRecord();
    const POINT up = {kGlideKnob.x, kGlideKnob.y - 20};
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(kGlideKnob));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at({kGlideKnob.x, kGlideKnob.y - 10}));
    PostMessageW(child, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, at({kGlideKnob.x, kGlideKnob.y - 10}));
    PostMessageW(child, WM_RBUTTONUP, MK_LBUTTON, at({kGlideKnob.x, kGlideKnob.y - 10}));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(up));
    PostMessageW(child, WM_LBUTTONUP, 0, at(up));
    const ULONGLONG start = GetTickCount64();
    pump(300);
    std::string order;
    for (const host::EditReport& report : rig.plugin->editReports())
        order += report.kind == host::EditReport::Kind::begin ? "b" : report.kind == host::EditReport::Kind::end ? "e" : "";
    check(GetTickCount64() - start < kGiveUpMs && order == "be" && rig.plugin->getParameter(qrv::param::Glide) > before,
          "a right click during a drag opens no learn menu and the drag's begin gets its end (the host heard: " +
              order + ")");
    // The window shows no menu: only the knob moved, no pixel outside it changed.
    const host::Picture after = capture(rig.window);
    int outside = after.rgba.size() == opened.rgba.size() ? 0 : -1;
    for (int y = 0; outside >= 0 && y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * after.width + x) * 4;
            const bool onKnob = std::abs(x - kGlideKnob.x) <= 22 && std::abs(y - kGlideKnob.y) <= 22;
            outside += !onKnob && (after.rgba[i] != opened.rgba[i] || after.rgba[i + 1] != opened.rgba[i + 1] ||
                                   after.rgba[i + 2] != opened.rgba[i + 2]);
        }
    check(outside == 0, "and no learn menu is left on the window (" + std::to_string(outside) +
                            " pixels beside the knob differ)");
    rig.plugin->setParameter(qrv::param::Glide, before);
    pump(100);
}

void checkKeys()
{
    HWND child = GetWindow(rig.window, GW_CHILD);
    rig.keys.clear();
    postKey(child, VK_SPACE, false);
    pump();
    postKey(child, VK_SPACE, true);
    pump();
    std::string seen;
    for (const std::string& key : rig.keys)
        seen += (seen.empty() ? "" : ", ") + key;
    check(seen == "down 32, char 32, up 32",
          "space pressed in the editor reaches the host's window as press, character and release (" + seen + ")");
}

// --- many openings ---

struct Usage {
    DWORD handles = 0, gdi = 0, user = 0;  // 0 where the system does not count them
    uintptr_t nextHandle = 0;  // the handle the system gives out next: the lowest free one
    SIZE_T committedBytes = 0;  // the private memory the process holds
};

Usage usage()
{
    Usage u;
    GetProcessHandleCount(GetCurrentProcess(), &u.handles);
    u.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    u.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u.nextHandle = reinterpret_cast<uintptr_t>(probe);
    CloseHandle(probe);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        u.committedBytes = memory.PagefileUsage;
    return u;
}

void checkManyOpenings()
{
    rig.plugin->dispatch(vst::effEditClose);
    pump();
    const Usage before = usage();
    const int windowsBefore = threadWindowCount();
    int wrong = 0;
    for (int i = 0; i < kOpenings; ++i) {
        wrong += openEditor() == nullptr || childCount(rig.window) != 1;
        pump(i % 10 == 0 ? 60 : 5);  // painted and idled now and then
        rig.plugin->dispatch(vst::effEditClose);
        wrong += childCount(rig.window) != 0;
    }
    pump();
    const Usage after = usage();
    check(wrong == 0 && threadWindowCount() == windowsBefore,
          std::to_string(kOpenings) + " opens and closes: one child window while open, none after, no other window left");
    const double grownMb = (double(after.committedBytes) - double(before.committedBytes)) / (1024.0 * 1024.0);
    char memory[96];
    std::snprintf(memory, sizeof memory, "private memory %.1f MB -> %.1f MB", before.committedBytes / 1048576.0,
                  after.committedBytes / 1048576.0);
    // Where the system counts no handles, a leaked one would still take the lowest free slot.
    const bool counted = before.handles > 0;
    const bool handlesFlat = counted ? after.handles <= before.handles : after.nextHandle == before.nextHandle;
    const std::string handles = counted ? "handles " + std::to_string(before.handles) + " -> " + std::to_string(after.handles)
                                        : "the next free handle " + std::to_string(before.nextHandle) + " -> " +
                                              std::to_string(after.nextHandle);
    check(handlesFlat && before.committedBytes > 0 && grownMb < kMemoryGrowthMb,
          "and nothing piles up: " + handles + ", " + memory);
    const std::string gui = "GDI " + std::to_string(before.gdi) + " -> " + std::to_string(after.gdi) + ", USER " +
                            std::to_string(before.user) + " -> " + std::to_string(after.user);
    if (before.gdi == 0 && before.user == 0 && after.gdi == 0 && after.user == 0)
        std::printf("note: this system does not count GDI and USER objects (%s)\n", gui.c_str());
    else
        check(after.gdi == before.gdi && after.user == before.user, "no GDI or USER objects behind (" + gui + ")");
}

// A crash ends the run at once with a line of its own (no debugger, no dialogue), so the summary
// line is missing.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception)
{
    std::printf("FAILED: crashed (exception %08lx at %p)\n", exception->ExceptionRecord->ExceptionCode,
                exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stdout);
    ExitProcess(3);
}

}  // namespace

int runChecks(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&reportCrash);
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
        std::printf("usage: qrv-win32-editor-checks PLUGIN.dll [FOLDER]\n"
                    "Checks the plug-in's editor in a Win32 host window (needs a display and the plug-in's data\n"
                    "folder); writes the screenshots taken when the host closed the editor into FOLDER; closes\n"
                    "with \"N passed, M failed\".\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string folder = argc == 3 ? argv[2] : "";
    bool high = true;
    if (const std::string addresses = win32checks::describeAddresses(high); !addresses.empty())
        check(high, addresses);
    std::string error;
    rig.plugin = host::Plugin::load(argv[1], error);
    check(rig.plugin != nullptr, "the plug-in loads" + (error.empty() ? "" : ": " + error));
    if (!rig.plugin)
        return 1;
    rig.window = makeHostWindow();
    HWND child = openEditor();
    RECT client = {};
    GetClientRect(child, &client);
    check(child && childCount(rig.window) == 1 && client.right == kWidth && client.bottom == kHeight,
          "the editor opens one child window of 927 x 524 in the host's window");
    pump(500);
    const host::Picture opened = capture(rig.window);
    checkRightClickDuringADrag(opened);
    checkClosingInsideLoops(opened, folder);
    checkKeys();
    checkManyOpenings();
    rig.plugin.reset();
    DestroyWindow(rig.window);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) { return win32checks::runAboveFourGigabytes(&runChecks, argc, argv); }
