// qrv-sf2sets: builds the instrument's sound sets from SoundFont 2 presets, lists a SoundFont, checks written sets.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"
#include "tools/sf2/Convert.h"
#include "tools/sf2/SoundFont.h"
#include "tools/soundset/SoundSet.h"

namespace {

namespace fs = std::filesystem;

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-sf2sets --sf2 FILE --list\n"
        "       qrv-sf2sets --sf2 FILE --info BANK:PROGRAM\n"
        "       qrv-sf2sets --sf2 FILE --table TABLE --out DATA_FOLDER [--only NAME] [--jobs N]\n"
        "       qrv-sf2sets --check DATA_FOLDER\n"
        "\n"
        "--list    prints the SoundFont's presets as bank:program and name.\n"
        "--info    prints the regions a preset resolves into: keys, velocities, sample, root key,\n"
        "          tuning, loop, attenuation, filter and volume envelope.\n"
        "--table   converts every sound set of the library table (one line per set:\n"
        "          'NN-Name | MainS | Symp | Drone', each file 'BANK:PROGRAM oneshot SECONDS' or\n"
        "          'BANK:PROGRAM looped', optionally followed by 'vel V') into\n"
        "          DATA_FOLDER/NN-Name/{MainS,Symp,Drone}.QUORsnd; --only NAME converts the one set\n"
        "          whose folder (\"02-Koto\") or name (\"Koto\") it is; --jobs N converts N files at\n"
        "          once (default: the processors there are).\n"
        "--check   reads back every set in DATA_FOLDER and reports zones, key coverage, loop seams,\n"
        "          level; exits 1 when anything is wrong.\n"
        "Progress and errors go to standard error.\n",
        out);
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool parsePresetNumber(const std::string& text, int& bank, int& program)
{
    char tail = 0;
    return std::sscanf(text.c_str(), "%d:%d%c", &bank, &program, &tail) == 2 && bank >= 0 && program >= 0 &&
           program <= 127;
}

std::string describe(const sf2::FileRecipe& recipe)
{
    char text[64];
    if (recipe.looped)
        std::snprintf(text, sizeof text, "%d:%d looped", recipe.bank, recipe.program);
    else
        std::snprintf(text, sizeof text, "%d:%d one-shot %.1f s", recipe.bank, recipe.program, recipe.seconds);
    return text;
}

int listPresets(const sf2::SoundFont& font)
{
    std::vector<sf2::PresetHeader> presets = font.presets();
    std::sort(presets.begin(), presets.end(),
              [](const auto& a, const auto& b) { return std::tie(a.bank, a.program) < std::tie(b.bank, b.program); });
    for (const auto& preset : presets)
        std::printf("%3d:%-3d  %s\n", preset.bank, preset.program, preset.name.c_str());
    return 0;
}

