// The instrument's window through the library's entry point in a real X window of a private Xvfb,
// as a host shows it: the plug-in loaded with dlopen + VSTPluginMain, a top-level window of the
// test's own connection as the parent, effEditIdle from this thread. Real input comes from
// xdotool (through the server's XTEST extension) on a thread of its own while this thread idles
// the editor; what the window shows is read back from the server (XGetImage) and set against the
// window's headless snapshot, drawn by another instance of the plug-in with no screen.
#pragma once

#include <gtest/gtest.h>

// Before Xlib, whose macros (KeyPress) would rename the hook's types.
#include "editor/EditorHook.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/x11/XServer.h"
#include "host/VstHost.h"

namespace xeditor {

using namespace std::chrono_literals;

inline constexpr int kWidth = 927;
inline constexpr int kHeight = 524;
/// Longest wait for the window to have handled what was sent to it; a loaded machine is slow.
inline constexpr auto kPatience = 60s;

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0;
}

#define QRV_REQUIRE_INPUT_TOOLS(...)                                                     \
    for (const char* tool_ : {__VA_ARGS__})                                             \
        if (!xeditor::haveTool(tool_)) {                                                 \
            if (x11test::serverRequired())                                               \
                FAIL() << tool_ << " is missing (scripts/install-deps.sh installs it)"; \
            GTEST_SKIP() << tool_ << " is missing";                                      \
        }

/// Opaque pixels read back from the server or from a PNG file, rows top to bottom, 0xRRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

/// Where the window tests leave their pictures: <build>/editor-screenshots/x11-NAME.
inline std::string screenshotPath(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(QRV_BINARY_DIR) / "editor-screenshots";
    std::filesystem::create_directories(folder);
    return (folder / ("x11-" + name)).string();
}

inline bool writePng(const Picture& picture, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(picture.rgb.size() * 3);
    for (std::uint32_t p : picture.rgb)
        bytes.insert(bytes.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

inline Picture readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        picture.rgb.push_back((std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2]);
    return picture;
}

/// Pixels of two pictures of one size that differ inside area (left, top, right, bottom); the whole
/// picture by default. -1 when the sizes differ.
inline long differingPixels(const Picture& a, const Picture& b, int left = 0, int top = 0, int right = kWidth,
                            int bottom = kHeight)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return -1;
    long count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += a.at(x, y) != b.at(x, y);
    return count;
}

/// What window shows now, its children in it, as the server has it on display; empty when it cannot
/// be read.
inline Picture grab(Display* display, Window window, int width = kWidth, int height = kHeight)
{
    XSync(display, False);
    Picture picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return picture;
}

/// What the plug-in's window looks like for these parameter values (index, value) set by the host,
/// drawn with no screen by a new instance (the process's settings and data folder), kept as
/// x11-NAME-headless.png.
inline Picture headlessSnapshot(const std::vector<std::pair<int, float>>& values, const std::string& name)
{
    std::string error;
    auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin)
        return {};
    for (const auto& [index, value] : values)
        plugin->setParameter(index, value);
    EXPECT_EQ(plugin->dispatch(vst::effEditOpen), 1);
    std::string path = screenshotPath(name + "-headless.png");
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kWritePng, path.data()), 1);
    plugin->dispatch(vst::effEditClose);
    return readPng(path);
}

/// The plug-in's window in a host window of its size, idled on this thread while input arrives.
struct XEditor {
    x11test::HostConnection host;
    Window parent = 0;
    std::unique_ptr<host::Plugin> plugin;

