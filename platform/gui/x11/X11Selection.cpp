// The selection protocol, the asking side.
#include "platform/gui/x11/X11Selection.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>

namespace gui::x11 {

namespace {

// Latin-1 (STRING) to UTF-8.
std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Waits for the owner's answer to the request for selection as target; false at the timeout.
// A late answer to an earlier request is dropped.
bool waitForAnswer(Display* display, Window window, Atom selection, Atom target, XEvent& answer, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    XFlush(display);
    while (true) {
        while (XCheckTypedWindowEvent(display, window, SelectionNotify, &answer))
            if (answer.xselection.selection == selection && answer.xselection.target == target)
                return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left.count()));
        XEventsQueued(display, QueuedAfterReading);  // reads what arrived, without blocking
    }
}

enum class Answer { text, refused, silent };

// One conversion of selection to target through property.
Answer convert(Display* display, Window window, Atom selection, Atom target, Atom property, int timeoutMs,
               std::string& text)
{
    XDeleteProperty(display, window, property);
    XConvertSelection(display, selection, target, property, window, CurrentTime);
    XEvent answer;
    if (!waitForAnswer(display, window, selection, target, answer, timeoutMs))
        return Answer::silent;
    if (answer.xselection.property == None)
        return Answer::refused;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    constexpr long kMaxLongs = 1 << 16;  // 256 KiB of text at most
    const int status = XGetWindowProperty(display, window, property, 0, kMaxLongs, True, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data);
    Answer result = Answer::refused;
    if (status == Success && data && format == 8 && type != XInternAtom(display, "INCR", False)) {
        text.assign(reinterpret_cast<const char*>(data), count);
        result = Answer::text;
    }
    if (data)
        XFree(data);
    return result;
}

}  // namespace

std::string readClipboardText(Display* display, Window window, int timeoutMs)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "QRV_SELECTION", False);
    for (Atom selection : {XInternAtom(display, "CLIPBOARD", False), static_cast<Atom>(XA_PRIMARY)}) {
        const Window owner = XGetSelectionOwner(display, selection);
        if (owner == None)
            continue;
        std::string text;
        const Answer answer = convert(display, window, selection, utf8, property, timeoutMs, text);
        if (answer == Answer::text)
            return text;
        // An owner that does not answer at all is not asked again; one without UTF-8 may have Latin-1.
        if (answer == Answer::refused &&
            convert(display, window, selection, XA_STRING, property, timeoutMs, text) == Answer::text)
            return latin1ToUtf8(text);
    }
    return {};
}

}  // namespace gui::x11
