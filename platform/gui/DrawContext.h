// Drawing into a frame's pixel buffer: rectangles, lines, bitmaps and text, all clipped.
//
// A pixel belongs to a rectangle when its centre lies inside, so fractional rectangles draw the
// pixels they mostly cover. Colours blend source-over with their alpha. User-interface thread only.
#pragma once

#include <string_view>

#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"

namespace gui {

class CBitmap;
class PixelBuffer;

enum class HoriAlign { left, center, right };

class CDrawContext {
public:
    CDrawContext(PixelBuffer& target, const FontSet& fonts);

    /// Limits drawing to area within the buffer; returns the clip that held before.
    CRect setClip(const CRect& area);
    const CRect& clip() const { return clip_; }
    const FontSet& fonts() const { return fonts_; }

    void fillRect(const CRect& r, CColor color);
    /// A border of lineWidth pixels along the inside of r.
    void frameRect(const CRect& r, CColor color, double lineWidth = 1);
    /// An anti-aliased line from a to b with round ends.
    void drawLine(CPoint a, CPoint b, CColor color, double lineWidth = 1);
    /// Copies bitmap pixels into dest, taking them from source in the bitmap (the point that lands
    /// on dest's top left), at the given opacity (255 = the bitmap's own alpha).
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source = {}, uint8_t opacity = 255);
    /// One line of text, centred vertically in r and placed by align, clipped to r.
    void drawString(std::string_view text, const CRect& r, const CFontDesc& font, CColor color,
                    HoriAlign align = HoriAlign::center, bool antialias = true);
    /// One line of text with its baseline starting at (x, baseline).
    void drawStringAt(std::string_view text, double x, double baseline, const CFontDesc& font, CColor color,
                      bool antialias = true);
    double textWidth(std::string_view text, const CFontDesc& font) const;
    /// The baseline that centres font's glyphs vertically in r.
    double centredBaseline(const CRect& r, const CFontDesc& font) const;

private:
    struct Pixels {
        int left, top, right, bottom;
    };
    Pixels pixelsOf(const CRect& r) const;

    PixelBuffer& target_;
    const FontSet& fonts_;
    CRect clip_;
};

}  // namespace gui
