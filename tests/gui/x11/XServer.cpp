// The private X server of the X11 backend's tests.
#include "gui/x11/XServer.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace x11test {

namespace {

// The one server of this test process.
struct Server {
    pid_t pid = -1;
    std::string display;
    std::string failure;

    Server()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            failure = "no pipe for Xvfb";
            return;
        }
        pid = fork();
        if (pid == 0) {
            // The server goes with the test, even one that crashes, and holds none of its output.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number and a newline once it takes connections; on a loaded
        // machine that may take many seconds (the wait ends at the number, or after a minute).
        std::string number;
        pollfd descriptor = {fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&descriptor, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            failure = "Xvfb did not start (install xvfb: scripts/install-deps.sh)";
            stop();
            return;
        }
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~Server() { stop(); }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

Server& server()
{
    static Server instance;
    return instance;
}

}  // namespace

bool startServer(std::string& why)
{
    why = server().failure;
    return why.empty();
}

bool serverRequired()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

HostConnection::HostConnection() : display(XOpenDisplay(server().display.c_str()))
{
    if (!display)
        throw std::runtime_error("cannot connect to the test's X server");
}

HostConnection::~HostConnection() { XCloseDisplay(display); }

Window HostConnection::makeParent(int width, int height)
{
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    return window;
}

int HostConnection::childCount(Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return static_cast<int>(count);
}

unsigned long HostConnection::pixel(Window window, int x, int y)
{
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

unsigned HostConnection::keycodeFor(unsigned long keysym)
{
    if (const KeyCode code = XKeysymToKeycode(display, keysym))
        return code;
    int lowest = 0, highest = 0, perCode = 0;
    XDisplayKeycodes(display, &lowest, &highest);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &perCode);
    unsigned spare = 0;
    for (int code = highest; code >= lowest && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - lowest) * perCode + i] == NoSymbol;
        if (empty)
            spare = static_cast<unsigned>(code);
    }
    XFree(map);
    if (spare) {
        KeySym symbols[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, static_cast<int>(spare), 2, symbols, 1);
        XSync(display, False);
    }
    return spare;
}

void HostConnection::send(Window window, XEvent event)
{
    event.xany.display = display;
    event.xany.window = window;
    XSendEvent(display, window, False, 0, &event);
    XSync(display, False);
}

}  // namespace x11test
