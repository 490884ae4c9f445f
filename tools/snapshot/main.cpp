// qrv-snapshot: opens a plug-in's editor window with no screen, as a host would open it, and writes
// what the window shows as a PNG file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/EditorHook.h"
#include "library/DataFolder.h"
#include "host/VstHost.h"

namespace {

constexpr const char* kUsage = "usage: qrv-snapshot [options] PLUGIN.so OUTPUT.png\n"
                               "       qrv-snapshot --help\n";

constexpr const char* kHelp =
    "Loads the VST 2.4 plug-in PLUGIN.so the way a DAW does, opens its editor window with no screen\n"
    "(the views are drawn into the window's own pixels), lets it draw everything pending and writes\n"
    "the window to OUTPUT.png. The plug-in must be Ombrelin-QRV or another that answers its editor\n"
    "requests (effVendorSpecific 'QRVe').\n"
    "\n"
    "options:\n"
    "  --program N           select program N (from 0) before the window opens\n"
    "  --param #INDEX=VALUE  set the parameter with that index (from 0) to VALUE before the window\n"
    "                        opens; repeatable, applied in order after --program\n"
    "  --click X,Y           a left click at window pixel (X, Y) once the window is open; repeatable\n"
    "  --data-folder ROOT    let the plug-in find its data below ROOT, an existing folder: for this\n"
    "                        run the settings are read from a private folder (through\n"
    "                        XDG_CONFIG_HOME) whose \"Brelvox_Data\" setting is ROOT\n"
    "  --no-data-folder      the same with no data folder setting at all, as on a first start\n"
    "  --help                this text\n"
    "\n"
    "Without --data-folder or --no-data-folder the user's own settings are read.\n"
    "Exit status 0 when the picture was written, 1 on a failure, 2 on a usage error.\n";

struct Click {
    double x, y;
};

struct Options {
    std::string plugin, output;
    std::optional<int> program;
    std::vector<std::pair<int, float>> parameters;
    std::vector<Click> clicks;
    std::optional<std::string> dataFolder;
    bool noDataFolder = false;
};

int usage(const std::string& problem)
{
    std::fprintf(stderr, "qrv-snapshot: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

bool parseNumber(const std::string& text, double& number)
{
    char* end = nullptr;
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0;
}

/// A private settings folder read for the rest of the process's life; removed at the end.
class PrivateSettings {
public:
    ~PrivateSettings()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    bool create(const std::optional<std::string>& root)
    {
        std::error_code failed;
        std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        std::string pattern = ((failed ? std::filesystem::path("/tmp") : base) / "qrv-snapshot-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        folder_ = pattern;
        if (setenv("XDG_CONFIG_HOME", folder_.c_str(), 1) != 0)
            return false;
        return !root || library::writeRegistryText(root->c_str(), library::kDataFolderSetting);
    }

private:
    std::filesystem::path folder_;
};

void mouse(host::Plugin& plugin, editor::hook::MouseAction action, Click at)
{
    editor::hook::MouseEvent event{action, at.x, at.y, 1u, 0.0f};
    plugin.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &event);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--program") {
            const auto text = value();
            double n = 0;
            if (!text || !parseNumber(*text, n) || n < 0 || n > 127 || n != static_cast<int>(n))
                return usage("--program needs a program number 0..127");
            options.program = static_cast<int>(n);
        } else if (arg == "--param") {
            const auto text = value();
            const size_t equals = text ? text->find('=') : std::string::npos;
            double index = 0, number = 0;
            if (!text || (*text)[0] != '#' || equals == std::string::npos ||
                !parseNumber(text->substr(1, equals - 1), index) || index < 0 || index > 1e6 ||
                index != static_cast<int>(index) || !parseNumber(text->substr(equals + 1), number))
                return usage("--param wants #INDEX=VALUE, as #13=0.5");
            options.parameters.emplace_back(static_cast<int>(index), static_cast<float>(number));
        } else if (arg == "--click") {
            const auto text = value();
            const size_t comma = text ? text->find(',') : std::string::npos;
            Click click{};
            if (!text || comma == std::string::npos || !parseNumber(text->substr(0, comma), click.x) ||
                !parseNumber(text->substr(comma + 1), click.y))
                return usage("--click wants X,Y in window pixels");
            options.clicks.push_back(click);
        } else if (arg == "--data-folder") {
            const auto text = value();
            std::error_code failed;
            if (!text || !std::filesystem::is_directory(*text, failed))
                return usage("--data-folder needs an existing folder");
            options.dataFolder = std::filesystem::absolute(*text, failed).string();
        } else if (arg == "--no-data-folder") {
            options.noDataFolder = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usage("give the plug-in and the PNG file to write");
    if (options.dataFolder && options.noDataFolder)
        return usage("--data-folder and --no-data-folder exclude each other");
    options.plugin = positional[0];
    options.output = positional[1];

    PrivateSettings settings;  // outlives the plug-in, which reads the settings while it runs
    if ((options.dataFolder || options.noDataFolder) && !settings.create(options.dataFolder)) {
        std::fprintf(stderr, "qrv-snapshot: cannot make a private settings folder\n");
        return 1;
    }
    std::string problem;
    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(options.plugin, problem);
    if (!plugin) {
        std::fprintf(stderr, "qrv-snapshot: %s\n", problem.c_str());
        return 1;
    }
    if (!(plugin->effect()->flags & vst::effFlagsHasEditor)) {
        std::fprintf(stderr, "qrv-snapshot: %s has no editor\n", options.plugin.c_str());
        return 1;
    }
    if (options.program)
        plugin->setProgram(*options.program);
    for (const auto& [index, number] : options.parameters) {
        if (index >= plugin->parameterCount()) {
            std::fprintf(stderr, "qrv-snapshot: the plug-in has no parameter %d\n", index);
            return 2;
        }
        plugin->setParameter(index, number);
    }

    vst::ERect* rect = nullptr;
    plugin->dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (plugin->dispatch(vst::effEditOpen) == 0) {
        std::fprintf(stderr, "qrv-snapshot: the editor did not open\n");
        return 1;
    }
    for (const Click& click : options.clicks) {
        mouse(*plugin, editor::hook::MouseAction::down, click);
        mouse(*plugin, editor::hook::MouseAction::up, click);
    }
    plugin->dispatch(vst::effEditIdle);
    std::string path = options.output;
    const bool written = plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kWritePng,
                                          path.data()) != 0;
    plugin->dispatch(vst::effEditClose);
    if (!written) {
        std::fprintf(stderr, "qrv-snapshot: cannot write %s\n", options.output.c_str());
        return 1;
    }
    if (rect)
        std::printf("%s: %d x %d\n", options.output.c_str(), rect->right - rect->left, rect->bottom - rect->top);
    return 0;
}
