// The X11 backend: window, drawing and the turn of events. Input translation is in X11Input.cpp.
#include "platform/gui/x11/X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cmath>

#include "platform/gui/x11/Fiber.h"
#include "platform/gui/x11/X11Errors.h"
#include "platform/gui/x11/X11Input.h"
#include "platform/gui/x11/X11Selection.h"
#include "platform/gui/x11/X11Surface.h"
#include "platform/os/MessageBox.h"

namespace gui {

namespace {

// How long one wait of a nested loop sleeps when nothing arrives, where the loop must wait (a
// message asked for from outside the window's own events, with no fiber to suspend).
constexpr int kModalWaitMs = 15;
constexpr unsigned kMenuGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | FocusChangeMask | StructureNotifyMask;

}  // namespace

struct X11Window::State {
    CFrame& frame;
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    std::unique_ptr<x11::Surface> surface;
    x11::Input input;
    bool alive = true;
    bool closed = false;  // taken off the screen by its owner: no input, no loops
    std::vector<CRect> pending;  // areas to send at the end of the turn
    x11::Fiber fiber;  // where the turns run, so that a nested loop can suspend
    x11::ErrorScope* fiberScopes = nullptr;  // the fiber's error scopes while it is suspended
    os::MessageScope* fiberMessages = nullptr;  // and its message scopes
    int modalLoops = 0;  // nested loops open on the fiber
    int menuGrabs = 0;   // of them, menus holding the pointer and the keyboard

    State(CFrame& f, Display* d) : frame(f), display(d), input(d) {}
    ~State()
    {
        {
            x11::ErrorScope scope(display);
            input.detach();
            surface.reset();
            if (gc)
                XFreeGC(display, gc);
            if (window && alive)
                XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Whole pixels covering area.
    void send(const CRect& area)
    {
        surface->show(frame.getPixels(), static_cast<int>(std::floor(area.left)), static_cast<int>(std::floor(area.top)),
                      static_cast<int>(std::ceil(area.right)), static_cast<int>(std::ceil(area.bottom)), window, gc);
    }

    void flush()
    {
        if (!alive || pending.empty())
            return;
        for (const CRect& area : pending)
            send(area);
        pending.clear();
        XSync(display, False);  // the server has read shared memory before it is written again
    }

    void handleEvents()
    {
        while (alive && !closed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (XFilterEvent(&event, None))
                continue;  // taken by the input method
            switch (event.type) {
            case Expose:
                pending.push_back(CRect{double(event.xexpose.x), double(event.xexpose.y),
                                        double(event.xexpose.x + event.xexpose.width),
                                        double(event.xexpose.y + event.xexpose.height)});
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);  // the user changed the keyboard layout
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window)
                    alive = false;  // the host destroyed the parent: nothing of ours is left
                break;
            case MotionNotify:
                // Only the newest position of a burst of moves matters; a press or a release
                // between moves ends the burst, so a drag ends where it was released.
                while (XEventsQueued(display, QueuedAlready) > 0) {
                    XEvent next;
                    XPeekEvent(display, &next);
                    if (next.type != MotionNotify || next.xmotion.window != window)
                        break;
                    XNextEvent(display, &event);
                }
                [[fallthrough]];
            default:
                input.deliver(event, window, frame);
                break;
            }
        }
    }

    // One turn of events, idle work and drawing; a window found gone stays gone.
    void turn()
    {
        x11::ErrorScope scope(display);
        handleEvents();
        if (alive && !closed)
            frame.idle();
        flush();
        if (!scope.sync() && (scope.firstError() == BadWindow || scope.firstError() == BadDrawable))
            alive = false;
    }

    // Runs (or resumes) the fiber with its own chain of error scopes, until it suspends or ends.
    void enterFiber(bool resume)
    {
        x11::ErrorScope* outer = x11::exchangeScopes(fiberScopes);
        os::MessageScope* outerMessages = os::exchangeMessageScopes(fiberMessages);
        if (resume)
            fiber.resume();
        else
            fiber.run([this] { turn(); });
        fiberMessages = os::exchangeMessageScopes(outerMessages);
        fiberScopes = x11::exchangeScopes(outer);
    }

    // The host's call: a turn on the fiber, or the next turn of the loop that waits there.
    void step()
    {
        if (fiber.running())
            turn();  // a host called in from inside the window's own code: one turn on this stack
        else
            enterFiber(fiber.suspended());
    }

