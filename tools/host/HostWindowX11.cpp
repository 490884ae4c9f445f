// The host window on X11, through Xlib. The plug-in opens its own connection and makes its child
// window in ours; this connection only sees our window's events. Read-back uses XGetImage on our
// window, which holds the children's pixels as the server shows them.
#include "tools/host/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace host {

namespace {

// How long opening waits for the server to show the window.
constexpr int kMapTimeoutMs = 2000;

// Catches the X errors of one stretch of calls on one connection, instead of Xlib's default handler,
// which ends the process; the handler before it comes back at the end of the scope.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        XSync(display_, False);
        code_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// The code of the first error since the scope began (0 = none), after the server answered.
    int sync()
    {
        XSync(display_, False);
        return code_;
    }

private:
    static int record(Display*, XErrorEvent* event)
    {
        if (code_ == 0)
            code_ = event->error_code;
        return 0;
    }
    static inline int code_ = 0;
    Display* display_;
    XErrorHandler previous_;
};

// A true-colour visual keeps each channel under a mask of its own.
int lowestBit(unsigned long mask)
{
    int shift = 0;
    while (shift < 63 && !((mask >> shift) & 1))
        ++shift;
    return shift;
}

// 8 bits of one channel from a pixel.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = lowestBit(mask);
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// A pixel holding 8 bits of one channel.
unsigned long place(std::uint32_t value, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = lowestBit(mask);
    return ((value * (mask >> shift) / 255) << shift) & mask;
}

// Waits up to timeoutMs for something to read on a connection.
void waitFor(Display* display, int timeoutMs)
{
    if (XPending(display) > 0 || timeoutMs <= 0)
        return;
    pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, timeoutMs);
}

class X11Window final : public HostWindow {
public:
    X11Window(Display* display, const std::string& title, int width, int height)
        : display_(display), width_(width), height_(height)
    {
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(display_, screen),
                                      BlackPixel(display_, screen));
        XSelectInput(display_, window_, StructureNotifyMask);
        XStoreName(display_, window_, title.c_str());
        deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteAtom_, 1);
        fixSize();
        XMapWindow(display_, window_);
        // The editor's child window is made viewable only inside a viewable parent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMapTimeoutMs);
        while (!mapped_ && std::chrono::steady_clock::now() < deadline)
            handleEvents(50);
    }

    ~X11Window() override
    {
        if (patternDisplay_)
            XCloseDisplay(patternDisplay_);
        if (!destroyed_)
            XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    void* parentHandle() const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)); }

    void resize(int width, int height) override
    {
        width_ = width;
        height_ = height;
        fixSize();
        XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    void size(int& width, int& height) const override
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window_, &attributes)) {
            width = attributes.width;
            height = attributes.height;
        } else {
            width = width_;
            height = height_;
        }
    }

    bool handleEvents(int timeoutMs) override
    {
        XFlush(display_);
        waitFor(display_, timeoutMs);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.window == window_)
                mapped_ = true;
            else if (event.type == UnmapNotify && event.xunmap.window == window_)
                mapped_ = false;
            else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_)
                closeAsked_ = true;
            else if (event.type == DestroyNotify && event.xdestroywindow.window == window_)
                destroyed_ = closeAsked_ = true;  // someone else destroyed it: nothing left to show
        }
        if (patternDisplay_) {
            while (XPending(patternDisplay_) > 0) {
                XEvent event;
                XNextEvent(patternDisplay_, &event);
                if (event.type == Expose && event.xexpose.count == 0)
                    drawPattern();
            }
        }
        return !closeAsked_;
    }

    bool capture(Picture& picture, std::string& error) override
    {
        int width = 0;
        int height = 0;
        size(width, height);
        ErrorTrap trap(display_);
        XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        const int code = trap.sync();
        if (!image) {
            error = "the X server gave no image of the window (X error " + std::to_string(code) + ")";
            return false;
        }
        picture.width = width;
        picture.height = height;
        picture.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
        std::uint8_t* out = picture.rgba.data();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, out += 4) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out[0] = channel(pixel, image->red_mask);
                out[1] = channel(pixel, image->green_mask);
                out[2] = channel(pixel, image->blue_mask);
            }
        XDestroyImage(image);
        return true;
    }

    bool showTestPattern(std::string& error) override
    {
        // A connection of its own, as a plug-in's editor has.
        patternDisplay_ = XOpenDisplay(DisplayString(display_));
        if (!patternDisplay_) {
            error = "cannot open a second connection to the X display";
            return false;
        }
        const int screen = DefaultScreen(patternDisplay_);
        patternWindow_ = XCreateSimpleWindow(patternDisplay_, window_, 0, 0, static_cast<unsigned>(width_),
                                             static_cast<unsigned>(height_), 0, BlackPixel(patternDisplay_, screen),
                                             BlackPixel(patternDisplay_, screen));
        XSelectInput(patternDisplay_, patternWindow_, ExposureMask);
        XMapWindow(patternDisplay_, patternWindow_);
        XSync(patternDisplay_, False);
        return true;
    }

private:
    // The user may not resize the window: the editor has the size it asks for.
    void fixSize()
    {
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width_;
        hints->min_height = hints->max_height = height_;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }

    void drawPattern()
    {
        const int screen = DefaultScreen(patternDisplay_);
        Visual* visual = DefaultVisual(patternDisplay_, screen);
        GC gc = XCreateGC(patternDisplay_, patternWindow_, 0, nullptr);
        constexpr int kBars = static_cast<int>(std::size(kTestBars));
        for (int i = 0; i < kBars; ++i) {
            const std::uint32_t rgb = kTestBars[i];
            XSetForeground(patternDisplay_, gc,
                           place((rgb >> 16) & 0xff, visual->red_mask) | place((rgb >> 8) & 0xff, visual->green_mask) |
                               place(rgb & 0xff, visual->blue_mask));
            const int left = width_ * i / kBars;
            const int right = width_ * (i + 1) / kBars;
            XFillRectangle(patternDisplay_, patternWindow_, gc, left, 0, static_cast<unsigned>(right - left),
                           static_cast<unsigned>(height_));
        }
        XFreeGC(patternDisplay_, gc);
        XSync(patternDisplay_, False);
    }

    Display* display_;
    Window window_ = 0;
    Atom deleteAtom_ = 0;
    int width_;
    int height_;
    bool mapped_ = false;
    bool closeAsked_ = false;
    bool destroyed_ = false;
    Display* patternDisplay_ = nullptr;
    Window patternWindow_ = 0;
};

}  // namespace

std::unique_ptr<HostWindow> HostWindow::open(const std::string& title, int width, int height, std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        error = name && *name ? std::string("cannot connect to the X display ") + name
                              : std::string("cannot connect to an X display: DISPLAY is not set");
        return nullptr;
    }
    return std::make_unique<X11Window>(display, title, width, height);
}

}  // namespace host
