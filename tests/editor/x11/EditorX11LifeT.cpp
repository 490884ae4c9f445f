// The instrument's window through the library's entry point in real X windows, treated as hosts
// treat plug-in windows: opened and closed two hundred times in one process while the audio thread
// renders, and its parent destroyed before the editor is closed. Nothing may crash, fail an X
// request, or leave a window, a descriptor or memory behind.
#include <gtest/gtest.h>


#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "SoundFixtures.h"
#include "ProcessCounts.h"
#include "TestSupport.h"
#include "editor/x11/XEditor.h"

namespace {

using xeditor::XEditor;

constexpr int kCycles = 200;
/// Growth of the resident memory allowed over the cycles: allocator and library caches settle
/// within it, while a window's pixels alone (927 x 524 x 4 bytes, twice) leaked every cycle would
/// pass it within three cycles.
constexpr long kResidentGrowthKiB = 8 * 1024;
// Under AddressSanitizer freed memory waits in its quarantine (hundreds of MiB), so the resident
// size says nothing; LeakSanitizer checks for leaks at the end of the process instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// Every window of the server, as xwininfo -root -tree lists them.
int windowsBelow(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    int total = static_cast<int>(count);
    for (unsigned i = 0; i < count; ++i)
        total += windowsBelow(display, children[i]);
    if (children)
        XFree(children);
    return total;
}

/// The host's audio thread: notes in blocks of 256 frames until stopped, counting the blocks and
/// any sample that is not finite.
struct AudioThread {
    explicit AudioThread(host::Plugin& plugin) : plugin_(plugin)
    {
        plugin.setSampleRate(48000.0);
        plugin.setBlockSize(256);
        plugin.resume();
        thread_ = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<long> blocks{0};
    std::atomic<long> notFinite{0};

private:
    void run()
    {
        float left[256], right[256];
        float* outputs[] = {left, right};
        for (long block = 0; !stop_; ++block) {
            const auto key = static_cast<std::uint8_t>(48 + block / 8 % 24);
            const bool on = block % 8 == 0, off = block % 8 == 4;
            const host::MidiMessage note{0, {std::uint8_t(on ? 0x90 : 0x80), key, std::uint8_t(on ? 100 : 0)}, 3};
            plugin_.process({&note, on || off ? 1u : 0u}, 256, outputs);
            for (int i = 0; i < 256; ++i)
                notFinite += !std::isfinite(left[i]) || !std::isfinite(right[i]);
            ++blocks;
        }
    }
    host::Plugin& plugin_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EditorX11, OpensAndClosesTwoHundredTimesWhileTheAudioThreadRenders)
{
    QRV_REQUIRE_X_SERVER();
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    XEditor window;
    ASSERT_TRUE(window.load());
    AudioThread audio(*window.plugin);
    // Libraries' first-use state (pictures, fonts, Xlib's locale and input method) comes first.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(window.open());
        window.idle();
        window.close();
    }
    const Window root = DefaultRootWindow(window.host.display);
    const int windows = windowsBelow(window.host.display, root);
    const auto descriptors = test::openDescriptors();
    const long resident = test::residentKiB();
    ASSERT_TRUE(window.idleUntil([&] { return audio.blocks > 0; }));
    const long blocksBefore = audio.blocks;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(window.open()) << "cycle " << i;
        for (int turn = 0; turn < 3; ++turn)
            window.idle();
        window.close();
    }
    const long blocksDuring = audio.blocks - blocksBefore;
    const int windowsAfter = windowsBelow(window.host.display, root);
    const auto descriptorsAfter = test::openDescriptors();
    const long residentAfter = test::residentKiB();
    ASSERT_TRUE(window.open());
    const std::optional<std::uint64_t> failed = window.failedRequests();
    window.close();
    audio.stop();

    std::cout << kCycles << " cycles: " << blocksDuring << " audio blocks rendered meanwhile; windows " << windows
              << " -> " << windowsAfter << ", descriptors " << descriptors << " -> " << descriptorsAfter
              << ", resident " << resident << " -> " << residentAfter << " KiB, failed X requests "
              << failed.value_or(~0ull) << "\n";
    EXPECT_EQ(windowsAfter, windows);
    EXPECT_EQ(window.host.childCount(window.parent), 0);
    EXPECT_EQ(descriptorsAfter, descriptors);
    if (kResidentSizeMeaningful) {
        EXPECT_LT(residentAfter - resident, kResidentGrowthKiB);
    }
    EXPECT_EQ(failed, 0u);
    EXPECT_GT(blocksDuring, 0) << "the audio thread rendered while the windows came and went";
    EXPECT_EQ(audio.notFinite, 0);
}

TEST(EditorX11, SurvivesAParentDestroyedBeforeTheCloseAndOpensAgain)
{
    QRV_REQUIRE_X_SERVER();
    test::IsolatedSettings settings;
    test::writeSineSet(test::configureDataFolder(settings) / "01-Sitar", 441.0f);
    const xeditor::Picture expected = xeditor::headlessSnapshot({}, "reopened");
    // The host closes the editor at once after destroying its window, or idles it first (the
    // window then learns that it is gone).
    for (bool idleFirst : {false, true}) {
        SCOPED_TRACE(idleFirst ? "idled, then closed" : "closed at once");
        XEditor window;
        ASSERT_TRUE(window.open());
        window.idle();
        const std::uint64_t failedBefore = window.failedRequests().value_or(0);
        XDestroyWindow(window.host.display, window.parent);
        XSync(window.host.display, False);
        if (idleFirst)
            for (int turn = 0; turn < 3; ++turn)
                window.idle();
        window.close();
        // The instrument plays on.
        float left[512], right[512];
        float* outputs[] = {left, right};
        const host::MidiMessage note{0, {0x90, 60, 100}, 3};
        window.plugin->process({&note, 1}, 512, outputs);
        EXPECT_GT(std::fabs(left[511]) + std::fabs(right[511]), 0.0f);
        EXPECT_TRUE(std::isfinite(left[511]) && std::isfinite(right[511]));

        // A new window for the same instance: it shows what it must.
        window.parent = 0;
        ASSERT_TRUE(window.open());
        window.idleUntil([] { return true; });
        const std::uint64_t failed = window.failedRequests().value_or(~0ull) - failedBefore;
        std::cout << (idleFirst ? "idled first" : "closed at once") << ": " << failed
                  << " failed X requests caught\n";
        if (!idleFirst)
            EXPECT_GT(failed, 0u) << "the window closed on a destroyed parent could not know; its requests failed";
        else
            EXPECT_EQ(failed, 0u) << "a window that knows its parent is gone makes no request";
        EXPECT_EQ(xeditor::differingPixels(window.screenshot(), expected), 0);
        window.close();
    }
}

}  // namespace
