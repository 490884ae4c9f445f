/*
 * Paints with cairo on whatever context the caller passes, while the canvas owns that context with
 * its surface and the fonts own the FreeType objects behind the two faces. Text goes through
 * runText for measuring as well as drawing, so alignment and drawing agree on the width. Surfaces
 * are built from back to front out of roundedRect paths and gradients. Source colour, line width
 * and font are often left changed on the context, so a caller sets its own before it paints.
 * Canvases have to be gone before the fonts whose faces they used.
 */
#include "tools/artwork/Painter.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>

namespace artwork {

// --- canvas ---

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_))
{
    // Grey antialiasing keeps coloured subpixel fringes out of the pictures, and unhinted metrics
    // leave advances fractional, so widths added up letter by letter are not rounded. The context
    // copies the options, which is why they can be destroyed right after being set.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
}

Canvas::~Canvas()
{
    // The context holds its own reference to the surface, so the pixels are freed only once both
    // calls are done.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

bool Canvas::writePng(const std::string& path) const
{
    // Finishes any pending drawing before the pixels are read for the file.
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "qrv-artwork: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

// --- fonts ---

namespace {

// Opens the first face in the file and wraps it for cairo. The FreeType face is handed back
// through face because cairo does not take it over: Fonts has to close it itself. On failure face
// stays as it was, which is null for the members passed here, so the destructor skips it.
cairo_font_face_t* loadFace(FT_Library library, const std::string& path, void*& face)
{
    FT_Face ftFace = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &ftFace) != 0) {
        std::fprintf(stderr, "qrv-artwork: cannot read the font %s\n", path.c_str());
        return nullptr;
    }
    face = ftFace;
    return cairo_ft_font_face_create_for_ft_face(ftFace, 0);
}

}  // namespace

// Each step may fail on its own and leave its members null. With one font unreadable the other is
// still loaded, ok() is false, and the destructor frees just what exists.
Fonts::Fonts(const std::string& regularPath, const std::string& boldPath)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "qrv-artwork: FreeType does not start\n");
        return;
    }
    library_ = library;
    regular_ = loadFace(library, regularPath, regularFace_);
    bold_ = loadFace(library, boldPath, boldFace_);
}

Fonts::~Fonts()
{
    // cairo keeps the faces in its caches; release them before the FreeType faces they use.
    if (regular_)
        cairo_font_face_destroy(regular_);
    if (bold_)
        cairo_font_face_destroy(bold_);
    // This call requires that no cairo object is still in use, so a canvas must not outlive the
    // fonts.
    cairo_debug_reset_static_data();
    if (regularFace_)
        FT_Done_Face(static_cast<FT_Face>(regularFace_));
    if (boldFace_)
        FT_Done_Face(static_cast<FT_Face>(boldFace_));
    // The library goes last: closing it also frees the faces opened from it, and closing a face
    // afterwards would touch freed memory.
    if (library_)
        FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// --- shapes and text ---

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Only adds the outline to the path; the caller fills, strokes or clips it. The new sub-path stops
// cairo from joining the first arc to an earlier point. The arcs run clockwise from the top right
// corner, with -pi/2 pointing up as y grows downwards, and cairo links them with the straight
// sides. The radius should lie between 0 and half the shorter side.
void roundedRect(cairo_t* cr, Rect r, double radius)
{
    const double pi = 3.14159265358979;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

namespace {

void useStyle(cairo_t* cr, const TextStyle& style)
{
    cairo_set_font_face(cr, style.face);
    cairo_set_font_size(cr, style.size);
}

// Draws (or only measures, with draw false) letter by letter so that tracking can be added.
double runText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, bool draw)
{
    useStyle(cr, style);
    if (style.tracking == 0.0) {
        // Without tracking the whole string is handled at once. The advance is returned rather
        // than the ink width, so spaces at the ends count.
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        if (draw) {
            cairo_move_to(cr, x, y);
            cairo_show_text(cr, text.c_str());
            cairo_new_path(cr);  // showing text leaves a current point that the next shape would join
        }
        return extents.x_advance;
    }
    double advance = 0.0;
    for (std::size_t i = 0; i < text.size();) {
        // One letter: a UTF-8 lead byte with its continuation bytes.
        std::size_t end = i + 1;
        // Bytes of the form 10xxxxxx continue a letter. For C2 B7, B7 & C0 gives 80, so end moves
        // to i + 2 and both bytes are shown as one letter; split, they would be invalid UTF-8.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        const std::string letter = text.substr(i, end - i);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, letter.c_str(), &extents);
        if (draw) {
            cairo_move_to(cr, x + advance, y);
            cairo_show_text(cr, letter.c_str());
        }
        // Tracking goes between letters only: three letters of advance 6 with tracking 1 give 18 +
        // 2 = 20. A gap after the last one would push centred text to the left.
        advance += extents.x_advance + (end < text.size() ? style.tracking : 0.0);
        i = end;
    }
    // This also happens when only measuring, so measure tracked text before starting a path, not
    // in the middle of one.
    cairo_new_path(cr);
    return advance;
}

// Turns the anchor x into the left edge of the text. For a width of 40 and x = 100, centre gives
// 80 and the remaining case, right alignment, gives 60. Left alignment needs no measuring.
double startX(cairo_t* cr, const TextStyle& style, const std::string& text, double x, Align align)
{
    if (align == Align::left)
        return x;
    const double width = textWidth(cr, style, text);
    return align == Align::centre ? x - width / 2 : x - width;
}

}  // namespace

double textWidth(cairo_t* cr, const TextStyle& style, const std::string& text)
{
    return runText(cr, style, text, 0, 0, false);
}

void drawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, Align align)
{
    setColour(cr, style.colour);
    runText(cr, style, text, startX(cr, style, text, x, align), y, true);
}

