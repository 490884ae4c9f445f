// The client-side picture of the window: an XImage of the window's size, in shared memory
// (MIT-SHM) where the server offers it on this machine, else in ordinary memory sent with
// XPutImage. The frame's changed areas are copied in and sent, nothing else.
// User-interface thread only; the caller holds an ErrorScope on display.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "platform/gui/PixelBuffer.h"

namespace gui::x11 {

class Surface {
public:
    /// An image of width x height in visual and depth; shared memory only when allowed and offered.
    Surface(Display* display, Visual* visual, int depth, int width, int height, bool allowSharedMemory);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool valid() const { return image_ != nullptr; }
    bool sharedMemory() const { return shared_; }

    /// Copies area (whole pixels; clipped to the image) of pixels in and sends it to drawable. With
    /// shared memory the server reads the image later: sync the connection before the next show.
    void show(const PixelBuffer& pixels, int left, int top, int right, int bottom, Drawable drawable, GC gc);

    /// Pixels sent so far, for checking that only changed areas go out.
    std::uint64_t sentPixels() const { return sent_; }

private:
    void copyIn(const PixelBuffer& pixels, int left, int top, int right, int bottom);

    Display* display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_ = {};
    bool shared_ = false;
    bool directLayout_ = false;  // blue, green, red, pad bytes: the kit's copy goes straight in
    std::uint64_t sent_ = 0;
};

}  // namespace gui::x11
