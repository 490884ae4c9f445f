// qrv-audition: plays every program of an instrument through its entry point and reports how loud
// each is, whether it clips and whether its tail ends, grouped by the kind its name ends with; or,
// given tunes, each program's BS.1770 loudness over them, against a target.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library/DataFolder.h"
#include "tools/audition/Audition.h"

namespace {

constexpr int kVolume = 13;  // the Volume parameter: a linear factor, at most 1

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-audition [--data-folder ROOT] [--first N] [--last N] [--jobs N]\n"
        "                    [--tune FILE.mid ... [--seconds S] [--target LUFS [--tolerance LU]]] PLUGIN.so\n"
        "Plays a short phrase with every program (or programs N to M) of the plug-in and prints per program\n"
        "its RMS and peak level in dBFS and how long its tail rings; then, for the programs whose names end\n"
        "alike (\"... Dry\", \"... Wide Hall\"), the spread of their loudness. Exit 1 when a program clips,\n"
        "gives no finite output or its tail does not end. --data-folder ROOT makes ROOT the data folder\n"
        "root for this run only (a private settings folder; the user's own settings are not touched).\n"
        "\n"
        "With --tune (once per MIDI file) each program plays the tunes one after another instead: their\n"
        "notes, bends and pressure, without drums (channel 10), program changes or controllers, the first\n"
        "S seconds of each (default 20) and 2 s of tail. Printed per program: the BS.1770 integrated\n"
        "loudness in LUFS over all tunes and over each; per kind and for the whole bank their span. With\n"
        "--target the deviation of each program from LUFS and the Volume that would bring it there are\n"
        "printed too, and the exit status is 1 when a program lies more than LU (default 1) from it, clips\n"
        "or gives no finite output. Programs named \"Init\" are left out of the summaries. --jobs N plays\n"
        "N programs at a time, each in an instance of its own (default 1).\n",
        out);
}

