// Film-strip knob, on/off button and animation button: the frame a value shows, the arithmetic
// of drags and wheel steps, and the order in which edits are reported.
#include <gtest/gtest.h>

#include <cmath>

#include "GuiFixtures.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/Knob.h"

namespace {

using gui::CPoint;
using guitest::frameColor;

constexpr int kFrames = 93;
constexpr double kSide = 44;

struct KnobWindow : guitest::Window {
    KnobWindow() : strip(guitest::filmStrip(kFrames, 44, 44))
    {
        knob = frame.add(std::make_unique<gui::CAnimKnob>(gui::CRect{20, 10, 20 + kSide, 10 + kSide}, &recorder, 13,
                                                          kFrames, kSide, &strip));
    }
    int shownFrame() { return window.render().pixel(42, 32).red; }
    gui::CBitmap strip;
    gui::CAnimKnob* knob;
};

TEST(GuiKnob, ValueChoosesTheNearestFrameTheMaximumTheLast)
{
    KnobWindow w;
    const struct {
        float value;
        int frame;
    } cases[] = {{0.0f, 0},  {1.0f, 92}, {0.5f, 46},  {0.51f, 47}, {0.2f, 18},
                 {1.0f / 92.0f * 0.49f, 0}, {1.7f, 92}, {-0.3f, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        w.knob->setValue(c.value);
        EXPECT_EQ(w.knob->currentFrame(), c.frame) << c.value;
        EXPECT_EQ(w.window.render().pixel(42, 32), frameColor(c.frame)) << c.value;
    }
    // A strip of no frames (its picture missing) draws nothing over the frame's colour.
    gui::CBitmap none;
    auto* empty = w.frame.add(std::make_unique<gui::CAnimKnob>(gui::CRect{100, 10, 144, 54}, nullptr, 1, 0, 44, &none));
    empty->setValue(0.5f);
    EXPECT_EQ(w.window.render().pixel(120, 30), gui::kBlackCColor);
}

TEST(GuiKnob, LinearDragMovesByPixelsAndReportsOneGesture)
{
    KnobWindow w;
    w.knob->setValue(0.2f);
    const CPoint start{40, 30};
    // 50 pixels up: a quarter of the range.
    w.window.mouseDown(start);
    w.window.mouseMove({40, -20});
    EXPECT_NEAR(w.knob->getValue(), 0.45f, 1e-6f);
    // Right 20 and down 10 from the press: +10 pixels in all.
    w.window.mouseMove({60, 40});
    EXPECT_NEAR(w.knob->getValue(), 0.25f, 1e-6f);
    // Far beyond the top clamps at the maximum.
    w.window.mouseMove({40, -500});
    EXPECT_EQ(w.knob->getValue(), 1.0f);
    w.window.mouseUp({40, -500});
    EXPECT_EQ(w.recorder.log,
              (std::vector<std::string>{"begin 13", "value 13 0.45", "value 13 0.25", "value 13 1", "end 13"}));

    // With Shift a drag moves a tenth as fast, and pressing Shift mid-drag does not jump.
    w.recorder.log.clear();
    w.knob->setValue(0.5f);
    w.window.mouseDown(start);
    w.window.mouseMove({40, 10});  // 20 pixels up
    EXPECT_NEAR(w.knob->getValue(), 0.6f, 1e-6f);
    w.window.mouseMove({40, 10}, gui::kLButton | gui::kShift);
    EXPECT_NEAR(w.knob->getValue(), 0.6f, 1e-6f);
    w.window.mouseMove({40, -90}, gui::kLButton | gui::kShift);  // 100 more, fine
    EXPECT_NEAR(w.knob->getValue(), 0.65f, 1e-6f);
    w.window.mouseUp({40, -90});
    EXPECT_EQ(w.recorder.log.front(), "begin 13");
    EXPECT_EQ(w.recorder.log.back(), "end 13");

    // Only the left button drags; a move without a press changes nothing.
    w.recorder.log.clear();
    EXPECT_EQ(w.window.mouseDown(start, gui::kRButton), gui::MouseResult::notHandled);
    w.window.mouseMove({40, -100});
    EXPECT_TRUE(w.recorder.log.empty());
}

TEST(GuiKnob, WheelStepsAddTheIncrementWithinTheRange)
{
    KnobWindow w;
    const struct {
        float start, increment, distance, expected;
    } cases[] = {{0.95f, 0.1f, 1, 1.0f}, {0.5f, 0.1f, -2, 0.3f}, {0.05f, 0.1f, -1, 0.0f}, {0.5f, 0.01f, 3, 0.53f}};
    for (const auto& c : cases) {
        w.knob->setValue(c.start);
        w.knob->setWheelInc(c.increment);
        EXPECT_TRUE(w.window.wheel({40, 30}, c.distance));
        EXPECT_NEAR(w.knob->getValue(), c.expected, 1e-6f) << c.start << " " << c.distance;
    }
    // Wheel changes are no edit gestures.
    for (const std::string& entry : w.recorder.log)
        EXPECT_EQ(entry.rfind("value", 0), 0u) << entry;
}

TEST(GuiOnOffButton, ClickTogglesAsOneGestureAndWheelSwitchesFully)
{
    guitest::Window w;
    const gui::CBitmap lamp = guitest::filmStrip(2, 22, 22);
    auto* button = w.frame.add(std::make_unique<gui::COnOffButton>(gui::CRect{10, 10, 32, 32}, &w.recorder, 7, &lamp));
    EXPECT_EQ(w.window.render().pixel(20, 20), frameColor(0));
    w.window.click({20, 20});
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(w.window.render().pixel(20, 20), frameColor(1));
    w.window.click({20, 20});
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(w.recorder.log,
              (std::vector<std::string>{"begin 7", "value 7 1", "end 7", "begin 7", "value 7 0", "end 7"}));
    EXPECT_EQ(w.window.click({20, 20}, gui::kRButton), gui::MouseResult::notHandled);

    // Any value above the minimum shows the lamp lit.
    button->setValue(0.3f);
    EXPECT_EQ(w.window.render().pixel(20, 20), frameColor(1));
    button->setValue(0.0f);
    button->setWheelInc(10);
    w.window.wheel({20, 20}, 1);
    EXPECT_EQ(button->getValue(), 1.0f);
    w.window.wheel({20, 20}, -1);
    EXPECT_EQ(button->getValue(), 0.0f);
}

TEST(GuiAutoAnimation, ClicksStepThroughTheFramesAndWrap)
{
    guitest::Window w;
    const gui::CBitmap strip = guitest::filmStrip(3, 99, 35);
    auto* button = w.frame.add(
        std::make_unique<gui::CAutoAnimation>(gui::CRect{10, 10, 109, 45}, &w.recorder, 3, &strip, 35.0));
    ASSERT_EQ(button->getNumSubPixmaps(), 3);
    const int expectedFrames[] = {1, 2, 0, 1};
    for (int frame : expectedFrames) {
        w.window.click({50, 20});
        EXPECT_NEAR(button->getValue(), frame / 3.0f, 1e-6f);
        EXPECT_EQ(w.window.render().pixel(50, 20), frameColor(frame));
    }
    EXPECT_EQ(w.recorder.log.size(), 4u * 3u);  // begin, value, end per click
    // The maximum shows the last frame.
    button->setValue(1.0f);
    EXPECT_EQ(w.window.render().pixel(50, 20), frameColor(2));
}

TEST(GuiSplashScreen, LeftClickInsideTheSplashAreaSwitchesTheValue)
{
    guitest::Window w;
    const gui::CBitmap picture = guitest::patternBitmap(200, 120);
    auto* splash = w.frame.add(std::make_unique<gui::CSplashScreen>(gui::CRect{0, 0, 200, 120}, &w.recorder, 67,
                                                                    &picture, gui::CRect{0, 0, 100, 120}));
    EXPECT_EQ(w.window.render().pixel(150, 60), guitest::patternColor(150, 60));
    EXPECT_EQ(w.window.click({150, 60}), gui::MouseResult::notHandled);
    EXPECT_EQ(w.window.click({50, 60}, gui::kRButton), gui::MouseResult::notHandled);
    w.window.click({50, 60});
    EXPECT_EQ(splash->getValue(), 1.0f);
    EXPECT_EQ(w.recorder.log, std::vector<std::string>{"value 67 1"});
}

}  // namespace