void engraveText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, Align align)
{
    // Measured once, so that the three passes line up exactly and differ only in y.
    const double left = startX(cr, style, text, x, align);
    TextStyle edge = style;
    edge.colour = {0, 0, 0, 0.75};
    // runText paints with the context's current source and does not read the style's colour, so
    // the source is set before each pass.
    setColour(cr, edge.colour);
    runText(cr, edge, text, left, y - 1, true);
    setColour(cr, {1, 1, 1, 0.10});
    runText(cr, edge, text, left, y + 1, true);
    setColour(cr, style.colour);
    runText(cr, style, text, left, y, true);
}

// Uses the height of a flat-topped H whatever the text, so captions in one style sit alike. The
// bearing is negative, as it points up from the baseline: with a centre of 50 and a bearing of -8
// the result is 50 + 4 = 54. Rounding puts the baseline on a whole pixel.
double capsBaseline(cairo_t* cr, const TextStyle& style, Rect r)
{
    useStyle(cr, style);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "H", &extents);
    return std::round(r.centreY() - extents.y_bearing / 2);
}

// --- textures and surfaces ---

double Noise::next()
{
    // The state must never be zero, since the shifts would then yield zero forever; the
    // constructor turns a zero seed into 1. Changing a shift changes every texture.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Keeps the upper 24 bits and divides by 2^24, so the largest result is 16777215/16777216,
    // just below 1.
    return (state_ >> 8) / 16777216.0;
}

void brushedPanel(cairo_t* cr, Rect area, Colour top, Colour bottom, std::uint32_t seed)
{
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_pattern_t* base = cairo_pattern_create_linear(0, area.top, 0, area.bottom);
    cairo_pattern_add_color_stop_rgb(base, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(base, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);
    // Horizontal grain: long thin streaks, a little lighter or darker than the metal.
    Noise noise(seed);
    cairo_set_line_width(cr, 1.0);
    // The half pixel centres each one-pixel line on its row; on a whole y it would smear over two
    // rows.
    for (double y = area.top + 0.5; y < area.bottom; y += 1.0) {
        // Starts up to 200 pixels left of the area so that the streaks do not all begin at the
        // edge; the clip cuts off what sticks out.
        double x = area.left - noise.next() * 200;
        while (x < area.right) {
            // The order of the draws is part of the picture: one more or one fewer call shifts all
            // later streaks. Lengths run from 30 to just under 270 and alpha from 0.015 to just
            // under 0.045. The minimum length also guarantees that x advances and the loop ends.
            const double length = 30 + noise.next() * 240;
            const double shade = noise.next();
            const double alpha = 0.015 + 0.03 * noise.next();
            cairo_set_source_rgba(cr, shade > 0.5 ? 1 : 0, shade > 0.5 ? 1 : 0, shade > 0.5 ? 1 : 0, alpha);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + length, y);
            cairo_stroke(cr);
            x += length + noise.next() * 60;
        }
    }
    cairo_restore(cr);
}

