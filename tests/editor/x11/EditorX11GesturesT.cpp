// The instrument's window in a real X window as the user sees and works it: what the server shows
// is the window's headless snapshot pixel for pixel; a drag, a wheel step and a click from xdotool
// reach the host as the edits a DAW records and move what the screen shows; keys the window does
// not use reach the host's window, and it takes the keyboard only while a text field edits.
// The screenshots stay in <build>/editor-screenshots (x11-*.png).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "editor/x11/XEditor.h"
#include "params/ParameterIndex.h"

namespace {

using xeditor::differingPixels;
using xeditor::headlessSnapshot;
using xeditor::Picture;
using xeditor::XEditor;

constexpr int kGlide = qrv::param::Glide;
constexpr int kToneSwitch = qrv::param::ToneSwitch;
constexpr int kMonoType = qrv::param::MonoType;

struct Area {
    int left, top, right, bottom;
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};
constexpr Area kGlideKnob{629, 111, 673, 155};
constexpr Area kToneLamp{182, 336, 204, 358};
constexpr Area kMonoButton{72, 114, 171, 149};

using Values = std::vector<std::pair<int, float>>;

// Every knob turned fully up, every switch on, both mode buttons on their last mode.
Values contrasting()
{
    Values values;
    for (int knob : {0, 1, 2, 28, 29, 5, 4, 6, 10, 11, 12, 13, 8, 9, 14, 15, 19, 20, 22, 23})
        values.push_back({knob, 1.0f});
    for (int lamp : {31, 7, 18, 32, 21})
        values.push_back({lamp, 1.0f});
    values.push_back({3, 2.0f / 3.0f});
    values.push_back({16, 2.0f / 3.0f});
    return values;
}

// The screenshot, kept, and how many pixels of it differ from the headless snapshot.
long compareWithHeadless(const Picture& shown, const Values& values, const std::string& name)
{
    EXPECT_TRUE(xeditor::writePng(shown, xeditor::screenshotPath(name + ".png")));
    const Picture headless = headlessSnapshot(values, name);
    EXPECT_EQ(headless.width, xeditor::kWidth);
    return differingPixels(shown, headless);
}

TEST(EditorX11, TheScreenShowsTheHeadlessSnapshotPixelForPixel)
{
    QRV_REQUIRE_X_SERVER();
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    // The first program as it starts, and values as far from it as they go, set by the host.
    for (const auto& [name, values] : {std::pair{"program-1", Values{}}, std::pair{"contrasting", contrasting()}}) {
        SCOPED_TRACE(name);
        XEditor window;
        ASSERT_TRUE(window.load());
        for (const auto& [index, value] : values)
            window.plugin->setParameter(index, value);
        ASSERT_TRUE(window.open());
        window.idleUntil([] { return true; });
        EXPECT_EQ(compareWithHeadless(window.screenshot(), values, name), 0);
        EXPECT_EQ(window.failedRequests(), 0u);
        window.close();
    }
}

// Consecutive automations of one parameter as the last of them: how many moves a drag gives
// depends on how the server and the window bunch them.
std::vector<std::string> merged(const std::vector<host::EditReport>& reports)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const host::EditReport& r = reports[i];
        const bool nextIsSame = i + 1 < reports.size() && reports[i + 1].kind == r.kind && reports[i + 1].index == r.index;
        if (r.kind == host::EditReport::Kind::automate && nextIsSame)
            continue;
        lines.push_back(host::describe(r));
    }
    return lines;
}

TEST(EditorX11, RealDragWheelAndClickReachTheHostAsEditsAndTheScreenShowsThem)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor window;
    ASSERT_TRUE(window.load());
    const Values start = {{kGlide, 0.25f}, {kToneSwitch, 0.0f}, {kMonoType, 0.0f}};
    for (const auto& [index, value] : start)
        window.plugin->setParameter(index, value);
    ASSERT_TRUE(window.open());
    window.idleUntil([] { return true; });
    const Picture before = window.screenshot();
    window.plugin->clearHostRecord();

    // Glide dragged 40 pixels up (a fifth of the range), one wheel step up over the tone switch,
    // a click on the mono mode button: all at once, as fast as xdotool sends them.
    const Area& g = kGlideKnob;
    window.xdotool(window.at(g.centreX(), g.centreY()) + " mousedown 1 " + window.at(g.centreX(), g.centreY() - 20) +
                   " " + window.at(g.centreX(), g.centreY() - 40) + " mouseup 1 " +
                   window.at(kToneLamp.centreX(), kToneLamp.centreY()) + " click 4 " +
                   window.at(kMonoButton.centreX(), kMonoButton.centreY()) + " click 1");
    ASSERT_TRUE(window.idleUntil([&] {
        const auto reports = window.plugin->editReports();
        return !reports.empty() && host::describe(reports.back()) == "end 3";
    })) << ::testing::PrintToString(merged(window.plugin->editReports()));

    // The drag and the click are gestures the host hears begin and end; the wheel step is a
    // change of its own, without either.
    const std::vector<host::EditReport> reports = window.plugin->editReports();
    const std::vector<std::string> expected = {"begin 29", "automate 29 0.449999988", "end 29", "automate 7 1",
                                               "begin 3",  "automate 3 0.333333343",  "end 3"};
    EXPECT_EQ(merged(reports), expected);
    EXPECT_NEAR(window.plugin->getParameter(kGlide), 0.45f, 1e-6f);
    EXPECT_EQ(window.plugin->getParameter(kToneSwitch), 1.0f);
    EXPECT_NEAR(window.plugin->getParameter(kMonoType), 1.0f / 3.0f, 1e-6f);

    // The screen changed where the knob, the lamp and the mode caption are, and nowhere else; and it
    // shows what a window opened on the new values shows.
    const Picture after = window.screenshot();
    xeditor::writePng(before, xeditor::screenshotPath("before-input.png"));
    long inside = 0;
    for (const Area& a : {kGlideKnob, kToneLamp, kMonoButton}) {
        const long changed = differingPixels(before, after, a.left, a.top, a.right, a.bottom);
        EXPECT_GT(changed, 0) << "at " << a.left << "," << a.top;
        inside += changed;
    }
    EXPECT_EQ(differingPixels(before, after), inside);
    const Values now = {{kGlide, window.plugin->getParameter(kGlide)},
                        {kToneSwitch, window.plugin->getParameter(kToneSwitch)},
                        {kMonoType, window.plugin->getParameter(kMonoType)}};
    EXPECT_EQ(compareWithHeadless(after, now, "after-input"), 0);
    EXPECT_EQ(window.failedRequests(), 0u);
    window.close();
}

