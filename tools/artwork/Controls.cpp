// The control pictures: the knob film strip, the lamp switch and the two mode buttons.
#include <cmath>

#include "tools/artwork/Pictures.h"

namespace artwork {

namespace {

constexpr double kPi = 3.14159265358979;
const Colour kPointer{0.98, 0.93, 0.82};

// --- knob ---

void drawKnob(cairo_t* cr, double cx, double cy, double degrees)
{
    // Angles count clockwise from straight up. As y grows downwards, the direction is (sin, -cos):
    // 0 degrees gives (0, -1), 90 degrees gives (1, 0).
    const double a = degrees * kPi / 180;
    const double dx = std::sin(a), dy = -std::cos(a);
    softShadow(cr, cx, cy + 1.8, 16, 0.6);

    // Skirt: dark, with knurls that turn with the knob.
    cairo_arc(cr, cx, cy, 16, 0, 2 * kPi);
    // Both ends have the same x, so the shade changes only from top to bottom and stays put while
    // the knob turns.
    cairo_pattern_t* skirt = cairo_pattern_create_linear(0, cy - 16, 0, cy + 16);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.24, 0.23, 0.22);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.05, 0.05, 0.05);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    // cairo_set_source took its own reference, so this gives up only ours. Each pattern created
    // here needs such a call or it leaks.
    cairo_pattern_destroy(skirt);
    cairo_set_line_width(cr, 0.9);
    constexpr int kKnurls = 40;
    // Starting at the knob's angle makes the 40 knurls, 9 degrees apart, turn with the pointer.
    for (int k = 0; k < kKnurls; ++k) {
        const double t = a + 2 * kPi * k / kKnurls;
        const double lit = 0.5 - 0.5 * std::cos(t);  // brighter where the knurl faces the light above
        // The value of lit is 0 at the top and 1 at the bottom, so it is 1 - lit that brightens:
        // the opacity falls from 0.18 at the top to 0.05 at the bottom.
        setColour(cr, {1, 1, 1, 0.05 + 0.13 * (1 - lit)});
        cairo_move_to(cr, cx + std::sin(t) * 13.2, cy - std::cos(t) * 13.2);
        cairo_line_to(cr, cx + std::sin(t) * 15.6, cy - std::cos(t) * 15.6);
        cairo_stroke(cr);
    }
    // A stroke 1 wide at radius 15.5 covers 15 to 16 and so stays within the skirt. The gradient
    // is clear in the middle, which leaves the sides unchanged.
    cairo_arc(cr, cx, cy, 15.5, 0, 2 * kPi);
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, cy - 16, 0, cy + 16);
    cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(rim, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.6);
    cairo_set_source(cr, rim);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);

    // Cap: machined metal, lit from the upper left.
    cairo_arc(cr, cx, cy, 12.4, 0, 2 * kPi);
    cairo_pattern_t* cap = cairo_pattern_create_linear(cx - 9, cy - 12, cx + 9, cy + 12);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.46, 0.45, 0.43);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.14, 0.14, 0.13);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // The generator starts from the same seed for each knob, so the rings are identical in every
    // frame. Otherwise the metal would flicker as the knob turns.
    Noise rings(0x4b1du);
    cairo_set_line_width(cr, 0.5);
    // The rings run from radius 1.5 to 11.25 and stay inside the cap's 12.4.
    for (double r = 1.5; r < 12; r += 0.75) {
        setColour(cr, {1, 1, 1, 0.02 + 0.05 * rings.next()});
        cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
        cairo_stroke(cr);
    }
    // The highlight does not depend on the angle, because the light stands still while the knob
    // turns. It fades to clear, so it leaves no edge.
    cairo_pattern_t* sheen = cairo_pattern_create_radial(cx - 4, cy - 6, 0.5, cx - 2, cy - 3, 11);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.30);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, sheen);
    cairo_arc(cr, cx, cy, 12.4, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    cairo_arc(cr, cx, cy, 12.4, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.55});
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);

    // Pointer: a light line from the cap's middle over the skirt, with its shadow.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The shadow's offset is the same for each angle, so it always falls to the lower right. It is
    // drawn first and a little wider than the pointer, which leaves a dark edge showing.
    cairo_set_line_width(cr, 2.6);
    setColour(cr, {0, 0, 0, 0.55});
    cairo_move_to(cr, cx + dx * 4.5 + 0.4, cy + dy * 4.5 + 0.8);
    cairo_line_to(cr, cx + dx * 14.6 + 0.4, cy + dy * 14.6 + 0.8);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.2);
    setColour(cr, kPointer);
    cairo_move_to(cr, cx + dx * 4.5, cy + dy * 4.5);
    // The round cap adds half the line width: 14.6 + 1.1 = 15.7, just inside the skirt's radius of
    // 16.
    cairo_line_to(cr, cx + dx * 14.6, cy + dy * 14.6);
    cairo_stroke(cr);
    // The cap style is part of the context's state, so it is set back for later strokes.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// --- lamp ---