    // A menu takes every click and key of the display until it ends: one outside it dismisses it.
    void grabForMenu()
    {
        XGrabPointer(display, window, False, kMenuGrabMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    }
    void releaseMenuGrab()
    {
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
};

std::unique_ptr<X11Window> X11Window::open(CFrame& frame, unsigned long parent, std::string& error)
{
    return open(frame, parent, Options{}, error);
}

std::unique_ptr<X11Window> X11Window::open(CFrame& frame, unsigned long parent, const Options& options,
                                           std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot connect to the X display";
        return nullptr;
    }
    auto state = std::make_unique<State>(frame, display);
    {
        x11::ErrorScope scope(display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, parent, &attributes) || !scope.sync()) {
            error = "there is no window " + std::to_string(parent) + " to open in";
            return nullptr;  // the state closes the connection
        }
        const int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        const int width = std::max(1, static_cast<int>(frame.getViewSize().width()));
        const int height = std::max(1, static_cast<int>(frame.getViewSize().height()));
        // Our own visual and colour map, whatever the host's window uses.
        XSetWindowAttributes set = {};
        set.colormap = DefaultColormap(display, screen);
        set.border_pixel = 0;
        set.background_pixmap = None;
        set.event_mask = kEventMask;
        state->window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                                      CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &set);
        state->gc = XCreateGC(display, state->window, 0, nullptr);
        state->surface = std::make_unique<x11::Surface>(display, visual, depth, width, height, options.sharedMemory);
        if (options.inputMethod)
            state->input.attach(state->window, kEventMask);
        state->input.forwardKeysTo(parent);
        XMapWindow(display, state->window);
        if (!scope.sync() || !state->surface->valid()) {
            error = "the X server refused the editor's window (error " + std::to_string(scope.firstError()) + ")";
            return nullptr;
        }
    }
    auto window = std::unique_ptr<X11Window>(new X11Window(std::move(state)));
    frame.setPlatformWindow(window.get());
    frame.redrawAll();
    window->state_->turn();
    return window;
}

X11Window::X11Window(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Window::~X11Window()
{
    close();
    if (state_->frame.getPlatformWindow() == this)
        state_->frame.setPlatformWindow(nullptr);
}

void X11Window::idle()
{
    if ((state_->alive && !state_->closed) || state_->fiber.suspended())
        state_->step();
}

bool X11Window::inModalLoop() const { return state_->modalLoops > 0; }

void X11Window::close()
{
    State& s = *state_;
    if (!s.closed && s.alive) {
        x11::ErrorScope scope(s.display);
        XUnmapWindow(s.display, s.window);
        XFlush(s.display);
    }
    s.closed = true;
    // The loops see the window closed and return; what called them runs to its end.
    while (s.fiber.suspended())
        s.enterFiber(true);
}

bool X11Window::eventsWaiting() const
{
    if (!state_->alive)
        return false;
    x11::ErrorScope scope(state_->display);
    return XEventsQueued(state_->display, QueuedAfterReading) > 0;
}

bool X11Window::alive() const { return state_->alive; }

unsigned long X11Window::windowId() const { return state_->window; }

bool X11Window::usesSharedMemory() const { return state_->surface && state_->surface->sharedMemory(); }

bool X11Window::usesInputMethod() const { return state_->input.hasInputMethod(); }

std::uint64_t X11Window::sentPixels() const { return state_->surface ? state_->surface->sentPixels() : 0; }

void X11Window::invalidate(const CRect& area) { state_->pending.push_back(area); }

std::string X11Window::clipboardText()
{
    if (!state_->alive)
        return {};
    x11::ErrorScope scope(state_->display);
    return x11::readClipboardText(state_->display, state_->window);
}

void X11Window::runModalLoop(const std::function<bool()>& finished, ModalKind kind)
{
    State& s = *state_;
    const auto open = [&] { return s.alive && !s.closed && !finished(); };
    if (!s.fiber.running() || !s.fiber.valid()) {
        // Not inside the window's events (or no fiber): nothing to hand back to, so it waits.
        while (open()) {
            s.turn();
            if (!open())
                break;
            pollfd descriptor = {ConnectionNumber(s.display), POLLIN, 0};
            poll(&descriptor, 1, kModalWaitMs);
        }
        return;
    }
    ++s.modalLoops;
    const bool menu = kind == ModalKind::menu;
    s.menuGrabs += menu ? 1 : 0;
    while (open()) {
        s.turn();
        if (!open())
            break;
        // Taken again each turn: the end of a drag's own grab (the button that opened the menu
        // released) gives up the pointer.
        if (menu) {
            x11::ErrorScope scope(s.display);
            s.grabForMenu();
        }
        s.fiber.suspend();
    }
    --s.modalLoops;
    if (menu && --s.menuGrabs == 0 && s.alive) {
        x11::ErrorScope scope(s.display);
        s.releaseMenuGrab();
    }
}

}  // namespace gui
