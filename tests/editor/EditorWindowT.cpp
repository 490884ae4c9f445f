// The editor's window on a stand-in instrument: what it builds, what it shows, and what its views
// send back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EditorFixtures.h"
#include "TestSupport.h"
#include "editor/CQuorAnimatedButton.h"
#include "editor/CRightMenu.h"
#include "editor/PanelLayout.h"
#include "editor/ValueText.h"
#include "engine/ParameterEffects.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Knob.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/ParamDisplay.h"
#include "platform/os/Resources.h"

namespace {

using edtest::EditorRig;

constexpr int kVolume = qrv::param::Volume;

int rowOf(panel::ViewKind kind, int tag) { return panel::findView(kind, tag); }

std::string text(const gui::CParamDisplay* display) { return display ? display->valueText() : "<none>"; }

TEST(EditorWindow, ReportsItsSizeBeforeAndAfterOpening)
{
    EditorRig rig;
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(rig.editor->getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 524);
    EXPECT_EQ(rect->right, 927);
    rig.open();
    const gui::PixelBuffer& pixels = rig.render();
    EXPECT_EQ(pixels.width(), 927);
    EXPECT_EQ(pixels.height(), 524);
    rig.editor->close();
    ASSERT_TRUE(rig.editor->getRect(&rect));
    EXPECT_EQ(rect->right, 927);
}

TEST(EditorWindow, BuildsEveryRowWithItsTagOverlayAndPicture)
{
    EditorRig rig;
    rig.open();
    for (size_t row = 0; row < panel::kControlRows; ++row) {
        const panel::PanelView& view = panel::kViews[row];
        SCOPED_TRACE("row " + std::to_string(row + 1));
        const editor::ControlSlot& slot = rig.editor->slot(view.tag);
        EXPECT_TRUE(slot.active);
        if (view.kind == panel::ViewKind::display) {
            ASSERT_NE(slot.display, nullptr);
            EXPECT_EQ(slot.display->getViewSize(), (gui::CRect{view.rect.left, view.rect.top, view.rect.right, view.rect.bottom}));
            continue;
        }
        ASSERT_NE(slot.control, nullptr);
        ASSERT_NE(slot.overlay, nullptr);
        EXPECT_EQ(slot.control->getTag(), view.tag);
        EXPECT_EQ(slot.overlay->getTag(), panel::tag::LearnOverlay);
        EXPECT_EQ(slot.overlay->getCoveredControl(), slot.control);
        EXPECT_EQ(slot.control->getViewSize(), slot.overlay->getViewSize());
        EXPECT_EQ(slot.control->getViewSize(), (gui::CRect{view.rect.left, view.rect.top, view.rect.right, view.rect.bottom}));
        const int picture = view.kind == panel::ViewKind::knob     ? os::kKnobStrip
                            : view.kind == panel::ViewKind::toggle ? os::kSwitchPicture
                            : view.tag == 3                        ? os::kMonoModePicture
                                                                   : os::kDroneModePicture;
        EXPECT_EQ(slot.bitmapId, picture);
        EXPECT_EQ(slot.control->getTransparency(), picture == os::kKnobStrip);
    }
    // The overlay lies directly above its control.
    gui::CFrame& frame = *rig.editor->getFrame();
    for (size_t i = 0; i + 1 < frame.getNbViews(); ++i) {
        if (auto* overlay = dynamic_cast<VstGraph::CRightMenu*>(frame.getView(i + 1))) {
            EXPECT_EQ(frame.getView(i), overlay->getCoveredControl());
        }
    }
    EXPECT_EQ(rig.editor->slot(kVolume).control->getWheelInc(), 0.1f);
    EXPECT_EQ(rig.editor->slot(qrv::param::ToneSwitch).control->getWheelInc(), 10.0f);
}

// The displays' texts at the edges of their formulas, at open and after a parameter update.
TEST(EditorWindow, DisplaysShowTheirFormulasAndClampToTheirRanges)
{
    struct Case {
        std::vector<std::pair<int, float>> values;
        int tag;
        const char* shown;
    };
    const Case cases[] = {
        {{{5, 1.0f}, {4, 1.0f}}, panel::tag::TotalTuning, "12.00"},  // 13 clamped
        {{{5, 0.5f}, {4, 0.75f}}, panel::tag::TotalTuning, "0.50"},
        {{{5, 0.75f}, {4, 0.5f}}, panel::tag::TotalTuning, "6.00"},
        {{{5, 0.0f}, {4, 0.0f}}, panel::tag::TotalTuning, "-12.00"},
        {{{0, 0.5f}}, panel::tag::PitchEnvelopeOffset, "0.00"},
        {{{0, 0.0f}}, panel::tag::PitchEnvelopeOffset, "-5.00"},
        {{{28, 0.0f}}, 28, "1"},
        {{{28, 0.5f}}, 28, "7"},
        {{{28, 1.0f}}, 28, "13"},
        {{{14, 0.0f}}, 14, "-100"},
        {{{14, 0.5f}}, 14, "0"},
        {{{14, 1.0f}}, 14, "100"},
        {{{15, 0.0f}}, 15, "G"},
        {{{15, 0.5f}}, 15, "C"},
        {{{15, 1.0f}}, 15, "F#"},
        {{{15, 0.4f}}, 15, "C"},  // trunc(-0.6) is 0
        {{{27, 5.0f}}, 27, "F"},
        {{{27, 12.0f}}, 27, "B"},  // clamped to the display's range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("shows ") + c.shown);
        {
            EditorRig rig;
            for (const auto& [index, value] : c.values)
                rig.instrument->values[static_cast<size_t>(index)] = value;
            rig.open();
            EXPECT_EQ(text(rig.editor->slot(c.tag).display), c.shown) << "at open";
        }
        EditorRig rig;
        rig.open();
        for (const auto& [index, value] : c.values)
            rig.instrument->changeFromHost(index, value);
        rig.render();
        EXPECT_EQ(text(rig.editor->slot(c.tag).display), c.shown) << "after an update";
    }
}

// The bend range shown is the one the engine bends by, across the whole knob.
TEST(EditorWindow, TheBendRangeDisplayShowsTheEnginesRange)
{
    struct OneValue : engine::ParameterView {
        float bend = 0;
        float operator[](int index) const override { return index == qrv::param::PitchBend ? bend : 0.0f; }
    } view;
    for (float v : {0.0f, 0.0833f, 1.0f / 12.0f, 0.2f, 0.5f, 0.9166f, 11.0f / 12.0f, 0.999f, 1.0f}) {
        view.bend = v;
        engine::ParameterSnapshot snapshot;
        snapshot.read(view);
        char shown[gui::kValueTextSize];
        ASSERT_TRUE(editor::bendRangeText(v, shown, nullptr));
        EXPECT_EQ(shown, std::to_string(snapshot.bendSemitones)) << "at " << v;
    }
}

// Whatever it shows, a display's text fits its glass: nothing is cut at either side.
TEST(EditorWindow, EveryDisplaysTextFitsItsGlassAtEveryValue)
{
    EditorRig rig;
    rig.open();
    const gui::FontFace* face = rig.editor->getFrame()->getFonts().regular.get();
    ASSERT_NE(face, nullptr);
    for (size_t row = 0; row < panel::kViewCount; ++row) {
        const panel::PanelView& view = panel::kViews[row];
        if (view.kind != panel::ViewKind::display)
            continue;
        gui::CParamDisplay* display = rig.editor->slot(view.tag).display;
        ASSERT_NE(display, nullptr) << view.tag;
        for (float share = 0; share <= 1.0f; share += 1.0f / 64) {
            display->setValue(display->getMin() + share * (display->getMax() - display->getMin()));
            const std::string shown = display->valueText();
            EXPECT_LE(face->textWidth(shown, display->getFont().size), view.rect.width() - 2)
                << "display " << view.tag << " shows " << shown;
        }
    }
}

// The text a display shows is drawn: its pixels differ from the window picture's there, in ink.
TEST(EditorWindow, DisplayTextIsDrawnInInkOverThePicture)
{
    EditorRig rig;
    rig.open();
    const gui::PixelBuffer& pixels = rig.render();
    const gui::CBitmap* background = rig.editor->getFrame()->getBackground();
    for (int tag : {panel::tag::TotalTuning, panel::tag::PitchEnvelopeOffset, 28, 14, 15, 27}) {
        const gui::CRect r = rig.editor->slot(tag).display->getViewSize();
        int changed = 0, inky = 0;
        for (int y = int(r.top); y < int(r.bottom); ++y)
            for (int x = int(r.left); x < int(r.right); ++x) {
                const gui::CColor p = pixels.pixel(x, y), b = background->pixel(x, y);
                changed += p != b;
                inky += p.red < b.red - 60 && p.red < 110;
            }
        EXPECT_GT(inky, 8) << "display " << tag << " shows " << rig.editor->slot(tag).display->valueText();
        EXPECT_GT(changed, inky - 1);
    }
}

// The window picture with frame f of the knob strip laid over the knob's rectangle.
std::vector<gui::CColor> expectedKnob(const editor::Editor& editor, int tag, int frame)
{
    const gui::CControl* knob = editor.slot(tag).control;
    const gui::CRect r = knob->getViewSize();
    gui::PixelBuffer buffer(927, 524);
    gui::FontSet none;
    gui::CDrawContext context(buffer, none);
    context.drawBitmap(*editor.getFrame()->getBackground(), {0, 0, 927, 524});
    context.drawBitmap(*knob->getBackground(), r, {0, frame * 44.0});
    std::vector<gui::CColor> out;
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x)
            out.push_back(buffer.pixel(x, y));
    return out;
}

