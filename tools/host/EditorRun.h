// Showing a plug-in's editor in a window of the host tool, as a DAW does: the editor's rectangle
// sizes the window, effEditOpen gets the window as parent, effEditIdle comes about 30 times a
// second, audioMasterSizeWindow resizes the window, and effEditClose ends it before the window goes.
// Also a test of the window path alone, with a pattern in place of an editor.
// Reports go to standard output, one "key: value" line each, ending with a summary line.
// The thread that calls these owns the window and every editor call.
#pragma once

#include <optional>
#include <string>

#include "host/VstHost.h"

namespace host {

/// How a window is shown.
struct WindowRun {
    /// Close after this many seconds; none: when the user closes the window, or after
    /// kScreenshotDelaySeconds when a screenshot is wanted.
    std::optional<double> seconds;
    /// Write what the window shows at the end as a PNG file there; empty: no screenshot.
    std::string screenshot;
    /// With a screenshot: end as soon as the window has shown one picture of more than one colour
    /// for kSettledTurns idle turns in a row, seconds (kSettledLimitSeconds unless given) being the
    /// most to wait for it.
    bool settled = false;
    /// Above 0, with a screenshot: end as soon as the window shows more colours than this (for an
    /// editor that moves all the time and draws each picture whole), waiting as settled does.
    int colours = 0;
    /// Write the edits the plug-in reports while its editor is open into this file as they come, one
    /// line each in their order: "begin INDEX", "automate INDEX VALUE", "end INDEX" (describe in
    /// VstHost.h); complete once the editor is closed; empty: none.
    std::string automationLog;
};

/// Seconds a window is shown before its screenshot when no time is given.
constexpr double kScreenshotDelaySeconds = 2.0;
/// Editor idle calls per second.
constexpr int kIdleRate = 30;
/// Idle turns a picture stays the same to count as settled (half a second), and the longest wait
/// for it when no time is given.
constexpr int kSettledTurns = kIdleRate / 2;
constexpr double kSettledLimitSeconds = 60.0;

/// Exit statuses beyond the tool's usual ones.
constexpr int kExitNoEditor = 3;

/// Opens the plug-in's editor in a new window and shows it as run says; an interrupt (SIGINT) or a
/// termination request (SIGTERM) ends the showing as the time being up does. Returns the exit
/// status: 0 shown (and the screenshot and the log written), 1 no window could be made or a file
/// failed, kExitNoEditor when the plug-in has no editor.
int showEditor(Plugin& plugin, const WindowRun& run);

/// The same window with a test pattern drawn by a child window of its own in place of an editor.
int showTestWindow(const WindowRun& run);

}  // namespace host
