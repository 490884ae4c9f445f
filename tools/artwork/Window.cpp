// The window picture: panel, title, program drop-down, section boxes with every caption over its
// control, knob scales, lamp seats, display glass, drop-down buttons and the maker's logo.
#include <cmath>

#include "tools/artwork/Pictures.h"

namespace artwork {

namespace {

constexpr double kPi = 3.14159265358979;

TextStyle captionStyle(const Fonts& fonts) { return {fonts.bold(), 9.5, kPalette.caption, 0.6}; }
TextStyle titleStyle(const Fonts& fonts) { return {fonts.bold(), 12.5, kPalette.title, 1.8}; }

// --- sections ---

void drawSection(cairo_t* cr, const Fonts& fonts, const layout::Section& section)
{
    const Rect box = section.box;
    // The well comes first because its floor would cover the title band. A section without a title
    // ends here, as a plain box.
    recessedWell(cr, box, 7, kPalette.wellTop, kPalette.wellBottom);
    if (!section.title)
        return;
    // One pixel inside the box, so the band leaves the well's dark outline visible.
    const Rect band{box.left + 1, box.top + 1, box.right - 1, box.top + layout::kHeaderHeight};
    cairo_save(cr);
    roundedRect(cr, band, 6);
    // Squares off the band's lower corners: the rectangle starts 8 pixels down, past the top
    // corners' radius of 6, and joins the rounded shape in one clip. Both outlines run clockwise,
    // so under the default winding rule their overlap stays inside the clip.
    cairo_rectangle(cr, band.left, band.top + 8, band.width(), band.height() - 8);
    cairo_clip(cr);
    cairo_pattern_t* lift = cairo_pattern_create_linear(0, band.top, 0, band.bottom);
    cairo_pattern_add_color_stop_rgba(lift, 0, 1, 1, 1, 0.07);
    cairo_pattern_add_color_stop_rgba(lift, 1, 1, 1, 1, 0.025);
    cairo_set_source(cr, lift);
    cairo_paint(cr);
    cairo_pattern_destroy(lift);
    cairo_restore(cr);
    // The groove under the title line.
    cairo_set_line_width(cr, 1.0);
    setColour(cr, {0, 0, 0, 0.6});
    // Two one-pixel rows directly below the band, dark above light. For a box top of 60 the band
    // ends at 88 and the lines lie at 88.5 and 89.5, each centred on its row.
    cairo_move_to(cr, band.left + 4, band.bottom + 0.5);
    cairo_line_to(cr, band.right - 4, band.bottom + 0.5);
    cairo_stroke(cr);
    setColour(cr, {1, 1, 1, 0.07});
    cairo_move_to(cr, band.left + 4, band.bottom + 1.5);
    cairo_line_to(cr, band.right - 4, band.bottom + 1.5);
    cairo_stroke(cr);
    const TextStyle style = titleStyle(fonts);
    engraveText(cr, style, section.title, section.titleX, capsBaseline(cr, style, band), section.titleAlign);
}

// --- controls' surroundings ---

void drawKnobScale(cairo_t* cr, const Fonts& fonts, const layout::PanelView& knob)
{
    const Rect r = knob.rect;
    const double cx = r.centreX(), cy = r.centreY();
    // The seat the knob stands in.
    cairo_arc(cr, cx, cy + 0.5, 17.2, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.35});
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    constexpr int kTicks = 11;
    for (int i = 0; i < kTicks; ++i) {
        // Spreads 11 ticks evenly over the sweep: -135 degrees for i = 0, then steps of 27, 0 at i
        // = 5 and 135 at i = 10. Those three are the major ticks. The sweep constant is shared
        // with the layout, so the scale follows if it changes.
        const double degrees = -layout::kKnobSweepDegrees / 2 + layout::kKnobSweepDegrees * i / (kTicks - 1);
        const double a = degrees * kPi / 180;
        const bool major = i == 0 || i == kTicks / 2 || i == kTicks - 1;
        const double inner = major ? 18.3 : 19.0, outer = 21.3;
        cairo_set_line_width(cr, major ? 1.5 : 1.0);
        setColour(cr, {kPalette.caption.r, kPalette.caption.g, kPalette.caption.b, major ? 0.85 : 0.55});
        // Angles count clockwise from straight up, hence sine for x and minus cosine for y. At
        // -135 degrees both values are about -0.71, which places the first tick at the lower left.
        cairo_move_to(cr, cx + std::sin(a) * inner, cy - std::cos(a) * inner);
        cairo_line_to(cr, cx + std::sin(a) * outer, cy - std::cos(a) * outer);
        cairo_stroke(cr);
    }
    // Back to cairo's default, because the same context goes on to stroke outlines and lines meant
    // to have flat ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    engraveText(cr, captionStyle(fonts), knob.caption, cx, r.top - 4, Align::centre);
}

void drawLampSeat(cairo_t* cr, const Fonts& fonts, const layout::PanelView& lamp)
{
    const Rect r = lamp.rect;
    cairo_arc(cr, r.centreX(), r.centreY() + 0.5, 11.5, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.4});
    cairo_fill(cr);
    // With y growing downwards, angles between 0 and pi lie below the centre, so this light rim
    // follows the lower edge of the seat only.
    cairo_arc(cr, r.centreX(), r.centreY() + 0.5, 12.0, 0.15 * kPi, 0.85 * kPi);
    setColour(cr, {1, 1, 1, 0.10});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // A lamp without a caption gets just its seat.
    if (lamp.caption) {
        const TextStyle style = captionStyle(fonts);
        engraveText(cr, style, lamp.caption, r.right + 6, capsBaseline(cr, style, r), Align::left);
    }
}

