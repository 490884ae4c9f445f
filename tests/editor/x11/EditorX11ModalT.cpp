// Menus and message boxes of the instrument's window as a DAW lives with them, in real X windows
// through the entry point: while one is open every host call returns, the other instance's window
// repaints and takes its clicks at once, the choice is delivered later with its full effect, and a
// click outside the menu or Escape dismisses it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "editor/x11/XEditor.h"
#include "params/ParameterIndex.h"

namespace {

using namespace std::chrono_literals;
using xeditor::differingPixels;
using xeditor::Picture;
using xeditor::XEditor;

constexpr int kVolume = qrv::param::Volume;
constexpr int kGlide = qrv::param::Glide;
constexpr int kMonoType = qrv::param::MonoType;

void xdotool(const std::string& arguments)
{
    const std::string line = "xdotool " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}

// A window whose loop holds the thread would hang the test: after a while this presses Escape
// again and again, so that such a loop ends, and the test fails on fired().
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (wake_.wait_for(lock, 30s, [this] { return done_; }))
                  return;
              fired_ = true;
              while (!wake_.wait_for(lock, 1s, [this] { return done_; }))
                  std::system("xdotool key Escape >/dev/null 2>&1");
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool fired() const { return fired_; }

private:
    std::atomic<bool> fired_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Both windows idled as a host does, in turn, until done() holds; false when it does not in time.
bool idleBothUntil(XEditor& a, XEditor& b, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + xeditor::kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        a.idle();
        b.idle();
        std::this_thread::sleep_for(5ms);
    }
    a.idle();
    b.idle();
    return true;
}

// The rows of the second window that the screen shows: it sits below the first one.
constexpr int kSecondTop = 540, kSecondRows = 768 - kSecondTop;
Picture visiblePart(XEditor& window) { return xeditor::grab(window.host.display, window.parent, xeditor::kWidth, kSecondRows); }

TEST(EditorX11Modal, AMenuOrAQuestionInOneWindowHoldsNeitherTheHostNorTheOtherWindow)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.load());
    b.parent = b.host.makeParent(xeditor::kWidth, xeditor::kHeight);
    XMoveWindow(b.host.display, b.parent, 0, kSecondTop);
    XSync(b.host.display, False);
    ASSERT_TRUE(b.open());
    for (XEditor* window : {&a, &b})
        window->plugin->setParameter(kVolume, 0.25f);
    const Watchdog watchdog;
    ASSERT_TRUE(idleBothUntil(a, b, [] { return true; }));
    const Picture closed = a.screenshot();

    // The options menu opens and stays open across the host's idle calls, which all return.
    xdotool(a.at(819, 367) + " click 1");
    ASSERT_TRUE(idleBothUntil(a, b, [&] { return differingPixels(a.screenshot(), closed) > 0; }))
        << "the menu shows while the host's calls return";
    const Picture menu = a.screenshot();
    // The other window repaints meanwhile.
    const Picture secondBefore = visiblePart(b);
    b.plugin->setParameter(kGlide, 1.0f);
    EXPECT_TRUE(idleBothUntil(a, b, [&] { return differingPixels(visiblePart(b), secondBefore, 0, 0, xeditor::kWidth, kSecondRows) > 0; }))
        << "the other window shows the host's change while the menu is open";
    EXPECT_EQ(differingPixels(a.screenshot(), menu), 0) << "the menu is still open";

    // Its "Load factory bank" asks in this window, and the question too lets every call return.
    xdotool(a.at(800, 379 + 16 * qrv::option::LoadFactoryBank + 8) + " click 1");
    ASSERT_TRUE(idleBothUntil(a, b, [&] {
        const Picture now = a.screenshot();
        return differingPixels(now, menu) > 0 && differingPixels(now, closed) > 0;
    })) << "the question shows in the window whose menu asked";
    const Picture question = a.screenshot();
    // The other window takes a click at once, not after the answer.
    const float mono = b.plugin->getParameter(kMonoType);
    xdotool(b.at(121, 131) + " click 1");
    EXPECT_TRUE(idleBothUntil(a, b, [&] { return b.plugin->getParameter(kMonoType) != mono; }))
        << "the other window's mode button took the click while the question waits";
    EXPECT_EQ(differingPixels(a.screenshot(), question), 0) << "the question is still open";
    EXPECT_EQ(a.plugin->getParameter(kVolume), 0.25f) << "nothing is replaced before the answer";

    // Enter answers Yes: the factory bank replaces this instance's programs, not the other's.
    xdotool(a.at(463, 100) + " key Return");
    EXPECT_TRUE(idleBothUntil(a, b, [&] { return a.plugin->getParameter(kVolume) != 0.25f; }))
        << "the answer is delivered";
    EXPECT_EQ(b.plugin->getParameter(kVolume), 0.25f);
    EXPECT_TRUE(idleBothUntil(a, b, [&] { return differingPixels(a.screenshot(), question) > 0; }));
    EXPECT_FALSE(watchdog.fired()) << "a loop held the thread until Escape was pressed for it";
    a.close();
    b.close();
}