int presetInfo(const sf2::SoundFont& font, const std::string& which)
{
    int bank = 0, program = 0;
    if (!parsePresetNumber(which, bank, program)) {
        std::fprintf(stderr, "qrv-sf2sets: '%s' is not BANK:PROGRAM\n", which.c_str());
        return 2;
    }
    std::vector<sf2::Region> regions;
    std::string error;
    if (!font.regions(bank, program, regions, error)) {
        std::fprintf(stderr, "qrv-sf2sets: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d:%d %s: %zu regions\n", bank, program, font.findPreset(bank, program)->name.c_str(), regions.size());
    std::printf("keys     vel      sample                       root tune(c) rate   seconds loop(s)        mode "
                "att(dB) fc(Hz) Q(dB) hold(s) decay(s) sustain(dB)\n");
    for (const auto& r : regions) {
        std::string name = font.samples()[r.sample].name;
        if (r.rightSample >= 0)
            name += " + " + font.samples()[r.rightSample].name;
        char loop[32] = "-";
        if (r.looped())
            std::snprintf(loop, sizeof loop, "%.3f-%.3f", (r.loopStart - r.start) / double(r.sampleRate),
                          (r.loopEnd - r.start) / double(r.sampleRate));
        std::printf("%3d-%-3d  %3d-%-3d  %-28s %4d %7.1f %6u %7.3f %-14s %4d %7.1f %6.0f %5.1f %7.3f %8.3f %11.1f\n",
                    r.keyLow, r.keyHigh, r.velocityLow, r.velocityHigh, name.c_str(), r.rootKey, r.tuningCents(),
                    r.sampleRate, (r.end - r.start) / double(r.sampleRate), loop, r.sampleMode, r.attenuation / 10,
                    r.filterFc >= 13500 ? 0.0 : 8.176 * std::pow(2.0, r.filterFc / 1200), r.filterQ / 10,
                    std::pow(2.0, r.holdVolEnv / 1200), std::pow(2.0, r.decayVolEnv / 1200), r.sustainVolEnv / 10);
    }
    return 0;
}

bool matchesOnly(const std::string& folder, const std::string& only)
{
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    return lower(folder) == lower(only) || lower(folder.substr(3)) == lower(only);
}

struct FileResult {
    std::size_t zones = 0;
    double seconds = 0;
    std::size_t bytes = 0;
    bool done = false;
};

int convertLibrary(const sf2::SoundFont& font, const std::string& tablePath, const std::string& outFolder,
                   const std::string& only, unsigned jobs)
{
    std::string text, error;
    if (!readText(tablePath, text)) {
        std::fprintf(stderr, "qrv-sf2sets: cannot read %s\n", tablePath.c_str());
        return 1;
    }
    std::vector<sf2::SoundSetRecipe> sets;
    if (!sf2::parseLibraryTable(text, sets, error)) {
        std::fprintf(stderr, "%s: %s\n", tablePath.c_str(), error.c_str());
        return 1;
    }
    if (!only.empty()) {
        std::erase_if(sets, [&](const auto& set) { return !matchesOnly(set.folder, only); });
        if (sets.empty()) {
            std::fprintf(stderr, "qrv-sf2sets: the table has no set '%s'\n", only.c_str());
            return 1;
        }
    }
    // Every preset must be there before anything is written, so a wrong number leaves no half set.
    for (const auto& set : sets)
        for (const sf2::FileRecipe* recipe : {&set.mainS, &set.symp, &set.drone})
            if (!font.findPreset(recipe->bank, recipe->program)) {
                std::fprintf(stderr, "%s: line %d (%s): the SoundFont has no preset %d:%d\n", tablePath.c_str(), set.line,
                             set.folder.c_str(), recipe->bank, recipe->program);
                return 1;
            }
    const auto began = std::chrono::steady_clock::now();
    const std::size_t tasks = sets.size() * 3;
    std::vector<FileResult> results(tasks);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> finished{0};
    std::mutex printing;
    // A set's files wait in memory until all three are made; the set is then written as a whole.
    std::vector<std::array<sampletools::SampleFile, 3>> pending(sets.size());
    std::vector<int> made(sets.size(), 0);
    auto work = [&] {
        for (std::size_t task; !failed && (task = next++) < tasks;) {
            const auto& set = sets[task / 3];
            const int which = static_cast<int>(task % 3);
            const sf2::FileRecipe& recipe = which == 0 ? set.mainS : which == 1 ? set.symp : set.drone;
            sampletools::SampleFile file;
            std::vector<std::string> notes;
            std::string message;
            bool ok = sf2::convertPreset(font, recipe, file, notes, message);
            if (!ok)
                message = set.folder + "/" + soundset::kSetFileNames[which] + " (table line " + std::to_string(set.line) +
                          ", " + describe(recipe) + "): " + message;
            std::unique_lock lock(printing);
            if (!ok) {
                failed = true;
                std::fprintf(stderr, "qrv-sf2sets: %s\n", message.c_str());
                continue;
            }
            FileResult& result = results[task];
            result.done = true;
            result.zones = file.zones.size();
            for (const auto& zone : file.zones)
                result.seconds += static_cast<double>(zone.samples.size()) / sf2::kOutputRate;
            result.bytes = soundset::encodedBytes(file);
            std::fprintf(stderr, "[%2zu/%zu] %s/%s  %s: %zu zones, %.1f s, %.1f MB\n", ++finished, tasks,
                         set.folder.c_str(), soundset::kSetFileNames[which], describe(recipe).c_str(), result.zones,
                         result.seconds, result.bytes / 1e6);
            for (const auto& note : notes)
                std::fprintf(stderr, "        note: %s\n", note.c_str());
            auto& files = pending[task / 3];
            files[static_cast<std::size_t>(which)] = std::move(file);
            if (++made[task / 3] < 3)
                continue;
            lock.unlock();
            ok = soundset::writeSet(outFolder, set.folder, {&files[0], &files[1], &files[2]}, message);
            files = {};
            if (!ok) {
                lock.lock();
                failed = true;
                std::fprintf(stderr, "qrv-sf2sets: %s: %s\n", set.folder.c_str(), message.c_str());
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < std::max(1u, jobs); ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    if (failed)
        return 1;

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "\n%-20s %21s %21s %21s %9s\n", "set", "MainS zones/s", "Symp zones/s", "Drone zones/s", "MB");
    std::size_t totalBytes = 0;
    double totalSeconds = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        std::size_t bytes = 0;
        std::fprintf(stderr, "%-20s", sets[s].folder.c_str());
        for (int which = 0; which < 3; ++which) {
            const FileResult& result = results[3 * s + which];
            std::fprintf(stderr, " %10zu %8.1f s", result.zones, result.seconds);
            bytes += result.bytes;
            totalSeconds += result.seconds;
        }
        totalBytes += bytes;
        std::fprintf(stderr, " %9.1f\n", bytes / 1e6);
    }
    std::fprintf(stderr, "%zu sets, %.0f s of audio, %.1f MB, converted in %.1f s\n", sets.size(), totalSeconds,
                 totalBytes / 1e6, elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string sf2Path, tablePath, outFolder, only, info, checkFolder;
    bool list = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qrv-sf2sets: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            into = argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--sf2") {
            value(sf2Path);
        } else if (arg == "--table") {
            value(tablePath);
        } else if (arg == "--out") {
            value(outFolder);
        } else if (arg == "--only") {
            value(only);
        } else if (arg == "--info") {
            value(info);
        } else if (arg == "--check") {
            value(checkFolder);
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--jobs") {
            std::string count;
            value(count);
            char* end = nullptr;
            const long n = std::strtol(count.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 64) {
                std::fprintf(stderr, "qrv-sf2sets: --jobs takes 1 to 64\n");
                return 2;
            }
            jobs = static_cast<unsigned>(n);
        } else {
            std::fprintf(stderr, "qrv-sf2sets: unknown argument '%s'\n\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    if (!checkFolder.empty())
        return soundset::checkSets(checkFolder, "qrv-sf2sets", stdout, stderr);
    const bool convert = !tablePath.empty() || !outFolder.empty();
    if (sf2Path.empty() || (list + !info.empty() + convert) != 1 || (convert && (tablePath.empty() || outFolder.empty()))) {
        usage(stderr);
        return 2;
    }
    sf2::SoundFont font;
    std::string error;
    std::fprintf(stderr, "reading %s\n", sf2Path.c_str());
    if (!font.load(sf2Path, error)) {
        std::fprintf(stderr, "qrv-sf2sets: %s\n", error.c_str());
        return 1;
    }
    if (list)
        return listPresets(font);
    if (!info.empty())
        return presetInfo(font, info);
    return convertLibrary(font, tablePath, outFolder, only, jobs);
}
