// Our own requests to the editor through the host interface's vendor-specific call, so that a
// tool or a test that loads the plug-in as a host does (dlopen + VSTPluginMain) can drive the
// window with no screen: open it with effEditOpen (any parent; the views are drawn headless), send
// it mouse, wheel and key events, and write it as PNG.
//
// dispatcher(effVendorSpecific, kEditorHook, request, ptr, 0): answers 1 when done, 0 when the
// window is closed or the request is unknown. User-interface thread, like every editor request.
#pragma once

#include <cstdint>

namespace editor::hook {

constexpr std::int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                                     (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
}

/// The index of every request.
inline constexpr std::int32_t kEditorHook = fourCC('Q', 'R', 'V', 'e');

/// ptr: the path (UTF-8, zero-terminated) of the PNG file to write the window into, after the
/// window's idle processing has applied and drawn every pending change.
inline constexpr std::int32_t kWritePng = fourCC('P', 'N', 'G', ' ');
/// ptr: a MouseEvent.
inline constexpr std::int32_t kMouse = fourCC('M', 'o', 'u', 's');
/// ptr: a KeyPress.
inline constexpr std::int32_t kKey = fourCC('K', 'e', 'y', ' ');
/// ptr: a std::int32_t, the position of the item that the next menu the window pops up chooses, as
/// a click on it would; in a window drawn headless only (answers 0 in a host's window).
inline constexpr std::int32_t kChooseNext = fourCC('N', 'e', 'x', 't');
/// ptr: a std::uint64_t that receives how many requests of the window system the window (and
/// every window the plug-in library showed before it in a host's window) made that failed and were
/// caught. Answers 0 when the window is not shown in a host's window.
inline constexpr std::int32_t kFailedWindowRequests = fourCC('F', 'a', 'i', 'l');
/// ptr: a MessageText that receives the text of the message box the window shows, after the
/// window's idle processing has shown what waits. Answers 0 when no box is shown.
inline constexpr std::int32_t kMessageText = fourCC('M', 's', 'g', ' ');

struct MessageText {
    char text[1024];  // zero-terminated; a longer text is cut
};

enum class MouseAction : std::int32_t { down, move, up, wheel };

struct MouseEvent {
    MouseAction action;
    double x, y;          // window pixels
    std::uint32_t buttons;  // the kit's button and modifier bits (left = 1, right = 4, Shift = 256)
    float distance;       // wheel steps, for MouseAction::wheel
};

struct KeyPress {
    std::uint32_t character;  // a Unicode character, or 0
    std::int32_t virtualKey;  // the kit's VirtualKey, or 0
    std::uint32_t modifiers;
};

}  // namespace editor::hook
