/*
 * Turns fractional rectangles, lines, bitmaps and text into pixel writes on one PixelBuffer.
 * Shapes and bitmaps pass through pixelsOf, which cuts them to clip_ and rounds them to a range of
 * whole pixels, so their loops start from coordinates already inside the buffer; text hands clip_
 * to the FontFace instead. The constructor and setClip keep clip_ within the buffer. The buffer
 * and the FontSet are held by reference and must outlive the context.
 */
#include "platform/gui/DrawContext.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/Bitmap.h"
#include "platform/gui/PixelBuffer.h"

namespace gui {

namespace {

// The first pixel whose centre (i + 0.5) is at or beyond edge: 2.5 gives 2, 2.6 gives 3. The same
// rounding serves as the exclusive end, so two rectangles sharing an edge neither overlap nor
// leave a gap.
int firstPixel(double edge) { return static_cast<int>(std::ceil(edge - 0.5)); }

}  // namespace

CDrawContext::CDrawContext(PixelBuffer& target, const FontSet& fonts)
    : target_(target), fonts_(fonts), clip_{0, 0, double(target.width()), double(target.height())}
{
}

CRect CDrawContext::setClip(const CRect& area)
{
    const CRect before = clip_;
    // Replaces the old clip instead of narrowing it, so a caller that wants to stay within the
    // current clip must intersect with it first, as drawString does.
    clip_ = area.intersection(CRect{0, 0, double(target_.width()), double(target_.height())});
    return before;
}

CDrawContext::Pixels CDrawContext::pixelsOf(const CRect& r) const
{
    const CRect c = r.intersection(clip_);
    // Equal bounds make the callers' loops run zero times.
    if (c.isEmpty())
        return {0, 0, 0, 0};
    return {firstPixel(c.left), firstPixel(c.top), firstPixel(c.right), firstPixel(c.bottom)};
}

void CDrawContext::fillRect(const CRect& r, CColor color)
{
    const Pixels p = pixelsOf(r);
    for (int y = p.top; y < p.bottom; ++y)
        for (int x = p.left; x < p.right; ++x)
            target_.blendPixel(x, y, color);
}

void CDrawContext::frameRect(const CRect& r, CColor color, double lineWidth)
{
    // At most half of each side, so opposite strips never overlap: a width of 5 on a rectangle 6
    // high becomes 3.
    const double w = std::min({lineWidth, r.width() / 2, r.height() / 2});
    if (w <= 0)
        return;
    fillRect({r.left, r.top, r.right, r.top + w}, color);
    fillRect({r.left, r.bottom - w, r.right, r.bottom}, color);
    // The side strips stop short of the top and bottom ones; otherwise a translucent colour would
    // blend twice in the corners.
    fillRect({r.left, r.top + w, r.left + w, r.bottom - w}, color);
    fillRect({r.right - w, r.top + w, r.right, r.bottom - w}, color);
}

void CDrawContext::drawLine(CPoint a, CPoint b, CColor color, double lineWidth)
{
    // Coverage from each pixel centre's distance to the segment, faded over one pixel.
    const double half = std::max(lineWidth, 0.0) / 2;
    // Coverage reaches zero at half + 0.5 from the segment, so a margin of half + 1 holds every
    // pixel the line can touch.
    const CRect box{std::min(a.x, b.x) - half - 1, std::min(a.y, b.y) - half - 1, std::max(a.x, b.x) + half + 1,
                    std::max(a.y, b.y) + half + 1};
    const Pixels p = pixelsOf(box);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    for (int y = p.top; y < p.bottom; ++y) {
        for (int x = p.left; x < p.right; ++x) {
            const double cx = x + 0.5 - a.x, cy = y + 0.5 - a.y;
            // Where along the segment the nearest point lies, 0 at a and 1 at b. Clamping makes
            // the ends round; a segment of no length uses a itself, which draws a dot and avoids
            // dividing by zero.
            const double t = lengthSquared > 0 ? std::clamp((cx * dx + cy * dy) / lengthSquared, 0.0, 1.0) : 0.0;
            const double distance = std::hypot(cx - t * dx, cy - t * dy);
            // With lineWidth 1, a centre on the line gets full cover, one 0.5 away gets half and
            // one 1.0 away gets none.
            const double cover = std::clamp(half + 0.5 - distance, 0.0, 1.0);
            if (cover > 0)
                target_.blendPixel(x, y, color, static_cast<int>(std::lround(cover * 255)));
        }
    }
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source, uint8_t opacity)
{
    if (!bitmap.hasImage() || opacity == 0)
        return;
    const Pixels p = pixelsOf(dest);
    // Taken from the unclipped dest, so clipping cuts the picture without shifting it: with
    // dest.left 10, source 0 and a clip starting at 15, column 15 shows bitmap column 5.
    const int originX = firstPixel(dest.left), originY = firstPixel(dest.top);
    const int sx = static_cast<int>(std::floor(source.x)), sy = static_cast<int>(std::floor(source.y));
    // The columns that have bitmap pixels; opaque ones are copied, the others blended.
    const int left = std::max(p.left, originX - sx), right = std::min(p.right, originX - sx + bitmap.width());
    for (int y = p.top; y < p.bottom; ++y) {
        const int by = sy + (y - originY);
        if (by < 0 || by >= bitmap.height())
            continue;
        const uint8_t* from = bitmap.data() + (static_cast<size_t>(by) * bitmap.width() + (sx + left - originX)) * 4;
        uint8_t* to = target_.data() + (static_cast<size_t>(y) * target_.width() + left) * 4;
        for (int x = left; x < right; ++x, from += 4, to += 4) {
            if (from[3] == 255 && opacity == 255)
                std::copy(from, from + 4, to);
            else
                target_.blendPixel(x, y, {from[0], from[1], from[2], from[3]}, opacity);
        }
    }
}

double CDrawContext::textWidth(std::string_view text, const CFontDesc& font) const
{
    const FontFace* face = fonts_.resolve(font);
    return face ? face->textWidth(text, font.size) : 0.0;
}

double CDrawContext::centredBaseline(const CRect& r, const CFontDesc& font) const
{
    const FontFace* face = fonts_.resolve(font);
    if (!face)
        return r.bottom;
    // Centres the box of ascent plus descent, then goes down by the ascent: height 20, ascent 11
    // and descent 3 give 3 + 11 = 14 below the top. Rounding keeps the baseline on a whole pixel.
    const double ascent = face->ascent(font.size), descent = face->descent(font.size);
    return std::round(r.top + (r.height() - (ascent + descent)) / 2 + ascent);
}

void CDrawContext::drawString(std::string_view text, const CRect& r, const CFontDesc& font, CColor color,
                              HoriAlign align, bool antialias)
{
    const FontFace* face = fonts_.resolve(font);
    if (!face || text.empty())
        return;
    double x = r.left;
    if (align != HoriAlign::left) {
        // Negative when the text is wider than r: centred text then overhangs both sides equally,
        // right-aligned text overhangs on the left, and the clip cuts off the excess.
        const double free = r.width() - face->textWidth(text, font.size);
        x += align == HoriAlign::center ? free / 2 : free;
    }
    const CRect before = setClip(clip_.intersection(r));
    if (!clip_.isEmpty())
        face->drawText(target_, clip_, text, std::round(x), centredBaseline(r, font), font.size, color, antialias);
    clip_ = before;
}

void CDrawContext::drawStringAt(std::string_view text, double x, double baseline, const CFontDesc& font,
                                CColor color, bool antialias)
{
    // Unlike drawString, uses x and baseline unrounded and clips only to the current clip.
    if (const FontFace* face = fonts_.resolve(font))
        face->drawText(target_, clip_, text, x, baseline, font.size, color, antialias);
}

}  // namespace gui
