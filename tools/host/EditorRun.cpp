// The editor's life in the host tool's window: open, idle, resize on request, screenshot, close.
#include "tools/host/EditorRun.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <utility>

#include "tools/host/HostWindow.h"
#include "host/PngFile.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// A window for an editor that tells no size of its own.
constexpr int kFallbackWidth = 640;
constexpr int kFallbackHeight = 480;
// The test window's inside.
constexpr int kTestWidth = 400;
constexpr int kTestHeight = 200;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << " x " << size.height; }

// The editor's rectangle as effEditGetRect hands it out, if it is a usable one.
std::optional<Size> editorSize(Plugin& plugin)
{
    vst::ERect* rect = nullptr;
    plugin.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return std::nullopt;
    return Size{rect->right - rect->left, rect->bottom - rect->top};
}

std::string seconds(Clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
    return text;
}

// What one showing of a window came to.
struct Shown {
    Clock::duration duration{};
    int idleCalls = 0;
    bool closedByUser = false;
    bool stopped = false;  // by a signal
    bool settled = false;  // the picture came to what WindowRun::settled or colours asks
};

// Set by SIGINT or SIGTERM while a window is shown: the showing ends as if the time were up.
volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void requestStop(int) { gStopRequested = 1; }

// SIGINT and SIGTERM end the showing for as long as it lives, then the handlers before come back.
class StopOnSignals {
public:
    StopOnSignals()
    {
        gStopRequested = 0;
        interrupt_ = std::signal(SIGINT, requestStop);
        terminate_ = std::signal(SIGTERM, requestStop);
    }
    ~StopOnSignals()
    {
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
};

// The edit reports of a plug-in written to a file as they come, each line flushed, so that
// whoever reads the file sees an edit as soon as the host has it.
class AutomationLog {
public:
    explicit AutomationLog(const std::string& path) : file_(path, std::ios::trunc) {}
    bool good() const { return static_cast<bool>(file_); }
    std::size_t lines() const { return written_; }
    void update(Plugin& plugin)
    {
        const std::vector<EditReport> reports = plugin.editReports();
        for (; written_ < reports.size(); ++written_)
            file_ << describe(reports[written_]) << std::endl;
    }

private:
    std::ofstream file_;
    std::size_t written_ = 0;
};

// Whether the window has shown one picture, of more than one colour, for kSettledTurns turns, or
// (above 0) more colours than colours.
class SettledPicture {
public:
    explicit SettledPicture(int colours) : colours_(colours) {}
    bool seen(HostWindow& window)
    {
        Picture now;
        std::string error;
        window.handleEvents(0);
        if (!window.capture(now, error))
            return false;
        const std::size_t count = countColours(now);
        if (colours_ > 0)
            return count > static_cast<std::size_t>(colours_);
        if (count < 2) {
            turns_ = 0;
            return false;
        }
        if (now.width == last_.width && now.height == last_.height && now.rgba == last_.rgba)
            ++turns_;
        else
            turns_ = 0;
        last_ = std::move(now);
        return turns_ >= kSettledTurns;
    }

private:
    int colours_;
    Picture last_;
    int turns_ = 0;
};

// Shows the window until the time is up or the user closes it (or, when run asks, until its picture
// has settled), idling the editor (if any) at kIdleRate and applying the sizes it asks for.
Shown showWindow(HostWindow& window, Plugin* plugin, const WindowRun& run, AutomationLog* log = nullptr)
{
    const StopOnSignals signals;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kIdleRate;
    std::optional<double> limit = run.seconds;
    if (!limit && !run.screenshot.empty())
        limit = run.settled || run.colours > 0 ? kSettledLimitSeconds : kScreenshotDelaySeconds;
    std::optional<SettledPicture> settling;
    if ((run.settled || run.colours > 0) && !run.screenshot.empty())
        settling.emplace(run.colours);
    const auto start = Clock::now();
    const auto end = limit ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limit))
                           : Clock::time_point::max();
    Shown shown;
    auto next = start;
    while (true) {
        if (plugin) {
            if (std::optional<Plugin::WindowSize> request = plugin->takeWindowSizeRequest()) {
                window.resize(request->width, request->height);
                std::cout << "editor asked for: " << Size{request->width, request->height} << "\n";
            }
        }
        auto now = Clock::now();
        if (gStopRequested) {
            shown.stopped = true;
            break;
        }
        if (now >= end)
            break;
        if (now >= next) {
            if (plugin)
                plugin->dispatch(vst::effEditIdle);
            if (plugin && log)
                log->update(*plugin);
            ++shown.idleCalls;
            if (settling && settling->seen(window)) {
                shown.settled = true;
                break;
            }
            next += interval;
            now = Clock::now();
            if (next < now)
                next = now;  // a slow idle call: do not try to catch up
        }
        const auto wait = std::min(next, end) - now;
        const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        if (!window.handleEvents(std::max(waitMs, 0))) {
            shown.closedByUser = true;
            break;
        }
    }
    shown.duration = Clock::now() - start;
    return shown;
}

