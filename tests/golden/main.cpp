// qrv-golden: renders the golden performance through a plug-in, and (on Linux) compares a render
// with the stored reference or makes a new reference.
//
//   qrv-golden --render OUT.raw PLUGIN          interleaved float32 frames (both builds)
//   qrv-golden --compare RAW REFERENCE.flac     the summary line; exit 0 when within the tolerance
//   qrv-golden --write-reference REFERENCE.flac PLUGIN
//
// The data folder setting points at a private folder while it renders: on Linux through a private
// XDG_CONFIG_HOME, on Windows in the user's registry key, whose old value it puts back afterwards.
// The Windows DLLs under Wine render with --render and the Linux build compares
// (tests/scripts/windows_dll.sh; a 64-bit build renders with its memory above 4 GB, see
// tests/win32/HighAddresses.h); the reference is remade, after a change that means to change the
// sound, with --write-reference tests/golden/reference.flac build/release/Ombrelin-QRV.so.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "GoldenPerformance.h"
#include "library/DataFolder.h"
#if defined(_WIN32)
#include "win32/HighAddresses.h"
#else
#include "GoldenReference.h"
#endif

namespace {

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: qrv-golden --render OUT.raw PLUGIN\n"
#if !defined(_WIN32)
                 "       qrv-golden --compare RAW REFERENCE.flac\n"
                 "       qrv-golden --write-reference REFERENCE.flac PLUGIN\n"
#endif
                 "Renders the golden performance (%d s, every layer sounding) through PLUGIN; --render writes\n"
                 "it as interleaved float32 frames. --compare measures a render against the reference:\n"
                 "error energy over the reference's, whole, per program and per second, within %.0f dB.\n"
                 "--write-reference makes a new reference (24-bit FLAC) and prints its rounding error.\n",
                 golden::kSeconds, golden::kToleranceDb);
}

/// A private folder for the library, and the data folder setting pointing at it while it lives.
class PrivateLibrary {
public:
    PrivateLibrary()
        : root_(std::filesystem::temp_directory_path() /
                ("qrv-golden-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::create_directories(root_);
#if defined(_WIN32)
        old_ = library::readDataFolderSetting();
#else
        setenv("XDG_CONFIG_HOME", (root_ / "config").string().c_str(), 1);
#endif
        golden::writeLibrary(root_ / "root");
    }
    ~PrivateLibrary()
    {
#if defined(_WIN32)
        library::writeRegistryText(old_ ? old_->c_str() : "", library::kDataFolderSetting);
#endif
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PrivateLibrary(const PrivateLibrary&) = delete;
    PrivateLibrary& operator=(const PrivateLibrary&) = delete;

private:
    std::filesystem::path root_;
    std::optional<std::string> old_;
};

golden::Stereo renderWithPrivateLibrary(const char* plugin)
{
    PrivateLibrary library;
    std::string error;
    golden::Stereo render = golden::render(plugin, error);
    if (render.empty())
        std::fprintf(stderr, "qrv-golden: %s\n", error.c_str());
    return render;
}

void printRender(const golden::Stereo& render)
{
    std::printf("golden render: %zu frames, checksum 0x%016" PRIx64 "\n", render.left.size(),
                golden::checksum(render));
}

#if !defined(_WIN32)
int compareWithReference(const golden::Stereo& render, const char* referencePath)
{
    std::string error;
    const golden::Stereo reference = golden::readReference(referencePath, error);
    if (reference.empty()) {
        std::fprintf(stderr, "qrv-golden: %s\n", error.c_str());
        return 1;
    }
    const golden::Difference d = golden::compare(render, reference);
    const bool within = d.within();
    std::printf("golden comparison: %s: %s %.0f dB\n", d.describe().c_str(), within ? "within" : "NOT within",
                golden::kToleranceDb);
    return within ? 0 : 1;
}
#endif

int run(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    if (argc == 4 && !std::strcmp(argv[1], "--render")) {
        const golden::Stereo render = renderWithPrivateLibrary(argv[3]);
        if (render.empty())
            return 1;
        printRender(render);
        if (!golden::writeRaw(argv[2], render)) {
            std::fprintf(stderr, "qrv-golden: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
#if !defined(_WIN32)
    if (argc == 4 && !std::strcmp(argv[1], "--compare")) {
        const golden::Stereo render = golden::readRaw(argv[2]);
        if (render.empty()) {
            std::fprintf(stderr, "qrv-golden: %s holds no render\n", argv[2]);
            return 1;
        }
        printRender(render);
        return compareWithReference(render, argv[3]);
    }
    if (argc == 4 && !std::strcmp(argv[1], "--write-reference")) {
        const golden::Stereo render = renderWithPrivateLibrary(argv[3]);
        if (render.empty())
            return 1;
        printRender(render);
        std::string error;
        if (!golden::writeReference(argv[2], render, error)) {
            std::fprintf(stderr, "qrv-golden: cannot write %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        const golden::Stereo stored = golden::readReference(argv[2], error);
        if (stored.empty()) {
            std::fprintf(stderr, "qrv-golden: %s\n", error.c_str());
            return 1;
        }
        std::printf("rounding of the stored form: %s\n", golden::compare(stored, render).describe().c_str());
        return 0;
    }
#endif
    usage(stderr);
    return 2;
}

int runCaught(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qrv-golden: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    return win32checks::runAboveFourGigabytes(&runCaught, argc, argv);
#else
    return runCaught(argc, argv);
#endif
}