std::string kindOf(const std::string& name)
{
    // The kind is the name without its first word (the instrument): "Sitar Wide Hall" → "Wide Hall".
    const auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

struct Span {
    double low = 1e9, high = -1e9;
    void add(double v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

struct Measured {
    std::string name;
    float volume = 0.0f;
    audition::Loudness loudness;
    std::string error;
};

// Plays the tunes with programs first..last, `jobs` programs at a time, each in an instance of its own.
std::vector<Measured> measure(const std::string& plugin, int first, int last, int jobs,
                              const std::vector<audition::Tune>& tunes)
{
    std::vector<Measured> measured(static_cast<std::size_t>(last - first + 1));
    std::atomic<int> next{first}, done{0};
    auto work = [&] {
        for (int program; (program = next++) <= last;) {
            Measured& m = measured[static_cast<std::size_t>(program - first)];
            // An instance of its own for each program: its random draws (the tone and pitch
            // deviations) start where they always do, whichever programs other threads play.
            std::string error;
            auto instance = host::Plugin::load(plugin, error);
            if (!instance) {
                m.error = error;
                continue;
            }
            m.name = instance->programNameIndexed(program).value_or("?");
            m.loudness = audition::loudness(*instance, program, tunes);
            m.volume = instance->getParameter(kVolume);
            std::fprintf(stderr, "\r%d/%d", ++done, last - first + 1);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < jobs; ++i)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    std::fprintf(stderr, "\n");
    return measured;
}

int auditionTunes(const std::string& plugin, int first, int last, int jobs, const std::vector<audition::Tune>& tunes,
                  bool hasTarget, double target, double tolerance)
{
    const std::vector<Measured> measured = measure(plugin, first, last, jobs, tunes);
    bool fault = false;
    std::printf("%-4s %-24s %8s", "#", "program", "LUFS");
    for (const audition::Tune& tune : tunes)
        std::printf(" %10.10s", tune.name.c_str());
    if (hasTarget)
        std::printf(" %7s %7s %7s", "dev LU", "Volume", "to hit");
    std::printf("\n");
    std::map<std::string, Span> kinds;
    Span bank;
    double worst = 0.0;
    std::string worstName;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const Measured& m = measured[i];
        if (!m.error.empty()) {
            std::fprintf(stderr, "qrv-audition: %s\n", m.error.c_str());
            return 1;
        }
        const audition::Loudness& l = m.loudness;
        const bool bad = !l.finite || l.peakDb >= 0.0;
        std::printf("%-4d %-24s %8.2f", first + static_cast<int>(i), m.name.c_str(), l.wholeLufs);
        for (double lufs : l.tuneLufs)
            std::printf(" %10.2f", lufs);
        const bool counted = m.name != "Init";
        const double deviation = l.wholeLufs - target;
        bool outside = false;
        if (hasTarget) {
            // Loudness scales with the Volume factor: 20·log10 of its ratio in LU.
            const double volume = m.volume * std::pow(10.0, -deviation / 20.0);
            outside = counted && std::fabs(deviation) > tolerance;
            std::printf(" %+7.2f %7.3f %7.3f", deviation, m.volume, volume);
        }
        std::printf("%s\n", bad ? (l.peakDb >= 0.0 ? "  CLIPS" : "  NOT FINITE") : outside ? "  OUTSIDE" : "");
        fault = fault || bad || outside;
        if (counted) {
            kinds[kindOf(m.name)].add(l.wholeLufs);
            bank.add(l.wholeLufs);
            if (hasTarget && std::fabs(deviation) > std::fabs(worst)) {
                worst = deviation;
                worstName = m.name;
            }
        }
    }
    std::printf("\n%-24s %9s %9s %8s\n", "kind", "min LUFS", "max LUFS", "span LU");
    for (const auto& [kind, span] : kinds)
        std::printf("%-24s %9.2f %9.2f %8.2f\n", kind.c_str(), span.low, span.high, span.high - span.low);
    std::printf("%-24s %9.2f %9.2f %8.2f\n", "(all)", bank.low, bank.high, bank.high - bank.low);
    if (hasTarget)
        std::printf("target %.2f LUFS, tolerance %.2f LU: worst %+.2f LU (%s)\n", target, tolerance, worst,
                    worstName.c_str());
    return fault ? 1 : 0;
}

int auditionPhrase(const std::string& plugin, int first, int last)
{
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
    return fault ? 1 : 0;
}

bool number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root, plugin;
    std::vector<std::string> tuneFiles;
    int first = 0, last = 127, jobs = 1;
    double seconds = 20.0, target = 0.0, tolerance = 1.0;
    bool hasTarget = false, ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--data-folder" && more) {
            root = argv[++i];
        } else if (arg == "--first" && more) {
            first = std::atoi(argv[++i]);
        } else if (arg == "--last" && more) {
            last = std::atoi(argv[++i]);
        } else if (arg == "--jobs" && more) {
            jobs = std::atoi(argv[++i]);
        } else if (arg == "--tune" && more) {
            tuneFiles.push_back(argv[++i]);
        } else if (arg == "--seconds" && more) {
            ok = number(argv[++i], seconds) && seconds > 0.0;
        } else if (arg == "--target" && more) {
            ok = number(argv[++i], target);
            hasTarget = true;
        } else if (arg == "--tolerance" && more) {
            ok = number(argv[++i], tolerance) && tolerance >= 0.0;
        } else if (plugin.empty() && arg.rfind("--", 0) != 0) {
            plugin = arg;
        } else {
            ok = false;
        }
    }
    if (!ok || plugin.empty() || first < 0 || last > 127 || first > last || jobs < 1 || jobs > 64 ||
        (hasTarget && tuneFiles.empty())) {
        usage(stderr);
        return 2;
    }
    std::vector<audition::Tune> tunes;
    for (const std::string& file : tuneFiles) {
        try {
            const auto slash = file.find_last_of('/');
            std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1);
            name = name.substr(0, name.rfind(".mid"));
            tunes.push_back(audition::tuneFrom(name, midifile::read(file), seconds));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "qrv-audition: %s: %s\n", file.c_str(), error.what());
            return 1;
        }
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
    const int status = tunes.empty() ? auditionPhrase(plugin, first, last)
                                     : auditionTunes(plugin, first, last, jobs, tunes, hasTarget, target, tolerance);
    if (!root.empty()) {
        std::string cleanup = std::string("rm -rf '") + configTemplate + "'";
        if (std::system(cleanup.c_str()) != 0)
            std::fprintf(stderr, "qrv-audition: could not remove %s\n", configTemplate);
    }
    return status;
}
