// The six pictures of the editor, each drawn onto a canvas of its own size.
//
// Window and about page: 927 x 524. Knob film strip: 93 frames of 44 x 44 stacked from top to bottom,
// frame 0 turned fully left and the last fully right over 270 degrees. Switch: 22 x 44, dark lamp over
// lit lamp. Mode buttons: 99 x 105, three captioned frames of 99 x 35 from top to bottom.
#pragma once

#include <string>
#include <vector>

#include "tools/artwork/Painter.h"

namespace artwork {

/// The colours and type shared by all pictures, so that they read as one instrument.
struct Palette {
    Colour caption{0.87, 0.83, 0.73};
    Colour title{0.93, 0.74, 0.42};
    Colour note{0.70, 0.67, 0.60};
    Colour wellTop{0.095, 0.09, 0.085};
    Colour wellBottom{0.145, 0.138, 0.128};
    Colour panelTop{0.225, 0.213, 0.198};
    Colour panelBottom{0.135, 0.128, 0.120};
    Colour plaqueTop{0.34, 0.32, 0.30};
    Colour plaqueBottom{0.20, 0.19, 0.18};
    Colour lamp{1.0, 0.62, 0.18};
};

inline const Palette kPalette;

/// The knob's pointer angle in degrees for a frame, clockwise from straight up.
double knobAngleDegrees(int frame);

void drawWindow(Canvas& canvas, const Fonts& fonts);
void drawAboutPage(Canvas& canvas, const Fonts& fonts);
void drawKnobStrip(Canvas& canvas);
void drawSwitch(Canvas& canvas);
/// A mode button of three frames with these captions, top to bottom.
void drawModeButton(Canvas& canvas, const Fonts& fonts, const std::vector<std::string>& captions);

/// Shared by the window and the about page: the panel ground with its frame and screws, and the
/// maker's logo centred on (x, baseline).
void drawPanelGround(Canvas& canvas, std::uint32_t seed);
void drawMakerLogo(cairo_t* cr, const Fonts& fonts, double x, double baseline);

}  // namespace artwork
