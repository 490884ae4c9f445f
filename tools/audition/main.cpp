// qrv-audition: plays every program of an instrument through its entry point and reports how loud
// each is, whether it clips and whether its tail ends, grouped by the kind its name ends with.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/DataFolder.h"
#include "tools/audition/Audition.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-audition [--data-folder ROOT] [--first N] [--last N] PLUGIN.so\n"
        "Plays a short phrase with every program (or programs N to M) of the plug-in and prints per program\n"
        "its RMS and peak level in dBFS and how long its tail rings; then, for the programs whose names end\n"
        "alike (\"... Dry\", \"... Wide Hall\"), the spread of their loudness. Exit 1 when a program clips,\n"
        "gives no finite output or its tail does not end. --data-folder ROOT makes ROOT the data folder\n"
        "root for this run only (a private settings folder; the user's own settings are not touched).\n",
        out);
}

std::string kindOf(const std::string& name)
{
    // The kind is the name without its first word (the instrument): "Sitar Wide Hall" → "Wide Hall".
    const auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root, plugin;
    int first = 0, last = 127;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--data-folder" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--first" && i + 1 < argc) {
            first = std::atoi(argv[++i]);
        } else if (arg == "--last" && i + 1 < argc) {
            last = std::atoi(argv[++i]);
        } else if (plugin.empty() && arg.rfind("--", 0) != 0) {
            plugin = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (plugin.empty() || first < 0 || last > 127 || first > last) {
        usage(stderr);
        return 2;
    }
    char configTemplate[] = "/tmp/qrv-audition-XXXXXX";
    if (!root.empty()) {
        if (!mkdtemp(configTemplate)) {
            std::perror("qrv-audition: mkdtemp");
            return 1;
        }
        setenv("XDG_CONFIG_HOME", configTemplate, 1);
        library::writeRegistryText(root.c_str(), library::kDataFolderSetting);
    }
    bool fault = false;
    std::map<std::string, std::vector<double>> kinds;
    std::printf("%-4s %-24s %9s %9s %8s\n", "#", "program", "RMS dBFS", "peak", "tail s");
    for (int program = first; program <= last; ++program) {
        std::string error;
        auto instance = host::Plugin::load(plugin, error);
        if (!instance) {
            std::fprintf(stderr, "qrv-audition: %s\n", error.c_str());
            return 1;
        }
        const std::string name = instance->programNameIndexed(program).value_or("?");
        const audition::Result result = audition::play(*instance, program);
        const bool bad = !result.finite || result.peakDb >= 0.0 || !result.tailEnds;
        fault = fault || bad;
        std::printf("%-4d %-24s %9.1f %9.1f %8.1f%s\n", program, name.c_str(), result.rmsDb, result.peakDb,
                    result.tailSeconds, bad ? (result.peakDb >= 0.0 ? "  CLIPS" : !result.tailEnds ? "  TAIL DOES NOT END" : "  NOT FINITE") : "");
        std::fprintf(stderr, "\r%d/%d", program - first + 1, last - first + 1);
        if (name != "Init")
            kinds[kindOf(name)].push_back(result.rmsDb);
    }
    std::fprintf(stderr, "\n");
    std::printf("\n%-24s %6s %9s %9s\n", "kind", "count", "min RMS", "max RMS");
    for (const auto& [kind, levels] : kinds) {
        double low = 1e9, high = -1e9;
        for (double level : levels) {
            low = std::min(low, level);
            high = std::max(high, level);
        }
        std::printf("%-24s %6zu %9.1f %9.1f\n", kind.c_str(), levels.size(), low, high);
    }
    if (!root.empty()) {
        std::string cleanup = std::string("rm -rf '") + configTemplate + "'";
        if (std::system(cleanup.c_str()) != 0)
            std::fprintf(stderr, "qrv-audition: could not remove %s\n", configTemplate);
    }
    return fault ? 1 : 0;
}
