// The window's picture in an XImage, shared with the server where it can be.
#include "platform/gui/x11/X11Surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gui/x11/X11Errors.h"

namespace gui::x11 {

namespace {

int lowestBit(unsigned long mask)
{
    int shift = 0;
    while (shift < 63 && !((mask >> shift) & 1))
        ++shift;
    return shift;
}

// The pixel value of an 8-bit-per-channel colour under a visual's masks.
unsigned long place(unsigned value, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = lowestBit(mask);
    return ((value * (mask >> shift) / 255) << shift) & mask;
}

}  // namespace

Surface::Surface(Display* display, Visual* visual, int depth, int width, int height, bool allowSharedMemory)
    : display_(display)
{
    if (width <= 0 || height <= 0)
        return;
    if (allowSharedMemory && XShmQueryExtension(display)) {
        image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_) {
            segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height,
                                    IPC_CREAT | 0600);
            void* memory = segment_.shmid >= 0 ? shmat(segment_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (memory != reinterpret_cast<void*>(-1)) {
                segment_.shmaddr = image_->data = static_cast<char*>(memory);
                segment_.readOnly = False;
                // A server on another machine refuses the segment (BadAccess): plain images then.
                ErrorScope scope(display);
                shared_ = XShmAttach(display, &segment_) && scope.sync();
            }
            if (segment_.shmid >= 0)
                shmctl(segment_.shmid, IPC_RMID, nullptr);  // goes when both sides let go
            if (!shared_) {
                if (memory != reinterpret_cast<void*>(-1))
                    shmdt(memory);
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (!image_) {
        const int pad = depth > 16 ? 32 : (depth > 8 ? 16 : 8);
        image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), pad, 0);
        if (image_) {
            image_->data = static_cast<char*>(std::calloc(static_cast<size_t>(image_->bytes_per_line), height));
            if (!image_->data) {
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (image_)
        directLayout_ = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                        image_->red_mask == 0xff0000 && image_->green_mask == 0x00ff00 &&
                        image_->blue_mask == 0x0000ff;
}

Surface::~Surface()
{
    if (!image_)
        return;
    if (shared_) {
        XShmDetach(display_, &segment_);
        XSync(display_, False);
        shmdt(segment_.shmaddr);
        image_->data = nullptr;
    }
    XDestroyImage(image_);  // frees plain memory with the image
}

void Surface::copyIn(const PixelBuffer& pixels, int left, int top, int right, int bottom)
{
    if (directLayout_) {
        auto* to = reinterpret_cast<std::uint8_t*>(image_->data) + static_cast<size_t>(top) * image_->bytes_per_line +
                   static_cast<size_t>(left) * 4;
        copyToBgrx(pixels, CRect{double(left), double(top), double(right), double(bottom)}, to,
                   static_cast<size_t>(image_->bytes_per_line));
        return;
    }
    // Any other true-colour layout, a pixel at a time.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const CColor c = pixels.pixel(x, y);
            XPutPixel(image_, x, y,
                      place(c.red, image_->red_mask) | place(c.green, image_->green_mask) |
                          place(c.blue, image_->blue_mask));
        }
}

void Surface::show(const PixelBuffer& pixels, int left, int top, int right, int bottom, Drawable drawable, GC gc)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min({right, image_ ? image_->width : 0, pixels.width()});
    bottom = std::min({bottom, image_ ? image_->height : 0, pixels.height()});
    if (!image_ || right <= left || bottom <= top)
        return;
    copyIn(pixels, left, top, right, bottom);
    const auto w = static_cast<unsigned>(right - left);
    const auto h = static_cast<unsigned>(bottom - top);
    if (shared_)
        XShmPutImage(display_, drawable, gc, image_, left, top, left, top, w, h, False);
    else
        XPutImage(display_, drawable, gc, image_, left, top, left, top, w, h);
    sent_ += static_cast<std::uint64_t>(w) * h;
}

}  // namespace gui::x11
