// The window's controls and value displays (the first rows of the panel layout) and their builders.
#include "editor/CQuorAnimatedButton.h"
#include "editor/CRightMenu.h"
#include "editor/Editor.h"
#include "editor/PanelLayout.h"
#include "editor/ValueText.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/Knob.h"
#include "platform/gui/ParamDisplay.h"
#include "platform/os/Resources.h"

namespace editor {

namespace {

/// Text colour of the displays and menus that show text: dark ink on the glass.
constexpr gui::CColor kInkColor{32, 32, 16, 255};
/// A wheel step over a switch turns it fully on or off.
constexpr float kSwitchWheelInc = 10.0f;

}  // namespace

void Editor::buildControls()
{
    using panel::ViewKind;
    for (std::size_t row = 0; row < panel::kControlRows; ++row) {
        const panel::PanelView& view = panel::kViews[row];
        const panel::Rect& r = view.rect;
        switch (view.kind) {
        case ViewKind::knob: addKnob(r.left, r.top, view.tag); break;
        case ViewKind::toggle: addSwitch(r.left, r.top, view.tag); break;
        case ViewKind::modeButton:
            addModeButton(r.top, view.tag, view.tag == param::MonoType ? os::kMonoModePicture : os::kDroneModePicture);
            break;
        case ViewKind::display:
            // The displays of the combined values and of the scale root follow no control of theirs.
            if (view.tag == panel::tag::TotalTuning || view.tag == panel::tag::PitchEnvelopeOffset ||
                view.tag == param::MicroTuningRoot)
                slots_[static_cast<std::size_t>(view.tag)].active = true;
            addDisplay(r.left, r.top, r.width(), view.tag);
            break;
        case ViewKind::menu: break;
        }
    }
    // The window picture shows through the film strip's transparent pixels.
    for (const ControlSlot& s : slots_)
        if (s.control && s.bitmapId == os::kKnobStrip)
            s.control->setTransparency(true);
}

void Editor::addOverlay(gui::CControl* control, int32_t tag, int32_t pictureId)
{
    ControlSlot& s = slots_[static_cast<std::size_t>(tag)];
    control->setValue(live(tag));
    s.control = control;
    s.active = true;
    auto overlay = std::make_unique<VstGraph::CRightMenu>(control->getViewSize(), this, control);
    s.overlay = overlay.get();
    frame_->add(std::move(overlay));
    s.bitmapId = pictureId;
}

void Editor::addKnob(double x, double y, int32_t tag)
{
    const gui::CBitmap* strip = getBitmap(os::kKnobStrip);
    const double width = strip ? strip->width() : 0;
    const int32_t frames = strip ? strip->height() / panel::kKnobSize : 0;
    auto knob = std::make_unique<gui::CAnimKnob>(gui::CRect{x, y, x + width, y + panel::kKnobSize}, this, tag, frames,
                                                 panel::kKnobSize, strip);
    addOverlay(frame_->add(std::move(knob)), tag, os::kKnobStrip);
}

void Editor::addSwitch(double x, double y, int32_t tag)
{
    auto button = std::make_unique<gui::COnOffButton>(
        gui::CRect{x, y, x + panel::kSwitchSize, y + panel::kSwitchSize}, this, tag, getBitmap(os::kSwitchPicture), 0);
    gui::COnOffButton* raw = frame_->add(std::move(button));
    addOverlay(raw, tag, os::kSwitchPicture);
    raw->setWheelInc(kSwitchWheelInc);
}

void Editor::addModeButton(double top, int32_t tag, int32_t pictureId)
{
    const panel::Rect r = panel::kViews[panel::findView(panel::ViewKind::modeButton, tag)].rect;
    auto button = std::make_unique<CQuorAnimatedButton>(gui::CRect{r.left, top, r.right, top + panel::kModeButtonHeight},
                                                        this, tag, getBitmap(pictureId), panel::kModeButtonHeight);
    addOverlay(frame_->add(std::move(button)), tag, pictureId);
}

void Editor::addDisplay(double x, double y, double width, int32_t tag)
{
    ControlSlot& s = slots_[static_cast<std::size_t>(tag)];
    auto display = std::make_unique<gui::CParamDisplay>(gui::CRect{x, y, x + width, y + panel::kDisplayHeight},
                                                        background_.get(), 0);
    // Its range and procedure first, so that the first value is kept and shown as it should be.
    switch (tag) {
    case panel::tag::TotalTuning:
        display->setMin(-12);
        display->setMax(12);
        display->setValue(totalTuning(live(param::PitchTune), live(param::FineTune)));
        break;
    case panel::tag::PitchEnvelopeOffset:
        display->setMin(-5);
        display->setMax(5);
        display->setValue(pitchEnvelopeOffset(live(param::PitchEnveOffset)));
        break;
    case param::MicroTuningRoot:
        display->setMax(11);
        display->setValueToStringProc(rootNoteText);
        display->setValue(live(tag));
        break;
    case param::PitchBend: display->setValueToStringProc(bendRangeText); break;
    case param::DroneFine: display->setValueToStringProc(droneCentsText); break;
    case param::DroneTone: display->setValueToStringProc(droneNoteText); break;
    default: break;
    }
    if (tag < kParameterCount && tag != param::MicroTuningRoot)
        display->setValue(live(tag));
    display->setFont(gui::kNormalFontSmall);
    display->setFontColor(kInkColor);
    display->setBackColor(gui::kBlackCColor);
    display->setFrameColor(gui::kBlackCColor);
    display->setTransparency(true);
    // It paints exactly the part of the window picture it covers, then its text.
    display->setBackOffset({x, y});
    display->setTextTransparency(true);
    display->setTextShortening(true);
    s.display = display.get();
    if (s.active)
        frame_->add(std::move(display));
    else
        s.display = nullptr;
}

}  // namespace editor
