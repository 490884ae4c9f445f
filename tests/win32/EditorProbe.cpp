// A plug-in with nothing but an editor, for checking a host's editor path under Wine: its
// rectangle says 200 x 100 until the first idle call, which asks the host for 400 x 200 through
// audioMasterSizeWindow. The editor is a child window of the parent effEditOpen receives (it
// refuses anything that is no window) and paints the eight bars of the host's test pattern.
#include <windows.h>

#include <iterator>

#include "platform/vst/VstAbi.h"

namespace {

// Each instance is one heap-allocated Probe that embeds the AEffect handed to the host, and the
// effect's object pointer leads the dispatcher back to it. The dispatcher answers the close and
// the four editor opcodes from that state and returns 0 for anything else. The rectangle sizes the
// window at open and grows with it at idle, so a host that asks again sees the new size.
constexpr wchar_t kClass[] = L"QrvEditorProbe";
constexpr int kFirstWidth = 200;
constexpr int kFirstHeight = 100;
constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr COLORREF kBars[] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                              RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(32, 32, 32)};

struct Probe {
    vst::AEffect effect = {};
    vst::HostCallback host = nullptr;
    // ERect runs top, left, bottom, right, so the height comes before the width: {0, 0, 100, 200}
    // is 200 wide.
    vst::ERect rect = {0, 0, kFirstHeight, kFirstWidth};
    HWND window = nullptr;
    // Closing the editor does not clear this: a reopened editor starts at 400 x 200 and asks the
    // host for nothing more.
    bool resized = false;
};

LRESULT CALLBACK paint(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    constexpr int kCount = static_cast<int>(std::size(kBars));
    for (int i = 0; i < kCount; ++i) {
        HBRUSH brush = CreateSolidBrush(kBars[i]);
        // Multiplying before dividing makes each bar start where the last one ended, even at
        // widths that eight does not divide: at 203 the first bars are 0-25 and 25-50, and the
        // last ends at 203.
        RECT bar = {client.right * i / kCount, 0, client.right * (i + 1) / kCount, client.bottom};
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    EndPaint(window, &ps);
    return 0;
}

vst::intptr VST_CALLBACK dispatch(vst::AEffect* effect, vst::int32 opcode, vst::int32, vst::intptr, void* ptr, float)
{
    auto* probe = static_cast<Probe*>(effect->object);
    switch (opcode) {
    case vst::effClose:
        if (probe->window)
            DestroyWindow(probe->window);
        // The effect is a member of the probe, so the host's pointer is dead after this.
        delete probe;
        return 1;
    case vst::effEditGetRect:
        if (ptr)
            *static_cast<vst::ERect**>(ptr) = &probe->rect;
        return 1;
    case vst::effEditOpen: {
        HWND parent = static_cast<HWND>(ptr);
        if (!parent || !IsWindow(parent))
            return 0;
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &paint;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        // From the second open on, this fails because the class exists, and the window is made
        // from the earlier registration.
        RegisterClassExW(&windowClass);
        probe->window = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, probe->rect.right,
                                        probe->rect.bottom, parent, nullptr, windowClass.hInstance, nullptr);
        return probe->window ? 1 : 0;
    }
    case vst::effEditIdle:
        if (probe->window && !probe->resized) {
            // Set before the host is called, so an idle call made from inside its resize does not
            // ask again.
            probe->resized = true;
            probe->rect = {0, 0, kHeight, kWidth};
            SetWindowPos(probe->window, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
            probe->host(effect, vst::audioMasterSizeWindow, kWidth, kHeight, nullptr, 0.0f);
        }
        return 1;
    case vst::effEditClose:
        if (probe->window)
            DestroyWindow(probe->window);
        // Cleared so that effClose does not destroy the window a second time.
        probe->window = nullptr;
        return 1;
    default:
        return 0;
    }
}

void VST_CALLBACK silence(vst::AEffect*, float**, float**, vst::int32) {}
void VST_CALLBACK ignore(vst::AEffect*, vst::int32, float) {}
float VST_CALLBACK zero(vst::AEffect*, vst::int32) { return 0.0f; }

}  // namespace

extern "C" __declspec(dllexport) vst::AEffect* VSTPluginMain(vst::HostCallback host)
{
    auto* probe = new Probe;
    probe->host = host;
    vst::AEffect& e = probe->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = &dispatch;
    e.process = &silence;
    e.processReplacing = &silence;
    e.setParameter = &ignore;
    e.getParameter = &zero;
    e.flags = vst::effFlagsHasEditor | vst::effFlagsCanReplacing;
    e.uniqueID = vst::fourCC('q', 'E', 'd', 'P');
    e.version = 1;
    e.object = probe;
    return &e;
}
