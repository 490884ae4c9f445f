// Reading the text of an X selection (CLIPBOARD, then PRIMARY) through the selection protocol:
// ask the owner to convert it to UTF8_STRING (or STRING, Latin-1) into a property of our window,
// wait for its answer for a bounded time, read the property. Transfers in pieces (INCR) are not
// taken: the text fields paste single lines. User-interface thread only; the caller holds an
// ErrorScope on display.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace gui::x11 {

/// Longest wait for a selection owner's answer.
constexpr int kSelectionTimeoutMs = 500;

/// The text of the clipboard in UTF-8: CLIPBOARD, or PRIMARY when CLIPBOARD has no owner or
/// gives no text; empty when neither gives text within the timeout (each). window receives the
/// answer; events for other purposes stay queued.
std::string readClipboardText(Display* display, Window window, int timeoutMs = kSelectionTimeoutMs);

}  // namespace gui::x11
