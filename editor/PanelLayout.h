// Where everything sits on the window: the one table of the editor's views, which the editor
// places and the window picture is painted around (captions, knob scales, lamp seats, display
// glass, drop-down buttons), and the picture's section boxes.
//
// Rectangles are (left, top, right, bottom) in window pixels. The views are listed in the order
// the editor creates them (later ones lie on top); every knob, switch and mode button is covered by
// its MIDI-learn overlay of the same rectangle. Plain constants: any thread, any program may read
// them (the artwork tool includes this header alone).
#pragma once

#include <cstddef>

#include "params/ParameterIndex.h"

namespace panel {

namespace param = qrv::param;

struct Rect {
    double left, top, right, bottom;
    constexpr double width() const { return right - left; }
    constexpr double height() const { return bottom - top; }
    constexpr double centreX() const { return (left + right) / 2; }
    constexpr double centreY() const { return (top + bottom) / 2; }
    constexpr Rect inset(double d) const { return {left + d, top + d, right - d, bottom - d}; }
};

enum class Align { left, centre, right };

inline constexpr int kWindowWidth = 927;
inline constexpr int kWindowHeight = 524;

inline constexpr int kKnobSize = 44;
inline constexpr int kKnobFrames = 93;
inline constexpr double kKnobSweepDegrees = 270.0;
inline constexpr int kSwitchSize = 22;
inline constexpr int kModeButtonWidth = 99;
inline constexpr int kModeButtonHeight = 35;
inline constexpr int kDisplayHeight = 19;

/// Tags of the views that drive no parameter; a knob, switch, mode button, display or parameter
/// menu carries the index of its parameter (param::). The menus of the instrument's commands carry
/// the command's tag (qrv::command); the rest are the editor's own.
namespace tag {
inline constexpr int TotalTuning = 58;
inline constexpr int PitchEnvelopeOffset = 59;
inline constexpr int ScaleMenu = qrv::command::ScaleMenu;
inline constexpr int PresetMenu = qrv::command::PresetMenu;
inline constexpr int AboutPage = 67;
inline constexpr int OptionsMenu = qrv::command::Options;
inline constexpr int LearnOverlay = qrv::command::MidiLearn;
inline constexpr int SoundSetMenu = qrv::command::SoundSetMenu;
inline constexpr int ProgramMenu = 72;
inline constexpr int PathDialogue = -1;
static_assert(TotalTuning >= qrv::kNumParameters && PitchEnvelopeOffset < ScaleMenu);
}  // namespace tag

enum class ViewKind {
    display,     // a value shown as text over the picture's glass
    knob,        // film-strip knob, picture 172
    toggle,      // on/off lamp switch, picture 178
    modeButton,  // three-state button with the mode names in its frames
    menu,        // option menu
};

/// How the picture dresses a menu: a captioned drop-down button (the menu draws nothing), glass
/// with a caption above (the menu draws its current item), or the program drop-down at the top.
enum class MenuLook { none, button, glass, program };

struct PanelView {
    ViewKind kind;
    Rect rect;
    int tag;
    /// Printed by the picture: above a knob, display or glass, beside a switch (none when the
    /// switch stands in a section's title line), on a menu button.
    const char* caption;
    MenuLook look = MenuLook::none;
};

constexpr Rect knobAt(double x, double y) { return {x, y, x + kKnobSize, y + kKnobSize}; }
constexpr Rect switchAt(double x, double y) { return {x, y, x + kSwitchSize, y + kSwitchSize}; }

inline constexpr PanelView kViews[] = {
    {ViewKind::display, {761, 164, 804, 183}, tag::TotalTuning, nullptr},
    {ViewKind::display, {250, 164, 284, 183}, tag::PitchEnvelopeOffset, nullptr},
    {ViewKind::knob, knobAt(244, 111), param::PitchEnveOffset, "OFFSET"},
    {ViewKind::knob, knobAt(332, 111), param::PitchEnvTime, "TIME"},
    {ViewKind::knob, knobAt(420, 111), param::PitchEnvVelocity, "VELOCITY"},
    {ViewKind::toggle, switchAt(343, 162), param::VibFx, "VIBRATO"},
    {ViewKind::knob, knobAt(541, 111), param::PitchBend, "PB RANGE"},
    {ViewKind::display, {547, 164, 578, 183}, param::PitchBend, nullptr},
    {ViewKind::knob, knobAt(629, 111), param::Glide, "GLIDE"},
    {ViewKind::knob, knobAt(717, 111), param::PitchTune, "SEMITONE"},
    {ViewKind::knob, knobAt(805, 111), param::FineTune, "FINE TUNE"},
    {ViewKind::knob, knobAt(77, 386), param::Release, "RELEASE"},
    {ViewKind::knob, knobAt(541, 248), param::Velocity, "VELOCITY"},
    {ViewKind::knob, knobAt(629, 248), param::Drone, "DRONE"},
    {ViewKind::knob, knobAt(717, 248), param::Sympathetic, "SYMPATHETIC"},
    {ViewKind::knob, knobAt(805, 248), param::Volume, "VOLUME"},
    {ViewKind::toggle, switchAt(182, 336), param::ToneSwitch, nullptr},
    {ViewKind::knob, knobAt(166, 386), param::ToneFreq, "FREQ"},
    {ViewKind::knob, knobAt(254, 386), param::ToneBand, "BWIDTH"},
    {ViewKind::knob, knobAt(420, 248), param::DroneFine, "FINE TUNE"},
    {ViewKind::display, {398, 301, 426, 320}, param::DroneFine, nullptr},  // wide enough for "-100"
    {ViewKind::knob, knobAt(332, 248), param::DroneTone, "SEMITONE"},
    {ViewKind::display, {376, 301, 398, 320}, param::DroneTone, nullptr},
    {ViewKind::display, {223, 301, 266, 320}, param::MicroTuningRoot, "SCALE ROOT"},
    {ViewKind::toggle, switchAt(350, 336), param::FlangerOn, nullptr},
    {ViewKind::knob, knobAt(375, 386), param::FlangerMix, "MIX"},
    {ViewKind::knob, knobAt(463, 386), param::FlangerDepth, "DEPTH"},
    {ViewKind::toggle, switchAt(387, 435), param::CombiFx, "MIN"},
    {ViewKind::toggle, switchAt(558, 336), param::ReverberOn, nullptr},
    {ViewKind::knob, knobAt(584, 386), param::ReverberMix, "MIX"},
    {ViewKind::knob, knobAt(672, 386), param::ReverberSpace, "SPACE"},
    {ViewKind::modeButton, {72, 114, 171, 149}, param::MonoType, nullptr},
    {ViewKind::modeButton, {72, 231, 171, 266}, param::DroneType, nullptr},
    {ViewKind::menu, {776, 416, 864, 439}, tag::SoundSetMenu, "SOUND SET", MenuLook::glass},
    {ViewKind::menu, {784, 201, 870, 223}, param::PitchDeviation, "PITCH DEV", MenuLook::button},
    {ViewKind::menu, {518, 201, 604, 223}, param::ToneDeviation, "TONE DEV", MenuLook::button},
    {ViewKind::menu, {784, 63, 870, 85}, tag::ScaleMenu, "SCALE", MenuLook::button},
    {ViewKind::menu, {518, 63, 604, 85}, param::MicroTuningRoot, "ROOT", MenuLook::button},
    {ViewKind::menu, {100, 301, 142, 320}, param::DroneSplitNote, "TO SPLIT", MenuLook::glass},
    {ViewKind::menu, {36, 29, 204, 45}, tag::ProgramMenu, nullptr, MenuLook::program},
    {ViewKind::menu, {774, 357, 865, 378}, tag::OptionsMenu, "OPTIONS", MenuLook::button},
};
inline constexpr std::size_t kViewCount = sizeof kViews / sizeof kViews[0];
/// The views the control builders create, from the first: displays, knobs, switches, mode buttons.
inline constexpr std::size_t kControlRows = 33;
static_assert(kViewCount == 41);

/// The row of the table (counted from 0) of the first view of kind with tag, or -1.
constexpr int findView(ViewKind kind, int viewTag)
{
    for (std::size_t i = 0; i < kViewCount; ++i)
        if (kViews[i].kind == kind && kViews[i].tag == viewTag)
            return static_cast<int>(i);
    return -1;
}

/// A section box of the picture: its outline and title. The title line is the box's top band, of
/// kHeaderHeight; a box without a title has no band.
struct Section {
    Rect box;
    const char* title;
    double titleX;  // where the title is placed, aligned by titleAlign
    Align titleAlign;
};

inline constexpr double kHeaderHeight = 28;

inline constexpr Section kSections[] = {
    {{18, 60, 222, 190}, "MONO MODE", 120, Align::centre},
    {{230, 60, 486, 190}, "PITCH ENVELOPE", 358, Align::centre},
    {{494, 60, 898, 190}, "PITCH CONTROLS", 694, Align::centre},
    {{18, 198, 486, 326}, "DRONE", 252, Align::centre},
    {{494, 198, 898, 326}, "MASTER", 694, Align::centre},
    {{18, 333, 330, 468}, "TONE", 176, Align::right},
    {{338, 333, 530, 468}, "FLANGER", 380, Align::left},
    {{538, 333, 744, 468}, "REVERB", 588, Align::left},
    {{752, 333, 898, 468}, nullptr, 0, Align::left},
};

}  // namespace panel