void drawLamp(cairo_t* cr, double cx, double cy, bool lit)
{
    softShadow(cr, cx, cy + 1.2, 9.5, 0.55);
    cairo_arc(cr, cx, cy, 10, 0, 2 * kPi);
    cairo_pattern_t* bezel = cairo_pattern_create_linear(0, cy - 10, 0, cy + 10);
    cairo_pattern_add_color_stop_rgb(bezel, 0, 0.86, 0.84, 0.80);
    cairo_pattern_add_color_stop_rgb(bezel, 0.5, 0.45, 0.44, 0.42);
    cairo_pattern_add_color_stop_rgb(bezel, 1, 0.20, 0.20, 0.19);
    cairo_set_source(cr, bezel);
    // Preserving the path lets the stroke below outline the same circle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(bezel);
    setColour(cr, {0, 0, 0, 0.7});
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // This dark disc is slightly larger than the glass, which leaves a ring from 6.7 to 7.6
    // between glass and bezel.
    cairo_arc(cr, cx, cy, 7.6, 0, 2 * kPi);
    setColour(cr, {0.04, 0.03, 0.03});
    cairo_fill(cr);

    cairo_arc(cr, cx, cy, 6.7, 0, 2 * kPi);
    cairo_pattern_t* glass = cairo_pattern_create_radial(cx, cy, 0.5, cx, cy, 6.7);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(glass, 0, 1.0, 0.96, 0.78);
        cairo_pattern_add_color_stop_rgb(glass, 0.45, kPalette.lamp.r, kPalette.lamp.g, kPalette.lamp.b);
        cairo_pattern_add_color_stop_rgb(glass, 1, 0.70, 0.28, 0.04);
    } else {
        cairo_pattern_add_color_stop_rgb(glass, 0, 0.30, 0.15, 0.07);
        cairo_pattern_add_color_stop_rgb(glass, 1, 0.10, 0.05, 0.03);
    }
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    // The reflection on the dome.
    cairo_save(cr);
    // The squashed circle is an ellipse 2.8 by 1.68 in half axes. cairo_restore brings back the
    // matrix but keeps the path, so the fill below still finds it.
    cairo_translate(cr, cx - 2.0, cy - 3.0);
    cairo_scale(cr, 1.0, 0.6);
    cairo_arc(cr, 0, 0, 2.8, 0, 2 * kPi);
    cairo_restore(cr);
    setColour(cr, {1, 1, 1, lit ? 0.55 : 0.28});
    cairo_fill(cr);
}

// --- mode button ---

