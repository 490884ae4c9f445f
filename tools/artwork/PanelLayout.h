// Where everything sits on the window picture: the rectangles of the editor's controls (the picture
// paints their captions, scales and display glass exactly there) and the section boxes around them.
//
// Rectangles are (left, top, right, bottom) in window pixels. The control rectangles are the ones the
// editor places its views at; the boxes, headers and caption spots are the picture's own.
#pragma once

#include "tools/artwork/Painter.h"

namespace artwork::layout {

inline constexpr int kWindowWidth = 927;
inline constexpr int kWindowHeight = 524;

inline constexpr int kKnobSize = 44;
inline constexpr int kKnobFrames = 93;
inline constexpr double kKnobSweepDegrees = 270.0;
inline constexpr int kSwitchSize = 22;
inline constexpr int kModeButtonWidth = 99;
inline constexpr int kModeButtonHeight = 35;

/// A film-strip knob: its top-left corner and the caption printed above it.
struct Knob {
    double x, y;
    const char* caption;
    Rect rect() const { return {x, y, x + kKnobSize, y + kKnobSize}; }
};

inline constexpr Knob kKnobs[] = {
    {244, 111, "OFFSET"},     {332, 111, "TIME"},  {420, 111, "VELOCITY"},   // pitch envelope
    {541, 111, "PB RANGE"},   {629, 111, "GLIDE"}, {717, 111, "SEMITONE"},    // pitch controls
    {805, 111, "FINE TUNE"},                                                  //
    {541, 248, "VELOCITY"},   {629, 248, "DRONE"}, {717, 248, "SYMPATHETIC"}, // master
    {805, 248, "VOLUME"},                                                     //
    {332, 248, "SEMITONE"},   {420, 248, "FINE TUNE"},                        // drone
    {77, 386, "RELEASE"},     {166, 386, "FREQ"},  {254, 386, "BWIDTH"},      // tone
    {375, 386, "MIX"},        {463, 386, "DEPTH"},                            // flanger
    {584, 386, "MIX"},        {672, 386, "SPACE"},                            // reverb
};

/// An on/off lamp switch: its top-left corner, and a caption beside it unless it stands in a
/// section's title line (the title labels it then).
struct Switch {
    double x, y;
    const char* caption;
    Rect rect() const { return {x, y, x + kSwitchSize, y + kSwitchSize}; }
};

inline constexpr Switch kSwitches[] = {
    {343, 162, "VIBRATO"}, {387, 435, "MIN"},                   // beside their captions
    {182, 336, nullptr},   {350, 336, nullptr}, {558, 336, nullptr},  // tone, flanger, reverb
};

/// The two three-state mode buttons (mono mode, drone mode).
inline constexpr Rect kMonoModeButton{72, 114, 171, 149};
inline constexpr Rect kDroneModeButton{72, 231, 171, 266};

/// Value displays: the picture gives each its glass, the editor draws the text over it.
inline constexpr Rect kDisplays[] = {
    {761, 164, 804, 183},  // total tuning
    {250, 164, 284, 183},  // pitch-envelope offset
    {547, 164, 578, 183},  // bend range
    {398, 301, 420, 320},  // drone fine tuning in cents
    {376, 301, 398, 320},  // drone transposition as a note name
    {223, 301, 266, 320},  // scale root as a note name
};

/// Option menus that draw nothing themselves: the picture shows a captioned drop-down button.
struct MenuButton {
    Rect rect;
    const char* caption;
};

inline constexpr MenuButton kMenuButtons[] = {
    {{784, 201, 870, 223}, "PITCH DEV"}, {{518, 201, 604, 223}, "TONE DEV"},
    {{784, 63, 870, 85}, "SCALE"},       {{518, 63, 604, 85}, "ROOT"},
    {{774, 357, 865, 378}, "OPTIONS"},
};

/// Option menus that draw the title of their current item: glass under the text.
inline constexpr Rect kSoundSetMenu{776, 416, 864, 439};
inline constexpr Rect kSplitNoteMenu{100, 301, 142, 320};
/// The program menu at the top left, drawn in light text over the drop-down picture.
inline constexpr Rect kProgramMenu{36, 29, 204, 45};

/// A section box: its outline and title. The title line is the box's top band, of kHeaderHeight;
/// a box without a title has no band.
struct Section {
    Rect box;
    const char* title;
    double titleX;   // where the title is placed, aligned by titleAlign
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

}  // namespace artwork::layout