void drawModeBezel(cairo_t* cr, Rect button)
{
    // The negative inset grows the rectangle by 3 pixels on each side, so a dark rim stays visible
    // around a button drawn at the view's own size.
    recessedWell(cr, button.inset(-3), 5, {0.03, 0.03, 0.03}, {0.07, 0.07, 0.065});
}

void drawMenuButton(cairo_t* cr, const Fonts& fonts, const layout::PanelView& menu)
{
    const Rect r = menu.rect;
    raisedPlaque(cr, r.inset(0.5), 4, kPalette.plaqueTop, kPalette.plaqueBottom);
    const TextStyle style{fonts.bold(), 9.5, kPalette.caption, 0.8};
    // The caption is centred in the space left of the arrow, not in the whole button. For a button
    // from 0 to 86 the arrow sits at 76 and the caption's centre at 38 instead of 43.
    const double arrowX = r.right - 10;
    // A dark copy, one pixel right and down, goes under the caption so that it looks raised; it
    // has to be drawn before the caption itself.
    drawText(cr, {style.face, style.size, {0, 0, 0, 0.6}, style.tracking}, menu.caption, (r.left + arrowX) / 2 + 1,
             capsBaseline(cr, style, r) + 1, Align::centre);
    drawText(cr, style, menu.caption, (r.left + arrowX) / 2, capsBaseline(cr, style, r), Align::centre);
    dropArrow(cr, arrowX, r.centreY(), 3.2, kPalette.title);
}

void drawCaptionAbove(cairo_t* cr, const Fonts& fonts, const char* caption, Rect under)
{
    engraveText(cr, captionStyle(fonts), caption, under.centreX(), under.top - 5, Align::centre);
}

// --- top band ---

void drawTitle(cairo_t* cr, const Fonts& fonts)
{
    // Dividing by 2.0 keeps the half pixel of an odd width: 927 gives 463.5.
    const double centre = layout::kWindowWidth / 2.0;
    const TextStyle title{fonts.bold(), 24, kPalette.title, 1.0};
    engraveText(cr, title, "Ombrelin-QRV", centre, 39, Align::centre);
    const TextStyle line{fonts.regular(), 8.5, kPalette.note, 2.6};
    engraveText(cr, line, "SYMPATHETIC STRING INSTRUMENT", centre, 52, Align::centre);
}