std::vector<gui::CColor> shownKnob(EditorRig& rig, int tag)
{
    const gui::PixelBuffer& pixels = rig.render();
    const gui::CRect r = rig.editor->slot(tag).control->getViewSize();
    std::vector<gui::CColor> out;
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x)
            out.push_back(pixels.pixel(x, y));
    return out;
}

TEST(EditorWindow, VolumeAtOneShowsTheLastOfTheStripsFrames)
{
    EditorRig rig;
    rig.instrument->values[kVolume] = 1.0f;
    rig.open();
    auto* knob = dynamic_cast<gui::CAnimKnob*>(rig.editor->slot(kVolume).control);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getNumSubPixmaps(), 93);
    EXPECT_EQ(knob->currentFrame(), 92);
    const auto shown = shownKnob(rig, kVolume);
    EXPECT_EQ(shown, expectedKnob(*rig.editor, kVolume, 92));
    EXPECT_NE(shown, expectedKnob(*rig.editor, kVolume, 91));
}

TEST(EditorWindow, HostAutomationWhileOpenMovesTheKnob)
{
    EditorRig rig;
    rig.open();
    rig.instrument->changeFromHost(kVolume, 0.0f);
    EXPECT_EQ(shownKnob(rig, kVolume), expectedKnob(*rig.editor, kVolume, 0));
    rig.instrument->changeFromHost(kVolume, 0.5f);
    EXPECT_EQ(shownKnob(rig, kVolume), expectedKnob(*rig.editor, kVolume, 46));
    EXPECT_TRUE(rig.instrument->log.empty()) << "an update from the instrument is sent back: " << rig.instrument->log[0];
}