TEST(EditorX11Modal, AClickOutsideTheMenuOrEscapeDismissesIt)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor window;
    ASSERT_TRUE(window.open());
    // Another window of the host's, below the editor's.
    const Window hostWindow = window.host.makeParent(300, 100);
    XMoveWindow(window.host.display, hostWindow, 0, 600);
    XSync(window.host.display, False);
    window.plugin->setParameter(kVolume, 1.0f);
    const Watchdog watchdog;
    window.idle();
    const Picture closed = window.screenshot();
    const struct {
        const char* name;
        std::string input;
    } dismissals[] = {
        {"Escape", "key Escape"},
        {"a click on the desktop", "mousemove 1000 700 click 1"},
        {"a click in the host's other window", "mousemove --window " + std::to_string(hostWindow) + " 150 50 click 1"},
    };
    for (const auto& dismissal : dismissals) {
        SCOPED_TRACE(dismissal.name);
        // The learn menu of the Volume knob, whose first item would bind the next controller.
        xdotool(window.at(826, 268) + " click 3");
        ASSERT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) > 0; }))
            << "the learn menu shows while the host's calls return";
        xdotool(dismissal.input);
        EXPECT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) == 0; }))
            << "the menu is gone";
        EXPECT_FALSE(watchdog.fired()) << "the menu stayed open until Escape was pressed for it";
        window.controller(7, 0);
        EXPECT_EQ(window.plugin->getParameter(kVolume), 1.0f) << "nothing was learned";
    }
    // The window works as before: a right click and the first item learn.
    xdotool(window.at(826, 268) + " click 3");
    ASSERT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) > 0; }));
    xdotool(window.at(856, 277) + " click 1");
    EXPECT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) == 0; }));
    window.controller(7, 0);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 0.0f) << "controller 7 is bound to Volume";
    window.close();
}

// The host closes the window, or ends the instance, while a menu waits across its calls: the
// menu's code runs to its end at once (nothing chosen), and the next window works.
TEST(EditorX11Modal, AWindowClosedOrAnInstanceEndedWhileAMenuWaitsLeavesNothingBehind)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    const Watchdog watchdog;
    for (const bool endInstance : {false, true}) {
        SCOPED_TRACE(endInstance ? "the instance ended" : "the window closed");
        XEditor window;
        ASSERT_TRUE(window.open());
        window.plugin->setParameter(kVolume, 1.0f);
        window.idle();
        const Picture closed = window.screenshot();
        xdotool(window.at(826, 268) + " click 3");
        ASSERT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) > 0; }));
        if (endInstance) {
            window.plugin.reset();  // effClose with the menu open
            XSync(window.host.display, False);
            EXPECT_EQ(window.editorWindow(), None) << "no window is left";
            continue;
        }
        window.close();
        EXPECT_EQ(window.editorWindow(), None) << "the window went with the close";
        ASSERT_TRUE(window.open());
        window.idle();
        xdotool(window.at(826, 268) + " click 3");
        ASSERT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) > 0; }));
        xdotool(window.at(856, 277) + " click 1");
        EXPECT_TRUE(window.idleUntil([&] { return differingPixels(window.screenshot(), closed) == 0; }));
        window.controller(7, 0);
        EXPECT_EQ(window.plugin->getParameter(kVolume), 0.0f) << "the new window's learn menu works";
        EXPECT_EQ(window.failedRequests(), 0u);
        window.close();
    }
    EXPECT_FALSE(watchdog.fired());
}

}  // namespace
