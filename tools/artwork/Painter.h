// Drawing helpers of the artwork program: canvases, fonts loaded from their files, and the panel's
// recurring surfaces (brushed metal, recessed wells, raised plaques, display glass, engraved text).
//
// Single-threaded; everything is drawn with cairo into ARGB32 image surfaces, in pixels. The output
// depends only on the font files given and on the cairo and FreeType versions, never on fontconfig.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "editor/PanelLayout.h"

namespace artwork {

struct Colour {
    double r, g, b, a = 1.0;
};

/// (left, top, right, bottom) in pixels, as the window's layout gives its rectangles.
using Rect = panel::Rect;
/// The editor's layout, which the pictures are drawn around.
namespace layout = ::panel;

/// One picture being drawn: an ARGB32 surface and its context, written out as PNG.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    cairo_t* cr() const { return cr_; }
    int width() const { return width_; }
    int height() const { return height_; }
    /// Writes the picture; false (with a message) when the file cannot be written.
    bool writePng(const std::string& path) const;

private:
    int width_, height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

/// Liberation Sans regular and bold, read from their font files through FreeType.
class Fonts {
public:
    /// Loads both faces; ok() tells whether they were read.
    Fonts(const std::string& regularPath, const std::string& boldPath);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;
    bool ok() const { return regular_ && bold_; }
    cairo_font_face_t* regular() const { return regular_; }
    cairo_font_face_t* bold() const { return bold_; }

private:
    void* library_ = nullptr;
    void* regularFace_ = nullptr;
    void* boldFace_ = nullptr;
    cairo_font_face_t* regular_ = nullptr;
    cairo_font_face_t* bold_ = nullptr;
};

using Align = panel::Align;

struct TextStyle {
    cairo_font_face_t* face;
    double size;
    Colour colour;
    double tracking = 0.0;  // extra pixels after every letter
};

void setColour(cairo_t* cr, Colour c);
void roundedRect(cairo_t* cr, Rect r, double radius);

/// Width of a text in a style, tracking included (none after the last letter).
double textWidth(cairo_t* cr, const TextStyle& style, const std::string& text);
/// Draws a text with its baseline at y, aligned on x.
void drawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, Align align);
/// Text cut into the panel: a dark edge above, a faint light edge below, then the paint.
void engraveText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, Align align);
/// Baseline that centres capital letters of a style vertically in a rectangle.
double capsBaseline(cairo_t* cr, const TextStyle& style, Rect r);

/// Deterministic pseudo-random numbers for textures (xorshift32).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    double next();  // in [0, 1)

private:
    std::uint32_t state_;
};

/// Dark brushed metal over the whole canvas, lit from above.
void brushedPanel(cairo_t* cr, Rect area, Colour top, Colour bottom, std::uint32_t seed);
/// A recessed well with rounded corners: shadowed top edge, lit bottom edge.
void recessedWell(cairo_t* cr, Rect r, double radius, Colour top, Colour bottom);
/// A raised plaque with rounded corners and a bevel.
void raisedPlaque(cairo_t* cr, Rect r, double radius, Colour top, Colour bottom);
/// Backlit display glass (light), sunk into the panel.
void displayGlass(cairo_t* cr, Rect r);
/// A small filled triangle pointing down, centred on (x, y).
void dropArrow(cairo_t* cr, double x, double y, double size, Colour c);
/// A slotted screw head.
void screw(cairo_t* cr, double x, double y, double radius, double slotAngle);
/// A soft round shadow, as cast by a round part lit from above.
void softShadow(cairo_t* cr, double x, double y, double radius, double strength);

}  // namespace artwork
