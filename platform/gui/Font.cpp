/*
 * Parses TrueType bytes with stb_truetype and turns UTF-8 text into widths, character offsets and
 * blended pixels. fromBytes builds the Impl that the const methods then only read. boundaries and
 * drawText walk the text in the same steps (decode, find the glyph, kern, advance), so a change to
 * one belongs in the other too, or measured and drawn positions drift apart.
 */
#include "platform/gui/Font.h"

#include <climits>
#include <cmath>

#include <stb_truetype.h>

#include "platform/gui/PixelBuffer.h"
#include "platform/gui/Utf8.h"

namespace gui {

struct FontFace::Impl {
    // info keeps pointers into this buffer, so it must not change or be freed while info is in
    // use.
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
    int ascent = 0;  // font units
    int descent = 0;
};

std::shared_ptr<const FontFace> FontFace::fromBytes(std::span<const std::byte> ttf)
{
    // stb_truetype addresses the font with int offsets, so larger data is refused.
    if (ttf.empty() || ttf.size() > static_cast<size_t>(INT_MAX))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    const auto* first = reinterpret_cast<const unsigned char*>(ttf.data());
    // Copied before stbtt_InitFont, so that info points into the face's own bytes and the caller
    // may free theirs.
    impl->bytes.assign(first, first + ttf.size());
    const int offset = stbtt_GetFontOffsetForIndex(impl->bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->bytes.data(), offset))
        return nullptr;
    int lineGap = 0;
    stbtt_GetFontVMetrics(&impl->info, &impl->ascent, &impl->descent, &lineGap);
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<const FontFace>(new FontFace(std::move(impl)));
}

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined where Impl is complete, as destroying the unique_ptr requires.
FontFace::~FontFace() = default;

double FontFace::ascent(double size) const
{
    // The scale is size divided by the font's units per em: 1900 units at size 12 with 2048 units
    // per em give about 11.1 pixels.
    return impl_->ascent * stbtt_ScaleForMappingEmToPixels(&impl_->info, static_cast<float>(size));
}

double FontFace::descent(double size) const
{
    // stb_truetype reports depth below the baseline as negative, hence the sign change.
    return -impl_->descent * stbtt_ScaleForMappingEmToPixels(&impl_->info, static_cast<float>(size));
}

std::vector<std::pair<size_t, double>> FontFace::boundaries(std::string_view text, double size) const
{
    std::vector<std::pair<size_t, double>> out;
    const double scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, static_cast<float>(size));
    double x = 0;
    int previousGlyph = 0;
    for (size_t at = 0; at < text.size();) {
        // Recorded before kerning with the previous glyph is applied. For two glyphs of advance 8
        // with a kern of -1, the entries are 0, 8 and 15.
        out.emplace_back(at, x);
        size_t length = 1;
        const char32_t c = utf8::decode(text, at, length);
        const int glyph = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c));
        // Glyph 0 stands both for no previous glyph and for a character the font lacks; neither is
        // kerned.
        if (previousGlyph)
            x += scale * stbtt_GetGlyphKernAdvance(&impl_->info, previousGlyph, glyph);
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &bearing);
        x += scale * advance;
        previousGlyph = glyph;
        at += length;
    }
    // This entry exists even for empty text, so textWidth can take back() without a check and gets
    // 0.
    out.emplace_back(text.size(), x);
    return out;
}

double FontFace::textWidth(std::string_view text, double size) const
{
    return boundaries(text, size).back().second;
}

void FontFace::drawText(PixelBuffer& target, const CRect& clip, std::string_view text, double x, double baseline,
                        double size, CColor color, bool antialias) const
{
    const float scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, static_cast<float>(size));
    // Splits the baseline into a whole pixel and a fraction from 0 up to 1; the fraction goes to
    // the rasteriser. 14.25 becomes 14 and 0.25.
    const int baseY = static_cast<int>(std::floor(baseline));
    const float shiftY = static_cast<float>(baseline - baseY);
    // The pixels whose centres lie inside the clip.
    auto first = [](double edge) { return static_cast<int>(std::ceil(edge - 0.5)); };
    const int clipL = first(clip.left), clipR = first(clip.right), clipT = first(clip.top), clipB = first(clip.bottom);
    std::vector<unsigned char> coverage;
    int previousGlyph = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const char32_t c = utf8::decode(text, at, length);
        at += length;
        const int glyph = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c));
        if (previousGlyph)
            x += scale * stbtt_GetGlyphKernAdvance(&impl_->info, previousGlyph, glyph);
        previousGlyph = glyph;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &bearing);
        const int baseX = static_cast<int>(std::floor(x));
        const float shiftX = static_cast<float>(x - baseX);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The box is relative to the pen position with y growing downwards: y0 = -9 on baseline 14
        // starts at row 5. The rasterising call below needs the same scale and shifts, or the
        // glyph would not fit the box.
        stbtt_GetGlyphBitmapBoxSubpixel(&impl_->info, glyph, scale, scale, shiftX, shiftY, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // A space has an empty box; it draws nothing but still advances x below.
        if (w > 0 && h > 0) {
            coverage.assign(static_cast<size_t>(w) * h, 0);
            stbtt_MakeGlyphBitmapSubpixel(&impl_->info, coverage.data(), w, h, w, scale, scale, shiftX, shiftY, glyph);
            for (int row = 0; row < h; ++row) {
                const int py = baseY + y0 + row;
                if (py < clipT || py >= clipB)
                    continue;
                for (int col = 0; col < w; ++col) {
                    const int px = baseX + x0 + col;
                    if (px < clipL || px >= clipR)
                        continue;
                    int cover = coverage[static_cast<size_t>(row) * w + col];
                    // Without anti-aliasing a pixel is all or nothing: 127 becomes 0, 128 becomes
                    // 255.
                    if (!antialias)
                        cover = cover >= 128 ? 255 : 0;
                    target.blendPixel(px, py, color, cover);
                }
            }
        }
        x += scale * advance;
    }
}

}  // namespace gui
