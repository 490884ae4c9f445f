// qrv-settings: shows or sets the instrument's settings (the data folder root, the memory for sound
// sets, the interpolation) from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/DataFolder.h"
#include "platform/os/Settings.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-settings [--show]\n"
        "       qrv-settings --data-root ROOT [--keep-existing]\n"
        "       qrv-settings --sound-set-memory MB\n"
        "       qrv-settings --interpolation linear|high\n"
        "\n"
        "Shows or sets where the instrument finds its data folder. The data folder is\n"
        "ROOT/Brelvox Data/Ombrelin/Ombrelin QRV Data/ and holds the sound sets, the Scale folder\n"
        "and Default.bnk. The setting is kept in the settings file shown by --show (on Windows:\n"
        "the registry); a plug-in reads it when it starts.\n"
        "\n"
        "  --show            print the settings file, the stored root and the data folder (default)\n"
        "  --data-root ROOT  store ROOT as the data folder root\n"
        "  --keep-existing   with --data-root: leave a root that is already set alone\n"
        "  --sound-set-memory MB\n"
        "                    store how many megabytes the loaded sound sets may take (0: the\n"
        "                    default, 512 in the 64-bit build and 192 in the 32-bit one)\n"
        "  --interpolation linear|high\n"
        "                    how the strings read their samples between frames: linear (the\n"
        "                    default, the instrument's own sound) or high, an 8-tap windowed sinc\n"
        "                    that keeps a haze of images off low notes, at about ten times the\n"
        "                    reading work of a voice (a fraction of a percent of a core)\n"
        "  --help            this text\n",
        out);
}

void show()
{
    const auto root = library::readDataFolderSetting();
    std::printf("settings file: %s\n", os::SettingsKey::filePath().c_str());
    std::printf("data root:     %s\n", root ? root->c_str() : "(not set)");
    const library::DataFolder folder = library::findDataFolder();
    std::printf("data folder:   %s\n", folder.missing ? "(none)" : folder.path.c_str());
    std::printf("set memory:    %zu MB%s\n", library::soundSetMemoryBytes() >> 20,
                library::readRegistryNumber(library::kSoundSetMemorySetting) ? "" : " (the default)");
    const bool high = library::readRegistryNumber(library::kInterpolationSetting) == 1;
    std::printf("interpolation: %s\n", high ? "high" : "linear (the default)");
}

int storeInterpolation(const std::string& mode)
{
    if (mode != "linear" && mode != "high") {
        std::fprintf(stderr, "qrv-settings: --interpolation is linear or high, not '%s'\n", mode.c_str());
        return 2;
    }
    os::SettingsKey key;
    if (!key.setNumber(library::kInterpolationSetting, mode == "high" ? 1u : 0u)) {
        std::fprintf(stderr, "qrv-settings: cannot store the setting in %s\n", os::SettingsKey::filePath().c_str());
        return 1;
    }
    std::printf("interpolation set: %s (instances started from now on read it)\n", mode.c_str());
    return 0;
}

int storeSoundSetMemory(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || text[0] == '-' || megabytes > 0xFFFFFFFFull) {
        std::fprintf(stderr, "qrv-settings: --sound-set-memory wants a whole number of megabytes, not '%s'\n",
                     text.c_str());
        return 2;
    }
    os::SettingsKey key;
    if (!key.setNumber(library::kSoundSetMemorySetting, static_cast<std::uint32_t>(megabytes))) {
        std::fprintf(stderr, "qrv-settings: cannot store the setting in %s\n", os::SettingsKey::filePath().c_str());
        return 1;
    }
    std::printf("sound-set memory set: %llu MB%s\n", megabytes, megabytes ? "" : " (the default)");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = nullptr;
    bool keepExisting = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--show") {
        } else if (arg == "--keep-existing") {
            keepExisting = true;
        } else if (arg == "--data-root" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--sound-set-memory" && i + 1 < argc) {
            return storeSoundSetMemory(argv[++i]);
        } else if (arg == "--interpolation" && i + 1 < argc) {
            return storeInterpolation(argv[++i]);
        } else {
            std::fprintf(stderr, "qrv-settings: unknown argument '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    if (!root) {
        show();
        return 0;
    }
    if (std::strlen(root) < 4 || std::strlen(root) >= library::kSettingBufferSize) {
        std::fprintf(stderr, "qrv-settings: a data root has 4 to %zu characters\n", library::kSettingBufferSize - 1);
        return 2;
    }
    if (keepExisting) {
        const auto existing = library::readDataFolderSetting();
        if (existing && existing->size() > 3) {
            std::printf("data root already set, kept: %s\n", existing->c_str());
            return 0;
        }
    }
    if (!library::writeRegistryText(root, library::kDataFolderSetting)) {
        std::fprintf(stderr, "qrv-settings: cannot store the setting in %s\n", os::SettingsKey::filePath().c_str());
        return 1;
    }
    std::printf("data root set: %s\n", root);
    return 0;
}