TEST(EditorWindow, AKnobDragIsOneAutomatedEditOfTheLinearValue)
{
    constexpr int kToneBand = qrv::param::ToneBand;
    EditorRig rig;
    rig.instrument->values[kToneBand] = 0.25f;
    rig.open();
    const gui::CPoint centre = rig.centreOf(rowOf(panel::ViewKind::knob, kToneBand));
    // 30 pixels right and 10 up: 40 of the 200 that sweep the whole range.
    rig.window().drag(centre, centre.offset(30, -10), 5);
    const float expected = 0.25f + 40.0f / float(gui::kKnobDragPixels);
    const auto& log = rig.instrument->log;
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "begin 9");
    EXPECT_EQ(log.back(), "end 9");
    for (size_t i = 1; i + 1 < log.size(); ++i)
        EXPECT_EQ(log[i].rfind("auto 9 ", 0), 0u) << log[i];
    EXPECT_EQ(log[log.size() - 2], "auto 9 " + std::to_string(expected));
    EXPECT_FLOAT_EQ(rig.instrument->values[kToneBand], expected);
    rig.render();
    EXPECT_FLOAT_EQ(rig.editor->slot(kToneBand).control->getValue(), expected);
}

TEST(EditorWindow, ReopeningShowsCurrentValuesAndLoadsNoPictureAgain)
{
    EditorRig rig;
    EXPECT_EQ(rig.editor->pictureLoads(), 0) << "an instance that never shows its window decodes no picture";
    rig.open();
    rig.render();
    const int afterOpen = rig.editor->pictureLoads();
    EXPECT_EQ(afterOpen, 6);  // window, about page, knob strip, switch and the two mode buttons
    rig.editor->close();
    rig.instrument->changeFromHost(kVolume, 0.0f);  // while closed: nothing in the editor
    rig.instrument->values[qrv::param::DroneTone] = 1.0f;
    rig.open();
    EXPECT_EQ(rig.editor->pictureLoads(), afterOpen);
    EXPECT_EQ(rig.editor->slot(kVolume).control->getValue(), 0.0f);
    EXPECT_EQ(text(rig.editor->slot(qrv::param::DroneTone).display), "F#");
    EXPECT_EQ(shownKnob(rig, kVolume), expectedKnob(*rig.editor, kVolume, 0));
}