// Reads the window back and writes it; prints what the picture holds.
bool writeScreenshot(HostWindow& window, const std::string& path)
{
    Picture picture;
    std::string error;
    window.handleEvents(0);
    if (!window.capture(picture, error) || !writePng(path, picture, error)) {
        std::cerr << "qrv-host: screenshot: " << error << "\n";
        return false;
    }
    std::cout << "screenshot: " << path << " (" << Size{picture.width, picture.height} << ", "
              << countColours(picture) << " colours)\n";
    return true;
}

// What the screenshot of a settled run waited for, or that it did not come within the time.
void reportSettling(const WindowRun& run, const Shown& shown)
{
    if ((!run.settled && run.colours <= 0) || run.screenshot.empty() || shown.closedByUser || shown.stopped)
        return;
    const std::string what = run.colours > 0 ? "held more than " + std::to_string(run.colours) + " colours"
                                             : "had settled";
    if (shown.settled)
        std::cout << "screenshot: taken once the picture " << what << ", after " << seconds(shown.duration) << "\n";
    else
        std::cout << "screenshot: taken when the time was up: the picture never " << what << " within "
                  << seconds(shown.duration) << "\n";
}

}  // namespace

int showEditor(Plugin& plugin, const WindowRun& run)
{
    if (!(plugin.effect()->flags & vst::effFlagsHasEditor)) {
        std::cout << "editor: none (the plug-in does not set effFlagsHasEditor)\n";
        std::cerr << "qrv-host: " << plugin.path() << " has no editor\n";
        return kExitNoEditor;
    }
    const std::optional<Size> before = editorSize(plugin);
    const Size initial = before.value_or(Size{kFallbackWidth, kFallbackHeight});
    if (!before)
        std::cout << "editor size before opening: none, the window starts at " << initial << "\n";

    std::unique_ptr<AutomationLog> log;
    if (!run.automationLog.empty()) {
        log = std::make_unique<AutomationLog>(run.automationLog);
        if (!log->good()) {
            std::cerr << "qrv-host: cannot write " << run.automationLog << "\n";
            return 1;
        }
    }
    std::string error;
    std::unique_ptr<HostWindow> window = HostWindow::open("qrv-host: " + plugin.path(), initial.width, initial.height, error);
    if (!window) {
        std::cerr << "qrv-host: " << error << "\n";
        return 1;
    }
    const intptr opened = plugin.dispatch(vst::effEditOpen, 0, 0, window->parentHandle());
    if (opened == 0)
        std::cout << "editor open: the plug-in answered 0, going on as hosts do\n";
    // Many editors know their size only once open.
    Size current = initial;
    if (std::optional<Size> after = editorSize(plugin); after && !(*after == current)) {
        current = *after;
        window->resize(current.width, current.height);
    }
    std::cout << "editor size: " << current << "\n";
    std::cout.flush();

    const Shown shown = showWindow(*window, &plugin, run, log.get());
    bool written = true;
    if (!run.screenshot.empty() && !shown.closedByUser) {
        if (std::optional<Size> last = editorSize(plugin))
            std::cout << "editor size at the screenshot: " << *last << "\n";
        reportSettling(run, shown);
        written = writeScreenshot(*window, run.screenshot);
    }
    plugin.dispatch(vst::effEditClose);
    window->handleEvents(0);
    window.reset();
    if (log) {
        log->update(plugin);  // an edit the close ended
        if (!log->good()) {
            std::cerr << "qrv-host: cannot write " << run.automationLog << "\n";
            written = false;
        } else {
            std::cout << "automation log: " << run.automationLog << " (" << log->lines() << " edits)\n";
        }
    }
    std::cout << "editor: shown for " << seconds(shown.duration) << ", " << shown.idleCalls << " idle calls, "
              << (shown.closedByUser ? "closed by the user" : shown.stopped ? "closed on a signal" : "closed") << "\n";
    return written ? 0 : 1;
}

int showTestWindow(const WindowRun& run)
{
    std::string error;
    std::unique_ptr<HostWindow> window = HostWindow::open("qrv-host: window test", kTestWidth, kTestHeight, error);
    if (!window || !window->showTestPattern(error)) {
        std::cerr << "qrv-host: " << error << "\n";
        return 1;
    }
    std::cout << "window size: " << Size{kTestWidth, kTestHeight} << "\n";
    const Shown shown = showWindow(*window, nullptr, run);
    bool written = true;
    if (!run.screenshot.empty() && !shown.closedByUser) {
        reportSettling(run, shown);
        written = writeScreenshot(*window, run.screenshot);
    }
    window.reset();
    std::cout << "window test: shown for " << seconds(shown.duration) << ", " << shown.idleCalls << " idle turns, "
              << (shown.closedByUser ? "closed by the user" : shown.stopped ? "closed on a signal" : "closed") << "\n";
    return written ? 0 : 1;
}

}  // namespace host
