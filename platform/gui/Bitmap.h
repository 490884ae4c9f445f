// A picture for views: decoded once from PNG bytes into straight-alpha RGBA pixels.
//
// A bitmap whose bytes are missing or cannot be decoded has no image: it measures 0 x 0 and draws
// nothing. Immutable after construction; views refer to bitmaps they do not own, so the owner
// keeps a bitmap alive as long as any view of an open window uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gui/Geometry.h"

namespace gui {

class CBitmap {
public:
    /// A bitmap without an image.
    CBitmap() = default;
    /// Decodes PNG file bytes; bad or empty bytes give a bitmap without an image.
    explicit CBitmap(std::span<const std::byte> png);
    /// A bitmap of the given pixels (width x height RGBA bytes, straight alpha), as tests build them.
    CBitmap(int width, int height, std::vector<uint8_t> rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    bool hasImage() const { return width_ > 0 && height_ > 0; }
    /// The pixel at (x, y); transparent outside the image.
    CColor pixel(int x, int y) const;
    /// The pixels, RGBA bytes row by row; empty without an image.
    const uint8_t* data() const { return rgba_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgba_;
};

}  // namespace gui