TEST(EditorX11, ARightClickDuringADragNeitherOpensTheLearnMenuNorUnbalancesTheGesture)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor window;
    ASSERT_TRUE(window.load());
    window.plugin->setParameter(kGlide, 0.25f);
    ASSERT_TRUE(window.open());
    window.idleUntil([] { return true; });
    window.plugin->clearHostRecord();

    // Glide dragged up with the left button, the right one pressed and released half-way (and
    // once more with the left one released first), then a drag of its own.
    const Area& g = kGlideKnob;
    const auto to = [&](int dy) { return window.at(g.centreX(), g.centreY() + dy) + " "; };
    window.xdotool(to(0) + "mousedown 1 " + to(-10) + "mousedown 3 " + to(-14) + "mouseup 3 " + to(-20) + "mouseup 1 " +
                   to(0) + "mousedown 1 " + to(-6) + "mousedown 3 " + to(-10) + "mouseup 1 " + to(-12) + "mouseup 3 " +
                   to(0) + "mousedown 1 " + to(-10) + "mouseup 1");
    const auto ends = [&] {
        const auto reports = window.plugin->editReports();
        return std::count_if(reports.begin(), reports.end(),
                             [](const host::EditReport& r) { return host::describe(r) == "end 29"; });
    };
    ASSERT_TRUE(window.idleUntil([&] { return ends() >= 3; })) << ::testing::PrintToString(merged(window.plugin->editReports()));
    window.idleUntil([] { return true; });

    const std::vector<std::string> expected = {"begin 29", "automate 29 0.349999994", "end 29",
                                               "begin 29", "automate 29 0.400000006", "end 29",
                                               "begin 29", "automate 29 0.450000018", "end 29"};
    EXPECT_EQ(merged(window.plugin->editReports()), expected);
    // No learn menu waits on the screen: it shows what a window opened on the new value shows.
    EXPECT_EQ(compareWithHeadless(window.screenshot(), {{kGlide, window.plugin->getParameter(kGlide)}}, "right-in-drag"),
              0);
    EXPECT_EQ(window.failedRequests(), 0u);
    window.close();
}

// The keys that reached the host's own window so far ("press space", "release space"), taken off
// its connection's queue.
std::vector<std::string> keysAtTheHost(XEditor& window)
{
    static std::vector<std::string> seen;
    XSync(window.host.display, False);
    XEvent event;
    while (XCheckMaskEvent(window.host.display, KeyPressMask | KeyReleaseMask, &event)) {
        const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        seen.push_back(std::string(event.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
    }
    return seen;
}

TEST(EditorX11, KeysTheWindowDoesNotUseGoToTheHostAndOnlyATextFieldTakesTheKeyboard)
{
    QRV_REQUIRE_X_SERVER();
    QRV_REQUIRE_INPUT_TOOLS("xdotool");
    test::IsolatedSettings settings;  // no data folder: the window opens asking for one
    XEditor window;
    window.parent = window.host.makeParent(xeditor::kWidth, xeditor::kHeight);
    XSelectInput(window.host.display, window.parent, StructureNotifyMask | KeyPressMask | KeyReleaseMask);
    ASSERT_TRUE(window.open());
    window.idleUntil([] { return true; });
    const Window before = window.keyboardFocus();
    const Window editor = window.editorWindow();
    ASSERT_NE(editor, static_cast<Window>(None)) << "the parent holds the editor's window alone";

    // Typing into the dialogue's field: the window holds the keyboard, the host hears nothing.
    window.xdotool(window.at(463, 262) + " click 1");
    window.idleUntil([&] { return window.keyboardFocus() == editor; });
    EXPECT_EQ(window.keyboardFocus(), editor);
    const std::string keys = (settings.dir() / "Keys").string();
    std::filesystem::create_directories(settings.dir() / "Keys" / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data");
    window.xdotool("key ctrl+a type --delay 10 '" + keys + "'");
    window.xdotool(window.at(60, 480) + " click 1");  // beside the dialogue: confirmed, it goes
    ASSERT_TRUE(window.idleUntil([&] { return window.keyboardFocus() == before; }))
        << "the keyboard is given back";
    auto text = test::readFile(settings.settingsFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(keys), std::string::npos) << *text;
    EXPECT_EQ(keysAtTheHost(window), std::vector<std::string>{});

    // Over the window now, a key it has no use for goes on to the host: press and release.
    window.xdotool("key space");
    const std::vector<std::string> expected = {"press space", "release space"};
    EXPECT_TRUE(window.idleUntil([&] { return keysAtTheHost(window).size() >= 2; }));
    EXPECT_EQ(keysAtTheHost(window), expected);
    EXPECT_EQ(window.failedRequests(), 0u);
    window.close();
}

}  // namespace
