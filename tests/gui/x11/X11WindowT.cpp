// The X11 backend on a real X server: the frame's pixels in a child window of the host's (with
// and without shared memory, only the changed areas sent), input as the server delivers it, and a
// host that destroys the parent first or opens and closes the editor many times.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "gui/GuiFixtures.h"
#include "ProcessCounts.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/x11/X11Window.h"
#include "gui/x11/XServer.h"

namespace {

using gui::CColor;
using gui::CRect;

constexpr int kWidth = 200;
constexpr int kHeight = 100;

/// A view filled with one colour that logs what input reaches it.
struct Probe : gui::CView {
    Probe(const CRect& r, CColor c) : CView(r), color(c) {}
    void draw(gui::CDrawContext& context) override { context.fillRect(getViewSize(), color); }
    gui::MouseResult onMouseDown(gui::CPoint p, gui::ButtonState b) override
    {
        return note("down", p, b), gui::MouseResult::handled;
    }
    gui::MouseResult onMouseMoved(gui::CPoint p, gui::ButtonState b) override
    {
        return note("move", p, b), gui::MouseResult::handled;
    }
    gui::MouseResult onMouseUp(gui::CPoint p, gui::ButtonState b) override
    {
        return note("up", p, b), gui::MouseResult::handled;
    }
    bool onWheel(gui::CPoint p, float distance, gui::ButtonState b) override
    {
        return note("wheel " + std::to_string(static_cast<int>(distance)), p, b), true;
    }
    bool onKeyDown(const gui::KeyEvent& key) override
    {
        std::ostringstream line;
        line << "key " << static_cast<unsigned>(key.character) << " " << static_cast<int>(key.virt) << " "
             << key.modifiers;
        log.push_back(line.str());
        return true;
    }
    void note(const std::string& what, gui::CPoint p, gui::ButtonState b)
    {
        std::ostringstream line;
        line << what << " " << p.x << "," << p.y << " " << b;
        log.push_back(line.str());
    }
    CColor color;
    std::vector<std::string> log;
};

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kBlue{0, 0, 255, 255};
constexpr CColor kGreen{0, 255, 0, 255};

/// A frame of two probes side by side, shown in a child window of the host's parent.
struct Editor {
    explicit Editor(Window parent, gui::X11Window::Options options = {})
        : frame(CRect{0, 0, kWidth, kHeight}, &recorder)
    {
        frame.setFonts(guitest::liberationFonts());
        left = frame.add(std::make_unique<Probe>(CRect{0, 0, kWidth / 2, kHeight}, kRed));
        right = frame.add(std::make_unique<Probe>(CRect{kWidth / 2, 0, kWidth, kHeight}, kBlue));
        window = gui::X11Window::open(frame, parent, options, error);
    }
    /// A few turns, so that what the server sent (expose, input) has been handled.
    void settle()
    {
        for (int i = 0; i < 5 && window; ++i)
            window->idle();
    }
    guitest::Recorder recorder;
    gui::CFrame frame;
    Probe* left = nullptr;
    Probe* right = nullptr;
    std::string error;
    std::unique_ptr<gui::X11Window> window;
};

TEST(X11Window, ShowsTheFramesPixelsAndSendsOnlyWhatChanged)
{
    QRV_REQUIRE_X_SERVER();
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "XPutImage");
        x11test::HostConnection host;
        const Window parent = host.makeParent(300, 200);
        Editor editor(parent, {shared});
        ASSERT_TRUE(editor.window) << editor.error;
        editor.settle();
        EXPECT_EQ(editor.window->usesSharedMemory(), shared);  // a local server offers it
        EXPECT_EQ(host.childCount(parent), 1);
        const Window child = editor.window->windowId();
        EXPECT_EQ(host.pixel(child, 10, 10), 0xff0000u);
        EXPECT_EQ(host.pixel(child, kWidth - 10, kHeight - 10), 0x0000ffu);

        const std::uint64_t before = editor.window->sentPixels();
        editor.right->color = kGreen;
        editor.right->setDirty();
        editor.window->idle();
        EXPECT_EQ(editor.window->sentPixels() - before, std::uint64_t(kWidth / 2) * kHeight);
        EXPECT_EQ(host.pixel(child, kWidth - 10, kHeight - 10), 0x00ff00u);
        EXPECT_EQ(host.pixel(child, 10, 10), 0xff0000u);
    }
}

XEvent buttonEvent(int type, unsigned button, int x, int y, unsigned state)
{
    XEvent event = {};
    event.xbutton.type = type;
    event.xbutton.button = button;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = state;
    event.xbutton.same_screen = True;
    return event;
}

