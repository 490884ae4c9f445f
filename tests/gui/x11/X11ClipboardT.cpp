// Pasting through the X selection protocol: CLIPBOARD first, PRIMARY when CLIPBOARD has no owner
// or no text, Latin-1 for owners without UTF-8, and an owner that never answers costs a timeout,
// not a hang.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "gui/GuiFixtures.h"
#include "gui/x11/XServer.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/x11/X11Window.h"

namespace {

/// Another program owning a selection, on a connection and thread of its own; it answers
/// requests for UTF8_STRING (and STRING when it offers Latin-1 only), or never when silent.
class SelectionOwner {
public:
    // A utf8 owner serves only UTF8_STRING and a latin1Only owner only STRING; both refuse other
    // targets. A silent owner reads requests and drops them, which leaves the requester to its
    // timeout.
    enum class Kind { utf8, latin1Only, silent };

    // XSync waits until the server has processed the ownership request, so a window opened later
    // on another connection finds the owner in place. The thread starts last because serve() uses
    // the members set above; from then until the join, it alone uses the connection.
    SelectionOwner(const char* selection, std::string text, Kind kind)
        : display_(XOpenDisplay(nullptr)), text_(std::move(text)), kind_(kind)
    {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(display_, selection, False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    // The join comes before the close because serve() may still be using the connection. Closing
    // it destroys the window, and the selection loses its owner with it.
    ~SelectionOwner()
    {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

private:
    void serve()
    {
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        while (!stop_) {
            pollfd descriptor = {ConnectionNumber(display_), POLLIN, 0};
            // The 10 ms limit brings the loop back to stop_ even when no event arrives, so the
            // destructor's join can finish.
            poll(&descriptor, 1, 10);
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != SelectionRequest || kind_ == Kind::silent)
                    continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent answer = {};
                answer.xselection.type = SelectionNotify;
                answer.xselection.requestor = request.requestor;
                answer.xselection.selection = request.selection;
                answer.xselection.target = request.target;
                answer.xselection.time = request.time;
                // In the selection protocol a property of None means the request was refused. It
                // is replaced only once the text has been stored.
                answer.xselection.property = None;
                const bool offered = (request.target == utf8 && kind_ == Kind::utf8) ||
                                     (request.target == XA_STRING && kind_ == Kind::latin1Only);
                if (offered) {
                    // The text has to be stored before the notification goes out, since the
                    // requester reads the property when notified. Format 8 makes the length a
                    // count of bytes.
                    XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data()),
                                    static_cast<int>(text_.size()));
                    answer.xselection.property = request.property;
                }
                // With an event mask of 0 the server delivers the event to the client that created
                // the requestor window.
                XSendEvent(display_, request.requestor, False, 0, &answer);
                XFlush(display_);
            }
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom selection_ = 0;
    std::string text_;
    Kind kind_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// clipboardText() waits for its answer on the test's thread, which is why the owners answer from
// threads of their own.
TEST(X11Clipboard, PastesClipboardThenPrimaryAndNeverHangs)
{
    QRV_REQUIRE_X_SERVER();
    using Kind = SelectionOwner::Kind;
    struct Owner {
        const char* selection;
        const char* text;
        Kind kind;
    };
    struct Case {
        const char* what;
        std::vector<Owner> owners;
        std::string expected;
    };
    // The expected text is UTF-8: the single Latin-1 byte E9 has to come back as the two-byte "é".
    const std::vector<Case> cases = {
        {"clipboard in UTF-8", {{"CLIPBOARD", "/home/ü/Brelvox", Kind::utf8}, {"PRIMARY", "other", Kind::utf8}},
         "/home/ü/Brelvox"},
        {"primary when the clipboard has no owner", {{"PRIMARY", "selected", Kind::utf8}}, "selected"},
        {"Latin-1 only", {{"CLIPBOARD", "caf\xe9", Kind::latin1Only}}, "café"},
        {"a silent clipboard owner: primary after the timeout",
         {{"CLIPBOARD", "never", Kind::silent}, {"PRIMARY", "fallback", Kind::utf8}},
         "fallback"},
        {"no owner at all", {}, ""},
    };
    x11test::HostConnection host;
    const Window parent = host.makeParent(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Owners of earlier cases are gone; so are their selections.
        std::vector<std::unique_ptr<SelectionOwner>> owners;
        // The owners are declared before the frame and the window, so they are destroyed after
        // them and stay available for the window's whole life.
        for (const Owner& o : c.owners)
            owners.push_back(std::make_unique<SelectionOwner>(o.selection, o.text, o.kind));
        guitest::Recorder recorder;
        gui::CFrame frame(gui::CRect{0, 0, 50, 50}, &recorder);
        std::string error;
        auto window = gui::X11Window::open(frame, parent, error);
        ASSERT_TRUE(window) << error;
        EXPECT_EQ(window->clipboardText(), c.expected);
    }
}

TEST(X11Clipboard, ATextFieldTakesTypedTextAndControlVPastes)
{
    QRV_REQUIRE_X_SERVER();
    x11test::HostConnection host;
    const Window parent = host.makeParent(200, 60);
    SelectionOwner owner("CLIPBOARD", "/Brelvox Data\nsecond line", SelectionOwner::Kind::utf8);
    guitest::Recorder recorder;
    gui::CFrame frame(gui::CRect{0, 0, 200, 40}, &recorder);
    frame.setFonts(guitest::liberationFonts());
    auto* field = frame.add(std::make_unique<gui::CTextEdit>(gui::CRect{10, 10, 190, 30}, nullptr, 1, ""));
    std::string error;
    auto window = gui::X11Window::open(frame, parent, error);
    ASSERT_TRUE(window) << error;
    const Window child = window->windowId();
    // The point (100, 20) lies inside the field, which spans 10 to 190 by 10 to 30, so this click
    // starts the editing that the keys below rely on.
    XEvent click = {};
    click.xbutton.type = ButtonPress;
    click.xbutton.button = Button1;
    click.xbutton.x = 100;
    click.xbutton.y = 20;
    host.send(child, click);
    click.xbutton.type = ButtonRelease;
    // X reports the button state as it was just before the event, so a release still carries its
    // own button.
    click.xbutton.state = Button1Mask;
    host.send(child, click);
    // Key events carry keycodes, not keysyms, so each keysym is looked up in the keyboard map. The
    // modifier travels in the state: without ShiftMask the first key would type a small d.
    for (auto [keysym, state] : {std::pair{XK_D, ShiftMask}, {XK_colon, ShiftMask}, {XK_v, ControlMask}}) {
        XEvent key = {};
        key.xkey.type = KeyPress;
        key.xkey.keycode = XKeysymToKeycode(host.display, keysym);
        key.xkey.state = state;
        host.send(child, key);
    }
    // No event loop runs in this test; the calls to idle() give the window its chance to handle
    // the events sent above.
    for (int i = 0; i < 5; ++i)
        window->idle();
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->getText(), "D:/Brelvox Data");  // a pasted line ends at its line break
}

}  // namespace
