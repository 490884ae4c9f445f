// The instrument's window through the library's entry point in a real X window on a private Xvfb,
// driven by real input: xdotool moves the pointer, clicks and types through the server's XTEST
// extension, xclip owns the clipboard, while the test idles the editor as a host does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "editor/x11/XEditor.h"
#include "params/ParameterIndex.h"

namespace {

using xeditor::XEditor;

constexpr int kVolume = qrv::param::Volume;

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
    window.input({window.at(x, y) + " click 3", window.at(x + 30, y + 9) + " click 1"});
    window.controller(7, 0);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 0.0f) << "controller 7 is bound to Volume";
    window.controller(7, 127);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 1.0f);
    // Now the second item, "Forget CC 7", unbinds it.
    window.input({window.at(x, y) + " click 3", window.at(x + 30, y + 9 + 18) + " click 1"});
    window.controller(7, 0);
    EXPECT_EQ(window.plugin->getParameter(kVolume), 1.0f) << "controller 7 is forgotten";
    window.close();
}

TEST(EditorX11, DataPathDialogueTakesTypedAndPastedTextAndWritesTheSetting)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool", "xclip");
    test::IsolatedSettings settings;  // no data folder: the dialogue covers the window
    // Two folders the dialogue takes: a root that holds the data, and another's "Brelvox Data" folder.
    const std::string typed = (settings.dir() / "Typed Folder").string(), pasted = (settings.dir() / "pasted").string();
    for (const std::string& root : {typed, pasted})
        std::filesystem::create_directories(std::filesystem::path(root) / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data");
    XEditor window;
    ASSERT_TRUE(window.open());
    const std::string field = window.at(463, 262), outside = window.at(60, 480);
    // Keys go where the keyboard is once the click has reached the field; the setting is written
    // once a click beside the dialogue has confirmed it.
    const auto settingHolds = [&](const char* path) {
        const auto text = test::readFile(settings.settingsFile());
        return text && text->find(path) != std::string::npos;
    };
    const Window editor = window.editorWindow();
    window.xdotool(field + " click 1");
    ASSERT_TRUE(window.idleUntil([&] { return window.keyboardFocus() == editor; })) << "the field takes the keyboard";
    // A folder that is not there is refused, and the dialogue stays, saying why.
    window.xdotool("key ctrl+a type --delay 20 '" + typed + "-not-there'");
    const xeditor::Picture before = window.screenshot();
    window.xdotool(outside + " click 1");
    ASSERT_TRUE(window.idleUntilChanged(before)) << "the dialogue shows why";
    EXPECT_FALSE(settingHolds("not-there"));
    window.xdotool(field + " click 1");
    ASSERT_TRUE(window.idleUntil([&] { return window.keyboardFocus() == editor; })) << "the field takes the keyboard";
    window.xdotool("key ctrl+a type --delay 20 '" + typed + "'");
    window.xdotool(outside + " click 1");
    EXPECT_TRUE(window.idleUntil([&] { return settingHolds(typed.c_str()); })) << "the dialogue is confirmed";
    auto text = test::readFile(settings.settingsFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(typed), std::string::npos) << *text;

    // Shown again by the options menu's "Set Brelvox Data Library Path" (its sixth item, 16 pixels
    // a row below the menu); a paste this time.
    window.input({window.at(819, 367) + " click 1", window.at(800, 379 + 16 * qrv::option::DataPath + 8) + " click 1"});
    const std::string pidFile = (settings.dir() / "xclip.pid").string();
    ASSERT_EQ(std::system(("printf '" + pasted + "/Brelvox Data' | xclip -quiet -selection clipboard >/dev/null 2>&1 & echo $! >" + pidFile).c_str()), 0);
    const Atom clipboard = XInternAtom(window.host.display, "CLIPBOARD", False);
    ASSERT_TRUE(window.idleUntil([&] { return XGetSelectionOwner(window.host.display, clipboard) != None; }))
        << "xclip does not take the clipboard";
    // The paste's text comes from the clipboard's owner, later than the key: the click beside
    // waits for the field to show it.
    window.xdotool(field + " click 1");
    ASSERT_TRUE(window.idleUntil([&] { return window.keyboardFocus() == editor; })) << "the field takes the keyboard";
    const xeditor::Picture shown = window.screenshot();
    window.xdotool("key ctrl+a");
    ASSERT_TRUE(window.idleUntilChanged(shown)) << "the field's text is selected";
    const xeditor::Picture selected = window.screenshot();
    window.xdotool("key ctrl+v");
    ASSERT_TRUE(window.idleUntilChanged(selected)) << "the field shows the clipboard's text";
    window.xdotool(outside + " click 1");
    // The "Brelvox Data" folder itself stores the folder that holds it.
    EXPECT_TRUE(window.idleUntil([&] { return settingHolds(("\"" + pasted + "\"").c_str()); }))
        << "the dialogue is confirmed";
    if (auto pid = test::readFile(pidFile); pid && !pid->empty())
        std::system(("kill " + *pid).c_str());
    text = test::readFile(settings.settingsFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"" + pasted + "\""), std::string::npos) << *text;
    window.close();
}

}  // namespace
