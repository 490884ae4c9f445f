// The panel ground shared by the window and the about page, and the maker's logo.
#include <cmath>

#include "tools/artwork/Pictures.h"

namespace artwork {

namespace {
constexpr double kPi = 3.14159265358979;
}

// The seed goes only to the brushed surface; frame, bevel and screws come out alike for every
// seed. All positions follow from the canvas size.
void drawPanelGround(Canvas& canvas, std::uint32_t seed)
{
    cairo_t* cr = canvas.cr();
    const double w = canvas.width(), h = canvas.height();
    brushedPanel(cr, {0, 0, w, h}, kPalette.panelTop, kPalette.panelBottom, seed);
    // The frame: a dark outer edge, a bevel lit from above, and a fine line where the panel begins.
    cairo_set_line_width(cr, 1.0);
    // Coordinates ending in .5 put a line one unit wide squarely on one row or column of pixels
    // instead of blurring it over two.
    setColour(cr, {0, 0, 0, 0.9});
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    // The three rings lie at 1.5, 2.5 and 3.5 from the edge and fade inwards: the light goes 0.12,
    // 0.08, 0.04 and the dark 0.28, 0.21, 0.14.
    for (int i = 1; i <= 3; ++i) {
        const double o = i + 0.5;
        const double light = 0.16 - 0.04 * i;
        setColour(cr, {1, 1, 1, light});
        // The light line runs along the left and top, the dark one along the right and bottom, so
        // the frame looks raised.
        cairo_move_to(cr, o, h - o);
        cairo_line_to(cr, o, o);
        cairo_line_to(cr, w - o, o);
        cairo_stroke(cr);
        setColour(cr, {0, 0, 0, 0.35 - 0.07 * i});
        cairo_move_to(cr, w - o, o);
        cairo_line_to(cr, w - o, h - o);
        cairo_line_to(cr, o, h - o);
        cairo_stroke(cr);
    }
    setColour(cr, {0, 0, 0, 0.5});
    // The next free ring after the bevel's last at 3.5, so the lines do not overlap.
    cairo_rectangle(cr, 4.5, 4.5, w - 9, h - 9);
    cairo_stroke(cr);
    const double inset = 11.5;
    screw(cr, inset, inset, 4.5, 0.6);
    screw(cr, w - inset, inset, 4.5, 2.1);
    screw(cr, inset, h - inset, 4.5, 1.2);
    screw(cr, w - inset, h - inset, 4.5, 0.2);
}

void drawMakerLogo(cairo_t* cr, const Fonts& fonts, double x, double baseline)
{
    const TextStyle word{fonts.bold(), 15, kPalette.title, 4.0};
    // The word is measured first so that mark, gap and word can be centred on x as one group. A
    // width of 131 makes 160 in all, so the group starts at x - 80.
    const double wordWidth = textWidth(cr, word, "OMBRELIN");
    const double mark = 20, gap = 9;
    const double left = x - (mark + gap + wordWidth) / 2;
    // The mark: an open canopy over its shaft, in a ring.
    const double mx = left + mark / 2, my = baseline - 5.5;
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The first pass draws the mark dark and one unit higher, the second draws it in the title
    // colour over that. The dark rim left above makes it look cut in.
    for (int pass = 0; pass < 2; ++pass) {
        const double dy = pass == 0 ? -1 : 0;
        setColour(cr, pass == 0 ? Colour{0, 0, 0, 0.7} : kPalette.title);
        cairo_set_line_width(cr, 1.3);
        cairo_arc(cr, mx, my + dy, mark / 2 + 1.5, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_new_path(cr);
        // With y growing downwards, the angles from pi to 2 pi trace the upper half circle, from
        // left to right.
        cairo_arc(cr, mx, my + 1 + dy, 7, kPi, 2 * kPi);
        // The lower edge goes back from right to left in three arcs of radius 7/3, centred at
        // 4.67, 0 and -4.67 from the middle. Each begins where the last ended, so the outline
        // closes without stray lines.
        for (int s = 2; s >= 0; --s) {
            const double sx = mx - 7 + (2 * s + 1) * 7.0 / 3;
            cairo_arc_negative(cr, sx, my + 1 + dy, 7.0 / 3, 0, kPi);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.4);
        cairo_move_to(cr, mx, my + 1 + dy);
        cairo_line_to(cr, mx, my + 7 + dy);
        // The arc's centre lies one radius left of the shaft, so it starts exactly at the shaft's
        // foot and the stroke is continuous.
        cairo_arc_negative(cr, mx - 1.6, my + 7 + dy, 1.6, 0, kPi);
        cairo_stroke(cr);
    }
    // Takes back the round caps and joins before the lettering and the rules are drawn.
    cairo_restore(cr);
    engraveText(cr, word, "OMBRELIN", left + mark + gap, baseline, Align::left);
    // Fine rules either side, as on a maker's plate.
    cairo_set_line_width(cr, 1.0);
    const double ruleY = baseline - 5.5;
    // The same code serves both sides: near is 14 away from the group, and the sign of side sends
    // far 150 outwards. The gradient runs from near to far, so each rule fades away from the logo.
    for (int side = -1; side <= 1; side += 2) {
        const double near = side < 0 ? left - 14 : left + mark + gap + wordWidth + 14;
        const double far = near + side * 150;
        cairo_pattern_t* rule = cairo_pattern_create_linear(near, 0, far, 0);
        cairo_pattern_add_color_stop_rgba(rule, 0, kPalette.title.r, kPalette.title.g, kPalette.title.b, 0.55);
        cairo_pattern_add_color_stop_rgba(rule, 1, kPalette.title.r, kPalette.title.g, kPalette.title.b, 0.0);
        cairo_set_source(cr, rule);
        cairo_move_to(cr, near, ruleY + 0.5);
        cairo_line_to(cr, far, ruleY + 0.5);
        cairo_stroke(cr);
        cairo_pattern_destroy(rule);
    }
}

}  // namespace artwork
