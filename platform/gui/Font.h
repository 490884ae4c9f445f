// Fonts of the kit: TrueType faces rasterised with anti-aliasing, and font descriptions.
//
// A FontFace is parsed once from the bytes of a TrueType file (the kit keeps its own copy) and is
// immutable afterwards, so windows on any thread may share one. A CFontDesc names a size in pixels
// (the kit's points are pixels) and a style; a view's font finds its face through the frame's
// FontSet unless it carries a face of its own. Text without a face draws nothing and measures 0.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gui/Geometry.h"

namespace gui {

class PixelBuffer;

class FontFace {
public:
    /// The face of a TrueType file's bytes; none when they hold no usable font.
    static std::shared_ptr<const FontFace> fromBytes(std::span<const std::byte> ttf);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    /// Distance from the baseline up to the top of the tallest glyphs, at size pixels per em.
    double ascent(double size) const;
    /// Distance from the baseline down to the bottom of the lowest glyphs (positive).
    double descent(double size) const;
    /// The advance of text (UTF-8) with kerning.
    double textWidth(std::string_view text, double size) const;
    /// The x offset of every character boundary of text from its start: one entry per byte index
    /// that begins a character, plus one for the end, as (byte index, offset) pairs.
    std::vector<std::pair<size_t, double>> boundaries(std::string_view text, double size) const;
    /// Draws text with its baseline starting at (x, baseline), clipped to clip.
    void drawText(PixelBuffer& target, const CRect& clip, std::string_view text, double x, double baseline,
                  double size, CColor color, bool antialias) const;

private:
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

enum class FontStyle { regular, bold };

struct CFontDesc {
    double size = 12;
    FontStyle style = FontStyle::regular;
    /// A face of the font's own; when none, the frame's face of the style.
    std::shared_ptr<const FontFace> face;
};

/// The kit's standard fonts: 12 pixels regular and the small one of 11.
inline const CFontDesc kNormalFont{12, FontStyle::regular, nullptr};
inline const CFontDesc kNormalFontSmall{11, FontStyle::regular, nullptr};

/// The faces a frame's views draw with when their font names no face of its own.
struct FontSet {
    std::shared_ptr<const FontFace> regular;
    std::shared_ptr<const FontFace> bold;

    const FontFace* resolve(const CFontDesc& font) const
    {
        if (font.face)
            return font.face.get();
        return (font.style == FontStyle::bold && bold ? bold : regular).get();
    }
};

}  // namespace gui
