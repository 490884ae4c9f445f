// The instrument's window through the library's entry point in a real X window on a private Xvfb,
// driven by real input: xdotool moves the pointer, clicks and types through the server's XTEST
// extension, xclip owns the clipboard, while the test idles the editor as a host does.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "gui/x11/XServer.h"
#include "tools/host/VstHost.h"

namespace {

using namespace std::chrono_literals;

constexpr int kVolume = 13;

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

/// The plug-in's window in a host window of its size, idled on this thread while input arrives.
struct XEditor {
    x11test::HostConnection host;
    Window parent = 0;
    std::unique_ptr<host::Plugin> plugin;

    bool open()
    {
        std::string error;
        plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        EXPECT_TRUE(plugin) << error;
        if (!plugin)
            return false;
        parent = host.makeParent(927, 524);
        return plugin->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) == 1;
    }
    void close()
    {
        plugin->dispatch(vst::effEditClose);
        plugin->dispatch(vst::effEditIdle);
    }
    /// Runs the xdotool commands (in the host window's coordinates) one after the other while
    /// idling the editor; menus and their nested loops run inside the idle calls.
    void input(const std::vector<std::string>& commands)
    {
        bool done = false;
        std::thread user([&] {
            for (const std::string& command : commands) {
                std::this_thread::sleep_for(250ms);
                const std::string line = "xdotool " + command + " >/dev/null 2>&1";
                EXPECT_EQ(std::system(line.c_str()), 0) << line;
            }
            std::this_thread::sleep_for(400ms);
            done = true;
        });
        while (!done) {
            plugin->dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(10ms);
        }
        user.join();
        plugin->dispatch(vst::effEditIdle);
    }
    std::string at(int x, int y) { return "mousemove --window " + std::to_string(parent) + " " + std::to_string(x) + " " + std::to_string(y); }
    void controller(int number, int value)
    {
        float left[64], right[64];
        float* outputs[] = {left, right};
        const host::MidiMessage cc{0, {0xB0, std::uint8_t(number), std::uint8_t(value)}, 3};
        plugin->process({&cc, 1}, 64, outputs);
    }
};

#define QRV_REQUIRE_INPUT_TOOLS(...)                                                        \
    for (const char* tool_ : {__VA_ARGS__})                                                \
        if (!haveTool(tool_)) {                                                             \
            if (x11test::serverRequired())                                                  \
                FAIL() << tool_ << " is missing (scripts/install-deps.sh installs it)";    \
            GTEST_SKIP() << tool_ << " is missing";                                         \
        }

TEST(EditorX11, RightClickLearnsAControllerForTheKnobAndForgetsIt)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor window;
    ASSERT_TRUE(window.open());
    window.plugin->setParameter(kVolume, 1.0f);
    // The Volume knob's centre; the learn menu opens with its top left at the pointer.
    const int x = 826, y = 268;
    window.input({window.at(x, y), "click 3", window.at(x + 30, y + 9), "click 1"});
    window.controller(7, 0);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 0.0f) << "controller 7 is bound to Volume";
    window.controller(7, 127);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 1.0f);
    // Now the second item, "Forget CC 7", unbinds it.
    window.input({window.at(x, y), "click 3", window.at(x + 30, y + 9 + 18), "click 1"});
    window.controller(7, 0);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 1.0f) << "controller 7 is forgotten";
    window.close();
}

TEST(EditorX11, DataPathDialogueTakesTypedAndPastedTextAndWritesTheSetting)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool", "xclip");
    test::IsolatedSettings settings;  // no data folder: the dialogue covers the window
    XEditor window;
    ASSERT_TRUE(window.open());
    const std::string field = window.at(463, 262), outside = window.at(60, 480);
    window.input({field, "click 1", "key ctrl+a", "type --delay 20 '/data/Typed Folder'", outside, "click 1"});
    auto text = test::readFile(settings.settingsFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("/data/Typed Folder"), std::string::npos) << *text;

    // Shown again by the options command "Set Brelvox Data Library Path"; a paste this time.
    constexpr int kOptions = 68;
    window.plugin->setParameter(kOptions, 5.0f);
    const std::string pidFile = (settings.dir() / "xclip.pid").string();
    ASSERT_EQ(std::system(("printf '/pasted/Brelvox Data' | xclip -quiet -selection clipboard >/dev/null 2>&1 & echo $! >" + pidFile).c_str()), 0);
    window.input({field, "click 1", "key ctrl+a", "key ctrl+v", outside, "click 1"});
    if (auto pid = test::readFile(pidFile); pid && !pid->empty())
        std::system(("kill " + *pid).c_str());
    text = test::readFile(settings.settingsFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("/pasted/Brelvox Data"), std::string::npos) << *text;
    window.close();
}

}  // namespace