TEST(EditorWindow, ValuesSentWhileTheWindowIsBuiltReachNobody)
{
    EditorRig rig;
    // Each time the editor reads a value for a new view, the views made before it report a change.
    rig.instrument->onRead = [&](int) {
        for (int tag = 0; tag < editor::kSlotCount; ++tag)
            if (gui::CControl* control = rig.editor->slot(tag).control) {
                control->setValue(0.75f);
                rig.editor->valueChanged(control);
                control->beginEdit();
                control->endEdit();
            }
    };
    rig.open();
    rig.instrument->onRead = nullptr;
    EXPECT_TRUE(rig.instrument->log.empty()) << rig.instrument->log.front();
    EXPECT_FALSE(rig.editor->eventsSuppressed());
    rig.editor->valueChanged(rig.editor->slot(kVolume).control);
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"auto 13 0.750000"}));
}

TEST(EditorWindow, ClosedWindowIgnoresUpdatesAndOpensAgainCleanly)
{
    EditorRig rig;
    rig.instrument->changeFromHost(kVolume, 0.3f);  // never opened
    rig.editor->idle();
    rig.open();
    rig.editor->close();
    rig.instrument->changeFromHost(kVolume, 0.6f);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->getFrame(), nullptr);
    EXPECT_EQ(rig.editor->slot(kVolume).control, nullptr);
    EXPECT_FALSE(rig.editor->onWheel(1.0f));
    rig.open();
    EXPECT_FLOAT_EQ(rig.editor->slot(kVolume).control->getValue(), 0.6f);
}

TEST(EditorWindow, ModeButtonsStepThroughThirdsAsAutomation)
{
    EditorRig rig;
    rig.open();
    const gui::CPoint mono = rig.centreOf(rowOf(panel::ViewKind::modeButton, 3));
    for (int i = 0; i < 3; ++i)
        rig.window().click(mono);
    const std::vector<std::string> expected = {"begin 3", "auto 3 0.333333", "end 3", "begin 3", "auto 3 0.666667",
                                               "end 3",   "begin 3",         "auto 3 0.000000", "end 3"};
    EXPECT_EQ(rig.instrument->log, expected);
    auto* button = dynamic_cast<editor::CQuorAnimatedButton*>(rig.editor->slot(qrv::param::MonoType).control);
    ASSERT_NE(button, nullptr);
    button->setValue(1.5f);
    EXPECT_EQ(button->getValue(), 0.0f);
    rig.window().click(mono, gui::kRButton);  // the learn menu's button leaves the mode alone
    EXPECT_EQ(rig.instrument->log.size(), expected.size());
}

TEST(EditorWindow, WheelOverAnOverlayChangesItsControlWithoutAnEdit)
{
    EditorRig rig;
    rig.instrument->values[kVolume] = 0.95f;
    rig.open();
    const gui::CPoint volume = rig.centreOf(rowOf(panel::ViewKind::knob, kVolume));
    EXPECT_TRUE(rig.window().wheel(volume, 1.0f));
    const gui::CPoint flanger = rig.centreOf(rowOf(panel::ViewKind::toggle, 18));
    EXPECT_TRUE(rig.window().wheel(flanger, -1.0f));
    EXPECT_TRUE(rig.window().wheel(flanger, 1.0f));
    EXPECT_EQ(rig.instrument->log, (std::vector<std::string>{"auto 13 1.000000", "auto 18 0.000000", "auto 18 1.000000"}));
    // The host's wheel goes where the mouse was last seen.
    rig.window().mouseMove(flanger, 0);
    EXPECT_TRUE(rig.editor->onWheel(-1.0f));
    EXPECT_EQ(rig.instrument->log.back(), "auto 18 0.000000");
}

TEST(EditorWindow, LearnedControllersAreMarkedAtOpenAndFollowedAtIdle)
{
    EditorRig rig;
    rig.instrument->controllers[kVolume] = 7;
    rig.open();
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 7);
    rig.instrument->controllers[kVolume] = 0;
    rig.instrument->controllers[qrv::param::MonoType] = 64;
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 7) << "marks change only at idle";
    rig.editor->idle();
    EXPECT_EQ(rig.editor->slot(kVolume).overlay->getMarkedController(), 0);
    EXPECT_EQ(rig.editor->slot(qrv::param::MonoType).overlay->getMarkedController(), 64);
}

TEST(EditorWindow, TheBitmapCacheHoldsElevenPicturesThenComplains)
{
    EditorRig rig;
    test::MessageRecorder messages;
    gui::CBitmap* first = rig.editor->getBitmap(os::kKnobStrip);
    EXPECT_EQ(rig.editor->getBitmap(0), nullptr);
    for (int id = 1000; id < 1010; ++id)
        rig.editor->getBitmap(id);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(rig.editor->getBitmap(os::kKnobStrip), first);
    EXPECT_EQ(rig.editor->getBitmap(2000), first);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Bitmap Alocation Error!");
    EXPECT_EQ(messages.messages()[0].title, "Error!");
}

}  // namespace