void drawProgramDropDown(cairo_t* cr, const Fonts& fonts, Rect menu)
{
    // Grown by 2 pixels on each side, so the well frames the menu's text area rather than ending
    // flush with it.
    recessedWell(cr, menu.inset(-2), 4, {0.02, 0.02, 0.02}, {0.08, 0.08, 0.075});
    dropArrow(cr, menu.right - 7, menu.centreY(), 3.0, kPalette.title);
    const TextStyle label{fonts.bold(), 8.5, kPalette.note, 1.6};
    engraveText(cr, label, "PROGRAM", menu.left + 1, menu.top - 7, Align::left);
}

// The views of one kind (and menu look), in the layout's order.
template <typename Draw>
void forEachView(layout::ViewKind kind, layout::MenuLook look, Draw&& draw)
{
    // Both kind and look have to match. Menus are therefore asked for once per look, and the other
    // kinds with MenuLook::none; a view with an unexpected pair is silently left out.
    for (const layout::PanelView& view : layout::kViews)
        if (view.kind == kind && view.look == look)
            draw(view);
}

}  // namespace

void drawWindow(Canvas& canvas, const Fonts& fonts)
{
    using layout::MenuLook;
    using layout::ViewKind;
    cairo_t* cr = canvas.cr();
    // The ground goes first, as everything else lies on it. The seed is a constant so that the
    // grain comes out the same on every run.
    drawPanelGround(canvas, 0x51a7e3u);
    drawTitle(cr, fonts);
    forEachView(ViewKind::menu, MenuLook::program, [&](const layout::PanelView& v) { drawProgramDropDown(cr, fonts, v.rect); });
    // The sections precede the controls' surroundings because their floors would paint over
    // scales, seats and glass.
    for (const layout::Section& section : layout::kSections)
        drawSection(cr, fonts, section);

    forEachView(ViewKind::knob, MenuLook::none, [&](const layout::PanelView& v) { drawKnobScale(cr, fonts, v); });
    forEachView(ViewKind::toggle, MenuLook::none, [&](const layout::PanelView& v) { drawLampSeat(cr, fonts, v); });
    // The result of findView is used as an index without a check, so the layout must contain both
    // mode buttons under these numbers.
    const Rect mono = layout::kViews[layout::findView(ViewKind::modeButton, 3)].rect;
    const Rect drone = layout::kViews[layout::findView(ViewKind::modeButton, 16)].rect;
    drawModeBezel(cr, mono);
    const TextStyle legend{fonts.bold(), 7.5, kPalette.note, 1.0};
    // The escapes are the UTF-8 bytes of a middle dot. The space after B7 also ends the escape:
    // written directly before ALTERNE, the A would be read as another hex digit.
    engraveText(cr, legend, "LEGATO \xC2\xB7 ALTERNE \xC2\xB7 RETRIGGER", mono.centreX(), mono.bottom + 20,
                Align::centre);
    drawModeBezel(cr, drone);
    const TextStyle note{fonts.regular(), 10, kPalette.note, 0.2};
    engraveText(cr, note, "FREE is for samples", drone.right + 10, 245, Align::left);
    engraveText(cr, note, "with a loop", drone.right + 10, 258, Align::left);

    forEachView(ViewKind::display, MenuLook::none, [&](const layout::PanelView& v) {
        displayGlass(cr, v.rect);
        // Captions are optional for displays. Glass menus, knobs and menu buttons pass theirs on
        // without this test, so the layout must give each of those one.
        if (v.caption)
            drawCaptionAbove(cr, fonts, v.caption, v.rect);
    });
    forEachView(ViewKind::menu, MenuLook::glass, [&](const layout::PanelView& v) {
        displayGlass(cr, v.rect);
        drawCaptionAbove(cr, fonts, v.caption, v.rect);
        // The arrow stands 8 pixels outside the glass, which leaves the full width to the menu's
        // text.
        dropArrow(cr, v.rect.right + 8, v.rect.centreY(), 3.0, kPalette.title);
    });
    forEachView(ViewKind::menu, MenuLook::button, [&](const layout::PanelView& v) { drawMenuButton(cr, fonts, v); });

    drawMakerLogo(cr, fonts, layout::kWindowWidth / 2.0, 503);
}

}  // namespace artwork
