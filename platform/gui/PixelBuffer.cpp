/*
 * Stores, blends and exports a block of four-byte pixels. Drawing goes through setPixel and
 * blendPixel, which ignore positions outside the buffer, while copyToBgrx and encodePng clip their
 * area to it and then read the bytes directly. All of them rely on the same layout, which resize
 * sets up: row after row, width times 4 bytes each.
 */
#include "platform/gui/PixelBuffer.h"

#include <cmath>

#include <stb_image_write.h>

namespace gui {

// Negative sizes become 0. The contents are cleared even when the size stays the same, and
// pointers taken from data() before the call may no longer be valid.
void PixelBuffer::resize(int width, int height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    bytes_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
}

CColor PixelBuffer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kTransparentCColor;
    // In a buffer 10 pixels wide, pixel (2, 1) starts at byte (1 * 10 + 2) * 4 = 48. The cast
    // widens the product before it could overflow an int.
    const uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void PixelBuffer::setPixel(int x, int y, CColor c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
    p[3] = c.alpha;
}

// Takes one of three paths after the bounds check: a full overwrite, integer mixing over an opaque
// pixel, or floating point when the result's alpha must be worked out too.
void PixelBuffer::blendPixel(int x, int y, CColor c, int coverage)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    const int sa = c.alpha * std::clamp(coverage, 0, 255);  // 0 ... 255²
    if (sa == 0)
        return;
    uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * 4];
    if (sa == 255 * 255) {
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 255;
        return;
    }
    if (p[3] == 255) {
        // Over an opaque pixel (the common case, over a window picture) integers do.
        const int a = (sa + 127) / 255, keep = 255 - a;
        // Adding 127 rounds the division to nearest. Red 200 over 100 with a = 128 gives (25600 +
        // 12700 + 127) / 255 = 150. Alpha stays 255 and needs no write.
        p[0] = static_cast<uint8_t>((c.red * a + p[0] * keep + 127) / 255);
        p[1] = static_cast<uint8_t>((c.green * a + p[1] * keep + 127) / 255);
        p[2] = static_cast<uint8_t>((c.blue * a + p[2] * keep + 127) / 255);
        return;
    }
    // Source over with straight alpha: the colours weighted by their share of the result's alpha.
    const double s = sa / 65025.0;
    // What the new colour leaves of the old alpha. Alpha 128 at full coverage over alpha 128 gives
    // s = 0.502, d = 0.25 and a stored alpha of 192. Over a fully transparent pixel d is 0, so the
    // old colour has no influence. As sa is above 0 here, out is never 0 in the division.
    const double d = p[3] / 255.0 * (1.0 - s);
    const double out = s + d;
    auto mix = [&](uint8_t src, uint8_t dst) {
        return static_cast<uint8_t>(std::lround((src * s + dst * d) / out));
    };
    p[0] = mix(c.red, p[0]);
    p[1] = mix(c.green, p[1]);
    p[2] = mix(c.blue, p[2]);
    p[3] = static_cast<uint8_t>(std::lround(out * 255.0));
}

void copyToBgrx(const PixelBuffer& buffer, const CRect& area, uint8_t* destination, size_t destStride)
{
    const CRect r = area.intersection(CRect{0, 0, double(buffer.width()), double(buffer.height())});
    // The casts drop fractions: an area from 2.7 to 5.9 covers columns 2 to 4.
    const int left = static_cast<int>(r.left), top = static_cast<int>(r.top);
    const int right = static_cast<int>(r.right), bottom = static_cast<int>(r.bottom);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* from = buffer.data() + (static_cast<size_t>(y) * buffer.width() + left) * 4;
        uint8_t* to = destination + static_cast<size_t>(y - top) * destStride;
        for (int x = left; x < right; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
}

namespace {

// The encoder's output callback: context is the vector passed along with it, and appending keeps
// the bytes in order however many calls deliver them.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> encodePng(const PixelBuffer& buffer)
{
    return encodePng(buffer, CRect{0, 0, double(buffer.width()), double(buffer.height())});
}

std::vector<uint8_t> encodePng(const PixelBuffer& buffer, const CRect& area)
{
    const CRect r = area.intersection(CRect{0, 0, double(buffer.width()), double(buffer.height())});
    const int left = static_cast<int>(r.left), top = static_cast<int>(r.top);
    const int w = static_cast<int>(r.right) - left, h = static_cast<int>(r.bottom) - top;
    std::vector<uint8_t> png;
    if (w <= 0 || h <= 0)
        return png;
    const uint8_t* first = buffer.data() + (static_cast<size_t>(top) * buffer.width() + left) * 4;
    // The row stride is that of the whole buffer, so the encoder steps over pixels beside the
    // area: 400 bytes for a buffer 100 wide, whatever w is. On failure partial output is dropped,
    // leaving the empty result callers test for.
    if (!stbi_write_png_to_func(appendBytes, &png, w, h, 4, first, buffer.width() * 4))
        png.clear();
    return png;
}

}  // namespace gui
