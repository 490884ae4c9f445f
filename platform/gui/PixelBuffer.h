// The picture a window is drawn into: 32-bit pixels (red, green, blue, alpha bytes in that order in
// memory, straight alpha), rows from the top, no padding. One drawing serves every platform: a
// backend copies (and converts) the changed rectangles to its window; tests read pixels directly.
// Not thread-safe: drawn and read on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/Geometry.h"

namespace gui {

class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(int width, int height) { resize(width, height); }

    /// New size; every pixel becomes transparent black.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    /// The pixel at (x, y); transparent black outside the buffer.
    CColor pixel(int x, int y) const;
    void setPixel(int x, int y, CColor c);
    /// Lays c over the pixel at (x, y) with c's alpha scaled by coverage (0 ... 255); source over.
    void blendPixel(int x, int y, CColor c, int coverage = 255);
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> bytes_;
};

/// Copies the pixels of area (clipped to the buffer) into a window system's 32-bit layout: bytes
/// blue, green, red and 255, rows of destStride bytes, the area's top left pixel at destination.
/// The frame draws every pixel opaque, so alpha carries nothing a window could use.
void copyToBgrx(const PixelBuffer& buffer, const CRect& area, uint8_t* destination, size_t destStride);

/// The buffer (or its part inside area) as PNG file bytes; empty when there is nothing to encode.
std::vector<uint8_t> encodePng(const PixelBuffer& buffer);
std::vector<uint8_t> encodePng(const PixelBuffer& buffer, const CRect& area);

}  // namespace gui
