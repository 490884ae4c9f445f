#include "platform/gui/Bitmap.h"

#include <climits>

#include <stb_image.h>

namespace gui {

CBitmap::CBitmap(std::span<const std::byte> png)
{
    if (png.empty() || png.size() > static_cast<size_t>(INT_MAX))
        return;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels)
        return;
    if (w > 0 && h > 0) {
        rgba_.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        width_ = w;
        height_ = h;
    }
    stbi_image_free(pixels);
}

CBitmap::CBitmap(int width, int height, std::vector<uint8_t> rgba)
{
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return;
    width_ = width;
    height_ = height;
    rgba_ = std::move(rgba);
}

CColor CBitmap::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kTransparentCColor;
    const uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace gui
