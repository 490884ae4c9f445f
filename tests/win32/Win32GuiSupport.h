// Fixtures of the Win32 window checks: a frame of three controls that logs what they report, a
// top-level parent window, the message pump, synthetic input as the system delivers it, and the
// screen read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/Frame.h"
#include "platform/gui/Knob.h"
#include "platform/gui/TextEdit.h"
#include "platform/os/WindowsApi.h"

namespace guicheck {

extern int passed, failed;
/// WM_MOUSEWHEEL messages the parents received.
extern int wheelsAtParent;
/// Keys and sideways wheel turns the parents received, in order: "down N", "char N", "up N" (N the
/// virtual key or the character), "sideways".
extern std::vector<std::string> parentLog;
void check(bool ok, const std::string& what);

constexpr int kWidth = 240, kHeight = 120;
constexpr gui::CRect kKnobRect{10, 10, 54, 54};
constexpr gui::CRect kButtonRect{70, 10, 92, 32};
constexpr gui::CRect kEditRect{10, 70, 200, 92};
constexpr int kKnobFrames = 16;

/// Logs "value <tag>", "begin <tag>" and "end <tag>" in the order they arrive.
struct Log : gui::CControlListener, gui::EditorInterface {
    std::vector<std::string> entries;
    void valueChanged(gui::CControl* control) override { entries.push_back("value " + std::to_string(control->getTag())); }
    void beginEdit(int32_t tag) override { entries.push_back("begin " + std::to_string(tag)); }
    void endEdit(int32_t tag) override { entries.push_back("end " + std::to_string(tag)); }
    /// The entries so far, comma-separated, and forgets them.
    std::string take();
};

/// A frame of kWidth x kHeight: knob (tag 1), on/off button (tag 2), text field (tag 3).
struct Kit {
    explicit Kit(const gui::FontSet& fonts);
    gui::CBitmap knobStrip;    // frames of 44 x 44
    gui::CBitmap buttonStrip;  // off and on, 22 x 22 each
    Log log;
    gui::CFrame frame;
    gui::CAnimKnob* knob;
    gui::COnOffButton* button;
    gui::CTextEdit* edit;
};

/// A visible top-level window of 320 x 200.
HWND makeParent();
/// Handles whatever is queued (paints included) for settleMs, as a host's loop does.
void pump(DWORD settleMs = 20);
LPARAM at(double x, double y);
/// A left click (press and release) posted at (x, y), then pumped.
void click(HWND window, double x, double y);
/// A wheel turn of delta (WHEEL_DELTA a notch) over (x, y) of window, posted with screen
/// coordinates; sideways: WM_MOUSEHWHEEL (a positive delta tilts to the right).
void wheel(HWND window, double x, double y, int delta, bool sideways = false);
/// A key pressed and released as posted messages, then pumped (whose TranslateMessage makes the
/// character of the press, as a host's loop does).
void typeKey(HWND window, WPARAM key);
/// Sets the thread's keyboard state of Control, which posted key messages do not change.
void holdControl(bool down);
bool setClipboard(const std::wstring& text);
/// Windows below parent (children and theirs).
int childCount(HWND parent);

/// The window's top left kWidth x kHeight pixels as the screen shows them, 0xRRGGBB, rows from the top.
std::vector<uint32_t> screenPixels(HWND window);
/// Pixels inside area (outside it, when outside) where the screen differs from the frame's buffer.
int differences(const std::vector<uint32_t>& screen, const gui::CFrame& frame,
                gui::CRect area = {0, 0, kWidth, kHeight}, bool outside = false);
bool writeScreenshot(const std::vector<uint32_t>& screen, const std::string& path);
/// The face of a TrueType file for both styles; none when the file holds no font.
gui::FontSet loadFont(const std::string& path);

}  // namespace guicheck
