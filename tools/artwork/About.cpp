// The about page: the same panel as the window with the product's title, what it is, the credits,
// a captioned box at the lower right where the editor prints the version, and the maker's logo.
#include "tools/artwork/Pictures.h"

namespace artwork {

namespace {

// Where the editor draws the version text, in white.
constexpr Rect kVersionText{669, 384, 780, 400};

// Here top is the baseline of the first line, not the upper edge of the block: four lines from 214
// with a leading of 22 stand at 214, 236, 258 and 280. The caller's count must match the array.
void drawLines(cairo_t* cr, const TextStyle& style, const char* const* lines, int count, double x, double top,
               double leading, Align align)
{
    for (int i = 0; i < count; ++i)
        engraveText(cr, style, lines[i], x, top + i * leading, align);
}

}  // namespace

// Later drawing covers earlier, so the panel comes first, then the sunken plate, then the text on
// it.
void drawAboutPage(Canvas& canvas, const Fonts& fonts)
{
    cairo_t* cr = canvas.cr();
    drawPanelGround(canvas, 0x2c91f0u);
    const double centre = layout::kWindowWidth / 2.0;

    const Rect plate{60, 40, 867, 460};
    recessedWell(cr, plate, 10, kPalette.wellTop, kPalette.wellBottom);

    engraveText(cr, {fonts.bold(), 46, kPalette.title, 1.5}, "Ombrelin-QRV", centre, 124, Align::centre);
    engraveText(cr, {fonts.regular(), 11, kPalette.note, 4.0}, "SYMPATHETIC STRING INSTRUMENT", centre, 152,
                Align::centre);

    // A line one unit wide centred on 176.5 fills exactly one pixel row. The dark row with a faint
    // light one right below it reads as a groove lit from above.
    cairo_set_line_width(cr, 1.0);
    setColour(cr, {0, 0, 0, 0.6});
    cairo_move_to(cr, centre - 220, 176.5);
    cairo_line_to(cr, centre + 220, 176.5);
    cairo_stroke(cr);
    setColour(cr, {1, 1, 1, 0.07});
    cairo_move_to(cr, centre - 220, 177.5);
    cairo_line_to(cr, centre + 220, 177.5);
    cairo_stroke(cr);

    // The dashes are written as UTF-8 bytes, so they do not depend on the encoding of the source.
    // A hex escape runs on as long as hex digits follow; the space or the closing quote ends it.
    const char* const about[] = {
        "Recorded plucked and struck strings \xE2\x80\x94 sitar, oud, lute, mbira and more \xE2\x80\x94",
        "played as one monophonic string, with a drone string and twelve sympathetic strings",
        "that ring with every note, a flanger and a reverb.",
        "Every note can be retuned by the scale files of the data folder.",
    };
    drawLines(cr, {fonts.regular(), 14, kPalette.caption}, about, 4, centre, 214, 22, Align::centre);

    const char* const usage[] = {
        "Right-click a knob, switch or mode button to learn a MIDI controller for it.",
        "The OPTIONS menu saves the default bank, loads the factory bank and sets the data folder.",
    };
    drawLines(cr, {fonts.regular(), 12, kPalette.note}, usage, 2, centre, 318, 19, Align::centre);

    const char* const credits[] = {
        "Captions set in Liberation Sans,",
        "under the SIL Open Font License 1.1.",
    };
    drawLines(cr, {fonts.regular(), 11, kPalette.note}, credits, 2, 96, 388, 16, Align::left);

    // The version box.
    const Rect box = kVersionText.inset(-5);
    // The negative inset grows the text area by 5 on each side, to 664..785 by 379..405, so the
    // version text has a margin. The caption's baseline follows the box at 379 - 6 = 373.
    recessedWell(cr, box, 4, {0.02, 0.02, 0.02}, {0.07, 0.07, 0.065});
    engraveText(cr, {fonts.bold(), 9.5, kPalette.caption, 1.2}, "VERSION", box.centreX(), box.top - 6, Align::centre);

    engraveText(cr, {fonts.bold(), 9.5, kPalette.title, 1.6}, "CLICK ANYWHERE TO RETURN", centre, 440, Align::centre);
    // Baseline 503 lies below the plate's lower edge at 460, so the logo stands on the bare panel.
    drawMakerLogo(cr, fonts, centre, 503);
}

}  // namespace artwork