void recessedWell(cairo_t* cr, Rect r, double radius, Colour top, Colour bottom)
{
    // The panel's lit rim below, then the well's floor, then the shadow its upper edge casts.
    roundedRect(cr, {r.left - 0.5, r.top - 0.5, r.right + 0.5, r.bottom + 1.5}, radius + 0.5);
    setColour(cr, {1, 1, 1, 0.09});
    cairo_fill(cr);
    roundedRect(cr, r, radius);
    cairo_pattern_t* floor = cairo_pattern_create_linear(0, r.top, 0, r.bottom);
    cairo_pattern_add_color_stop_rgba(floor, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(floor, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, floor);
    // The path is kept because the clip below uses it to hold the shadow inside the rounded
    // corners. That clip consumes it, so the outline is built again for the stroke.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(floor);
    cairo_save(cr);
    cairo_clip(cr);
    // The shadow fades out over six pixels. Below them the gradient continues its last,
    // transparent stop, so painting the whole clip leaves the rest of the floor unchanged.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, r.top, 0, r.top + 6);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.45);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    cairo_restore(cr);
    roundedRect(cr, r.inset(0.5), radius - 0.5);
    setColour(cr, {0, 0, 0, 0.55});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

void raisedPlaque(cairo_t* cr, Rect r, double radius, Colour top, Colour bottom)
{
    // The same shape one pixel lower; the face then covers all but a thin dark line under the
    // plaque.
    roundedRect(cr, {r.left, r.top + 1, r.right, r.bottom + 1}, radius);
    setColour(cr, {0, 0, 0, 0.45});
    cairo_fill(cr);
    roundedRect(cr, r, radius);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, r.top, 0, r.bottom);
    cairo_pattern_add_color_stop_rgba(face, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(face, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    // Bevel: light along the top, dark along the bottom.
    roundedRect(cr, r.inset(0.5), radius - 0.5);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(0, r.top, 0, r.bottom);
    cairo_pattern_add_color_stop_rgba(bevel, 0, 1, 1, 1, 0.28);
    cairo_pattern_add_color_stop_rgba(bevel, 0.5, 1, 1, 1, 0.04);
    cairo_pattern_add_color_stop_rgba(bevel, 1, 0, 0, 0, 0.5);
    cairo_set_source(cr, bevel);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_pattern_destroy(bevel);
}

void displayGlass(cairo_t* cr, Rect r)
{
    recessedWell(cr, r, 2.5, {0.70, 0.66, 0.50}, {0.84, 0.80, 0.62});
    // A faint reflection across the upper half of the glass.
    cairo_save(cr);
    roundedRect(cr, r.inset(1), 2);
    cairo_clip(cr);
    // The gradient spans the full height, so the stops are fractions of the glass: at 20 pixels
    // high the sheen peaks at 7 and is gone at 10.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, r.top, 0, r.bottom);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 0.95, 0.0);
    cairo_pattern_add_color_stop_rgba(sheen, 0.35, 1, 1, 0.95, 0.22);
    cairo_pattern_add_color_stop_rgba(sheen, 0.5, 1, 1, 0.95, 0.0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);
    cairo_restore(cr);
}

void dropArrow(cairo_t* cr, double x, double y, double size, Colour c)
{
    // Size is half the width: 3.2 gives a triangle 6.4 wide, reaching 1.6 above y and 1.92 below
    // it. A path left over from earlier would be filled as well.
    cairo_move_to(cr, x - size, y - size * 0.5);
    cairo_line_to(cr, x + size, y - size * 0.5);
    cairo_line_to(cr, x, y + size * 0.6);
    cairo_close_path(cr);
    setColour(cr, c);
    cairo_fill(cr);
}

void screw(cairo_t* cr, double x, double y, double radius, double slotAngle)
{
    softShadow(cr, x, y + 1, radius + 1, 0.5);
    cairo_arc(cr, x, y, radius, 0, 2 * 3.14159265358979);
    // The inner circle lies up and to the left of the centre, which puts the highlight there.
    cairo_pattern_t* head = cairo_pattern_create_radial(x - radius * 0.4, y - radius * 0.5, radius * 0.1, x, y, radius);
    cairo_pattern_add_color_stop_rgb(head, 0, 0.80, 0.78, 0.74);
    cairo_pattern_add_color_stop_rgb(head, 1, 0.32, 0.31, 0.29);
    cairo_set_source(cr, head);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(head);
    setColour(cr, {0, 0, 0, 0.6});
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // The angle is in radians and turns clockwise on screen. The slot reaches 0.8 of the radius
    // each way, so a radius of 5 gives a slot 8 long.
    const double dx = std::cos(slotAngle) * radius * 0.8, dy = std::sin(slotAngle) * radius * 0.8;
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, x - dx, y - dy);
    cairo_line_to(cr, x + dx, y + dy);
    setColour(cr, {0.08, 0.08, 0.07, 0.9});
    cairo_stroke(cr);
}

void softShadow(cairo_t* cr, double x, double y, double radius, double strength)
{
    // Full strength up to 0.6 of the radius, then fading to nothing at 1.25: for radius 10, from 6
    // to 12.5. The disc filled below ends at that same 1.25, so no edge shows.
    cairo_pattern_t* shadow = cairo_pattern_create_radial(x, y, radius * 0.6, x, y, radius * 1.25);
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, strength);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shadow);
    cairo_arc(cr, x, y, radius * 1.25, 0, 2 * 3.14159265358979);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);
}

}  // namespace artwork