    bool load()
    {
        std::string error;
        plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        EXPECT_TRUE(plugin) << error;
        return plugin != nullptr;
    }
    bool open()
    {
        if (!plugin && !load())
            return false;
        if (!parent)
            parent = host.makeParent(kWidth, kHeight);
        return openIn(parent);
    }
    bool openIn(Window window)
    {
        return plugin->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window))) == 1;
    }
    void close()
    {
        plugin->dispatch(vst::effEditClose);
        plugin->dispatch(vst::effEditIdle);
    }
    void idle() { plugin->dispatch(vst::effEditIdle); }

    /// Idles the editor as a host does until done() holds; false when it does not within kPatience.
    bool idleUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            idle();
            std::this_thread::sleep_for(5ms);
        }
        idle();  // what the last events changed is drawn and sent
        return true;
    }
    /// Runs one xdotool command line (in the parent's coordinates, see at()) on a thread of its own
    /// while idling the editor; the events are in the server's queues when it returns.
    void xdotool(const std::string& arguments)
    {
        std::atomic<bool> done{false};
        std::thread user([&] {
            const std::string line = "xdotool " + arguments + " >/dev/null 2>&1";
            EXPECT_EQ(std::system(line.c_str()), 0) << line;
            done = true;
        });
        while (!done) {
            idle();
            std::this_thread::sleep_for(5ms);
        }
        user.join();
        idle();
    }
    /// Runs the xdotool commands one after the other on a thread of their own while this thread
    /// idles the editor. Menus and their nested loops run inside the idle calls, so that thread
    /// watches the window on a connection of its own: each command after the first goes once the
    /// window shows that the one before it was handled (its picture differs from the one before
    /// that command went: a menu opened, an item lit). When it does not within kPatience the test
    /// fails there, the rest is not sent and an Escape closes what may be open.
    void input(const std::vector<std::string>& commands)
    {
        std::atomic<bool> done{false};
        std::thread user([&] {
            const auto run = [](const std::string& command) {
                const std::string line = "xdotool " + command + " >/dev/null 2>&1";
                EXPECT_EQ(std::system(line.c_str()), 0) << line;
            };
            Display* watcher = XOpenDisplay(nullptr);
            EXPECT_NE(watcher, nullptr) << "no connection to watch the window on";
            for (std::size_t i = 0; watcher && i < commands.size(); ++i) {
                const Picture before = grab(watcher, parent);
                run(commands[i]);
                if (i + 1 == commands.size())
                    break;
                const auto deadline = std::chrono::steady_clock::now() + kPatience;
                while (differingPixels(grab(watcher, parent), before) == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(5ms);
                if (differingPixels(grab(watcher, parent), before) == 0) {
                    ADD_FAILURE() << "the window showed nothing new within " << kPatience.count()
                                  << " s after: xdotool " << commands[i];
                    run("key Escape");
                    break;
                }
            }
            if (watcher)
                XCloseDisplay(watcher);
            done = true;
        });
        while (!done) {
            idle();
            std::this_thread::sleep_for(10ms);
        }
        user.join();
        idle();
    }
    std::string at(int x, int y) const
    {
        return "mousemove --window " + std::to_string(parent) + " " + std::to_string(x) + " " + std::to_string(y);
    }
    void controller(int number, int value)
    {
        float left[64], right[64];
        float* outputs[] = {left, right};
        const host::MidiMessage cc{0, {0xB0, std::uint8_t(number), std::uint8_t(value)}, 3};
        plugin->process({&cc, 1}, 64, outputs);
    }
    /// What the parent window shows now, the editor's child window in it, as the server has it.
    Picture screenshot() { return grab(host.display, parent); }
    /// Idles the editor until what the window shows differs from before; false when it does not
    /// within kPatience.
    bool idleUntilChanged(const Picture& before)
    {
        return idleUntil([&] { return differingPixels(screenshot(), before) != 0; });
    }
    /// The plug-in's own window inside the parent (its only child); None while there is none.
    Window editorWindow()
    {
        Window root = 0, up = 0, *children = nullptr, editor = None;
        unsigned count = 0;
        if (XQueryTree(host.display, parent, &root, &up, &children, &count) && count == 1)
            editor = children[0];
        if (children)
            XFree(children);
        return editor;
    }
    /// The window that has the keyboard, as the server has it.
    Window keyboardFocus()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(host.display, &focus, &revert);
        return focus;
    }
    /// Failed window requests the plug-in's windows caught so far; nullopt while none is shown.
    std::optional<std::uint64_t> failedRequests()
    {
        std::uint64_t count = 0;
        if (plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kFailedWindowRequests,
                             &count) != 1)
            return std::nullopt;
        return count;
    }
};

}  // namespace xeditor