TEST(X11Window, DeliversButtonsDragsWheelAndKeysToTheViews)
{
    QRV_REQUIRE_X_SERVER();
    // Key text through the input method of a host in a UTF-8 locale or in the C locale, and through
    // the key symbols when asked.
    struct Case {
        const char* locale;
        bool inputMethod;
        bool expectInputMethod;
    };
    for (const Case& c : {Case{"C.UTF-8", true, true}, Case{"C", true, true}, Case{"C.UTF-8", false, false}}) {
    SCOPED_TRACE(std::string(c.locale) + (c.inputMethod ? ", input method allowed" : ", key symbols"));
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_TRUE(std::setlocale(LC_CTYPE, c.locale));
    x11test::HostConnection host;
    const Window parent = host.makeParent(300, 200);
    Editor editor(parent, {true, c.inputMethod});
    std::setlocale(LC_CTYPE, before.c_str());
    ASSERT_TRUE(editor.window) << editor.error;
    EXPECT_EQ(editor.window->usesInputMethod(), c.expectInputMethod);
    editor.settle();
    editor.frame.setFocusView(editor.left);
    const Window child = editor.window->windowId();
    auto key = [&](KeySym keysym, unsigned state) {
        XEvent event = {};
        event.xkey.type = KeyPress;
        event.xkey.keycode = host.keycodeFor(keysym);
        event.xkey.state = state;
        event.xkey.same_screen = True;
        host.send(child, event);
    };
    host.send(child, buttonEvent(ButtonPress, Button1, 10, 20, ShiftMask));
    XEvent motion = {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.state = Button1Mask;
    for (int x : {20, 30, 40}) {  // a burst: only the newest counts
        motion.xmotion.x = x;
        motion.xmotion.y = x;
        host.send(child, motion);
    }
    // The release ends the burst: the move after it is not taken before it.
    host.send(child, buttonEvent(ButtonRelease, Button1, 40, 40, Button1Mask));
    motion.xmotion.x = motion.xmotion.y = 90;
    motion.xmotion.state = 0;
    host.send(child, motion);
    editor.settle();
    host.send(child, buttonEvent(ButtonPress, Button3, 5, 5, ControlMask));
    host.send(child, buttonEvent(ButtonRelease, Button3, 5, 5, Button3Mask | ControlMask));
    for (unsigned wheel : {4u, 5u, 6u, 7u})
        host.send(child, buttonEvent(ButtonPress, wheel, 50, 60, 0));
    key(XK_a, 0);
    key(XK_a, ShiftMask);
    key(XK_BackSpace, 0);
    key(XK_v, ControlMask);
    key(XK_eacute, 0);  // not on the server's keyboard: given a spare key code
    XEvent stray = {};  // a forwarded key with no key code at all is dropped
    stray.xkey.type = KeyPress;
    host.send(child, stray);
    key(XK_Return, 0);
    EXPECT_TRUE(editor.window->eventsWaiting());
    editor.settle();
    EXPECT_FALSE(editor.window->eventsWaiting());

    const auto shift = std::to_string(gui::kShift), control = std::to_string(gui::kControl),
               sideways = std::to_string(gui::kWheelSideways);
    const std::vector<std::string> expected = {
        "down 10,20 " + std::to_string(gui::kLButton | gui::kShift),
        "move 40,40 " + std::to_string(gui::kLButton),
        "up 40,40 " + std::to_string(gui::kLButton),
        "down 5,5 " + std::to_string(gui::kRButton | gui::kControl),
        "up 5,5 " + std::to_string(gui::kRButton | gui::kControl),
        "wheel 1 50,60 0",
        "wheel -1 50,60 0",
        "wheel -1 50,60 " + sideways,  // to the left
        "wheel 1 50,60 " + sideways,
        "key 97 0 0",
        "key 65 0 " + shift,
        "key 0 " + std::to_string(static_cast<int>(gui::VirtualKey::backspace)) + " 0",
        "key 118 0 " + control,  // Control+V comes as 'v' with Control
        "key 233 0 0",
        "key 0 " + std::to_string(static_cast<int>(gui::VirtualKey::enter)) + " 0",
    };
    EXPECT_EQ(editor.left->log, expected);
    }
}

TEST(X11Window, OutlivesAParentTheHostDestroysFirst)
{
    QRV_REQUIRE_X_SERVER();
    // Told by the next idle turn, or closed at once, before it could know: its requests then fail.
    for (bool idleFirst : {true, false}) {
        SCOPED_TRACE(idleFirst ? "idle, then close" : "close at once");
        x11test::HostConnection host;
        const Window parent = host.makeParent(300, 200);
        Editor editor(parent);
        ASSERT_TRUE(editor.window) << editor.error;
        editor.settle();
        XDestroyWindow(host.display, parent);
        XSync(host.display, False);
        editor.right->setDirty();
        if (idleFirst) {
            editor.settle();
            EXPECT_FALSE(editor.window->alive());
            EXPECT_EQ(editor.window->clipboardText(), "");
            int turns = 0;
            editor.window->runModalLoop([&] { return ++turns > 1000; }, gui::ModalKind::box);  // nobody can answer: returns
            EXPECT_LT(turns, 1000);
        }
        editor.window.reset();
    }
}

// Shared memory segments this process made that still exist.
int sharedSegments()
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the heading: key shmid perms size cpid ...
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, size = 0, creator = 0;
        std::string perms;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid())
            ++count;
    }
    return count;
}

TEST(X11Window, OpensAndClosesManyTimesLeavingNothingBehind)
{
    QRV_REQUIRE_X_SERVER();
    x11test::HostConnection host;
    const Window parent = host.makeParent(300, 200);
    { Editor warmUp(parent); }  // libraries' first-use state
    const auto descriptors = test::openDescriptors();
    const int segments = sharedSegments();
    for (int i = 0; i < 40; ++i) {
        Editor editor(parent);
        ASSERT_TRUE(editor.window) << editor.error;
        editor.settle();
    }
    EXPECT_EQ(host.childCount(parent), 0);
    EXPECT_EQ(test::openDescriptors(), descriptors);
    EXPECT_EQ(sharedSegments(), segments);
}

TEST(X11Window, RefusesAParentThatIsNotThere)
{
    QRV_REQUIRE_X_SERVER();
    x11test::HostConnection host;
    const Window parent = host.makeParent(50, 50);
    XDestroyWindow(host.display, parent);
    XSync(host.display, False);
    Editor editor(parent);
    EXPECT_FALSE(editor.window);
    EXPECT_NE(editor.error.find("no window"), std::string::npos) << editor.error;
    EXPECT_EQ(editor.frame.getPlatformWindow(), nullptr);
}

}  // namespace
