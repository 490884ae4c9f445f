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

namespace panel {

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
/// menu carries the index of its parameter.
namespace tag {
inline constexpr int TotalTuning = 58;
inline constexpr int PitchEnvelopeOffset = 59;
inline constexpr int ScaleMenu = 60;
inline constexpr int PresetMenu = 63;
inline constexpr int AboutPage = 67;
inline constexpr int OptionsMenu = 68;
inline constexpr int LearnOverlay = 69;
inline constexpr int SoundSetMenu = 71;
inline constexpr int ProgramMenu = 72;
inline constexpr int PathDialogue = -1;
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
    {ViewKind::knob, knobAt(244, 111), 0, "OFFSET"},
    {ViewKind::knob, knobAt(332, 111), 1, "TIME"},
    {ViewKind::knob, knobAt(420, 111), 2, "VELOCITY"},
    {ViewKind::toggle, switchAt(343, 162), 31, "VIBRATO"},
    {ViewKind::knob, knobAt(541, 111), 28, "PB RANGE"},
    {ViewKind::display, {547, 164, 578, 183}, 28, nullptr},
    {ViewKind::knob, knobAt(629, 111), 29, "GLIDE"},
    {ViewKind::knob, knobAt(717, 111), 5, "SEMITONE"},
    {ViewKind::knob, knobAt(805, 111), 4, "FINE TUNE"},
    {ViewKind::knob, knobAt(77, 386), 6, "RELEASE"},
    {ViewKind::knob, knobAt(541, 248), 10, "VELOCITY"},
    {ViewKind::knob, knobAt(629, 248), 11, "DRONE"},
    {ViewKind::knob, knobAt(717, 248), 12, "SYMPATHETIC"},
    {ViewKind::knob, knobAt(805, 248), 13, "VOLUME"},
    {ViewKind::toggle, switchAt(182, 336), 7, nullptr},
    {ViewKind::knob, knobAt(166, 386), 8, "FREQ"},
    {ViewKind::knob, knobAt(254, 386), 9, "BWIDTH"},
    {ViewKind::knob, knobAt(420, 248), 14, "FINE TUNE"},
    {ViewKind::display, {398, 301, 420, 320}, 14, nullptr},
    {ViewKind::knob, knobAt(332, 248), 15, "SEMITONE"},
    {ViewKind::display, {376, 301, 398, 320}, 15, nullptr},
    {ViewKind::display, {223, 301, 266, 320}, 27, "SCALE ROOT"},
    {ViewKind::toggle, switchAt(350, 336), 18, nullptr},
    {ViewKind::knob, knobAt(375, 386), 19, "MIX"},
    {ViewKind::knob, knobAt(463, 386), 20, "DEPTH"},
    {ViewKind::toggle, switchAt(387, 435), 32, "MIN"},
    {ViewKind::toggle, switchAt(558, 336), 21, nullptr},
    {ViewKind::knob, knobAt(584, 386), 22, "MIX"},
    {ViewKind::knob, knobAt(672, 386), 23, "SPACE"},
    {ViewKind::modeButton, {72, 114, 171, 149}, 3, nullptr},
    {ViewKind::modeButton, {72, 231, 171, 266}, 16, nullptr},
    {ViewKind::menu, {776, 416, 864, 439}, tag::SoundSetMenu, "SOUND SET", MenuLook::glass},
    {ViewKind::menu, {784, 201, 870, 223}, 25, "PITCH DEV", MenuLook::button},
    {ViewKind::menu, {518, 201, 604, 223}, 26, "TONE DEV", MenuLook::button},
    {ViewKind::menu, {784, 63, 870, 85}, tag::ScaleMenu, "SCALE", MenuLook::button},
    {ViewKind::menu, {518, 63, 604, 85}, 27, "ROOT", MenuLook::button},
    {ViewKind::menu, {100, 301, 142, 320}, 17, "TO SPLIT", MenuLook::glass},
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