void drawModeFrame(cairo_t* cr, const Fonts& fonts, double top, const std::string& caption, int index, int count)
{
    const double w = layout::kModeButtonWidth, h = layout::kModeButtonHeight;
    // The opaque rectangle fills the whole cell first, so nothing stays transparent around the
    // plaque's rounded corners.
    cairo_rectangle(cr, 0, top, w, h);
    setColour(cr, {0.05, 0.05, 0.045});
    cairo_fill(cr);
    raisedPlaque(cr, {1, top + 1, w - 1, top + h - 2}, 4, {0.30, 0.285, 0.27}, {0.14, 0.135, 0.13});
    // The backlit caption window.
    const Rect window{6, top + 5, w - 6, top + 25};
    recessedWell(cr, window, 3, {0.02, 0.02, 0.02}, {0.07, 0.06, 0.05});
    const TextStyle text{fonts.bold(), 11, kPalette.lamp, 0.9};
    const double baseline = capsBaseline(cr, text, window);
    // Four faint copies shifted by 0.8 form a glow, and the sharp caption goes on top. Only the
    // first offset names std::pair; that fixes the element type for the rest.
    for (const auto& [ox, oy] : {std::pair{-0.8, 0.0}, {0.8, 0.0}, {0.0, -0.8}, {0.0, 0.8}})
        drawText(cr, {text.face, text.size, {1.0, 0.55, 0.1, 0.18}, text.tracking}, caption, w / 2 + ox,
                 baseline + oy, Align::centre);
    drawText(cr, text, caption, w / 2, baseline, Align::centre);
    // Which of the states this is: one lit dot of three.
    for (int i = 0; i < count; ++i) {
        // Centres the row for any count: three dots lie at -9, 0 and 9 from the middle, two at
        // -4.5 and 4.5.
        const double x = w / 2 + (i - (count - 1) / 2.0) * 9;
        cairo_arc(cr, x, top + 29, 1.6, 0, 2 * kPi);
        setColour(cr, i == index ? kPalette.lamp : Colour{0.02, 0.02, 0.02});
        cairo_fill(cr);
    }
}

}  // namespace

// Dividing by one less than the number of frames makes both ends of the sweep exact: a sweep of
// 270 would run from -135 to 135. It needs at least two frames.
double knobAngleDegrees(int frame)
{
    return -layout::kKnobSweepDegrees / 2 + layout::kKnobSweepDegrees * frame / (layout::kKnobFrames - 1);
}

void drawKnobStrip(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    // The frames are stacked from the top, each clipped to its square so that a shadow cannot run
    // into its neighbour. A clip can only shrink, so save and restore are needed to move on to the
    // next square.
    for (int frame = 0; frame < layout::kKnobFrames; ++frame) {
        const double half = layout::kKnobSize / 2.0, top = frame * layout::kKnobSize;
        cairo_save(cr);
        cairo_rectangle(cr, 0, top, layout::kKnobSize, layout::kKnobSize);
        cairo_clip(cr);
        // The knob is drawn with fixed radii and does not scale with kKnobSize; a different size
        // only changes the margin around it.
        drawKnob(cr, half, top + half, knobAngleDegrees(frame));
        cairo_restore(cr);
    }
}

void drawSwitch(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double half = layout::kSwitchSize / 2.0;
    // Frame 0 is the dark lamp and frame 1 the lit one, from the top.
    for (int frame = 0; frame < 2; ++frame) {
        const double top = frame * layout::kSwitchSize;
        cairo_save(cr);
        cairo_rectangle(cr, 0, top, layout::kSwitchSize, layout::kSwitchSize);
        cairo_clip(cr);
        drawLamp(cr, half, top + half, frame == 1);
        cairo_restore(cr);
    }
}

void drawModeButton(Canvas& canvas, const Fonts& fonts, const std::vector<std::string>& captions)
{
    // The order of the captions is the order of the pictures and decides which dot is lit. An
    // empty list draws nothing.
    const int count = static_cast<int>(captions.size());
    for (int i = 0; i < count; ++i)
        drawModeFrame(canvas.cr(), fonts, i * layout::kModeButtonHeight, captions[i], i, count);
}

}  // namespace artwork
