// qrv-bench-memory: what several instances of the plug-in in one process cost in memory and
// wake-ups, and how long a change to a set that is not in memory takes, loaded as a DAW loads them
// (bench/README.md).
//
//   qrv-bench-memory --rss 1,2,4,8,16 PLUGIN [DATA_ROOT]
//       starts instances one after another on the demo library, each resumed and rendering (so
//       each fills the sets its bank plays), and prints the process's resident memory once it has
//       settled at each count asked for, and how many instances still play a note
//   qrv-bench-memory --wakeups SECONDS PLUGIN [DATA_ROOT]
//       one settled instance, then SECONDS with the host stopped (no call) and SECONDS with the
//       host rendering silence in blocks of 512 at 44.1 kHz: the context switches of every thread
//       but the host's (/proc/self/task/*/status), per second
//   qrv-bench-memory --change REPEATS PLUGIN [DATA_ROOT]
//       the end-to-end time of a program change to the library's largest set while it is not in
//       memory, on the audio thread in a real-time render, from the block that asks until the first
//       audible block, against reading the set's three files into fresh memory and against loading
//       them as the loading thread does, outside the plug-in; medians of REPEATS
//
// DATA_ROOT defaults to the demo library of the build. Settings are private to the run on Linux;
// under Windows (--rss alone) they are the registry's, which the Wine script keeps in a prefix of its
// own, and the memory counted is the process's addresses in use (committed and reserved), which a
// 32-bit process has 2 GB of, and those committed.
#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/VstHost.h"
#include "library/DataFolder.h"
#include "library/QUORsnd.h"
#include "params/ParameterIndex.h"
#include "platform/os/Settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kBlock = 512;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: qrv-bench-memory --rss COUNTS PLUGIN [DATA_ROOT]\n"
                 "       qrv-bench-memory --wakeups SECONDS PLUGIN [DATA_ROOT]\n"
                 "       qrv-bench-memory --change REPEATS PLUGIN [DATA_ROOT]\n"
                 "Measures instances of PLUGIN in one process: resident memory at each instance count of\n"
                 "COUNTS (e.g. 1,2,4,8,16), context switches per second of the plug-in's threads while idle,\n"
                 "or a change to a set not in memory against reading its files. DATA_ROOT holds\n"
                 "\"Brelvox Data/...\"; by default the build's demo library.\n");
}

#if defined(_WIN32)

constexpr const char* kResidentName = "addresses in use";
constexpr const char* kPeakName = "committed";

/// What the Linux build reads from /proc/self/status, as far as Windows tells it: "VmRSS" the
/// addresses in use (committed and reserved), "VmHWM" those committed, in kB (VirtualQuery).
long statusKilobytes(const char* field)
{
    const bool committedOnly = std::strcmp(field, "VmHWM") == 0;
    std::uint64_t used = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (committedOnly ? region.State == MEM_COMMIT : region.State != MEM_FREE)
            used += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return static_cast<long>(used / 1024);
}

#else

constexpr const char* kResidentName = "resident";
constexpr const char* kPeakName = "peak resident";

/// A field of /proc/self/status, in kB.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

/// Context switches (voluntary + involuntary) of each thread of the process, by thread id.
std::map<long, long> switchesByThread()
{
    std::map<long, long> switches;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        long total = 0;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        switches[std::strtol(task.path().filename().c_str(), nullptr, 10)] = total;
    }
    return switches;
}

#endif

struct Instance {
    std::unique_ptr<host::Plugin> plugin;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    /// One block; the loudest sample of it.
    float block(std::span<const host::MidiMessage> events = {})
    {
        float* outputs[2] = {left.data(), right.data()};
        plugin->process(events, kBlock, outputs);
        float peak = 0.0f;
        for (int i = 0; i < kBlock; ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        return peak;
    }
};

Instance start(const char* path)
{
    std::string error;
    Instance instance;
    instance.plugin = host::Plugin::load(path, error);
    if (!instance.plugin) {
        std::printf("the host could not make another instance: %s\n", error.c_str());
        return instance;
    }
    instance.plugin->setSampleRate(kRate);
    instance.plugin->setBlockSize(kBlock);
    instance.plugin->resume();
    instance.block();  // the first block waits for its program's set
    return instance;
}

/// Waits until the resident memory has not grown for a second (the instances' fills are done).
long settledResidentKilobytes()
{
    long last = statusKilobytes("VmRSS");
    auto still = Clock::now();
    while (Clock::now() - still < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = statusKilobytes("VmRSS");
        if (now > last + 256) {
            last = now;
            still = Clock::now();
        }
    }
    return statusKilobytes("VmRSS");
}

int measureResidentMemory(const char* plugin, const std::string& counts)
{
    std::vector<long> wanted;
    std::stringstream list(counts);
    for (std::string item; std::getline(list, item, ',');)
        wanted.push_back(std::strtol(item.c_str(), nullptr, 10));
    const long before = statusKilobytes("VmRSS");
    std::vector<Instance> all;
    long one = 0;
    for (long count : wanted) {
        while (static_cast<long>(all.size()) < count) {
            all.push_back(start(plugin));
            if (!all.back().plugin)
                return 1;
        }
        const long resident = settledResidentKilobytes();
        if (one == 0)
            one = resident;
        // Whether every instance still plays: a note each, its loudest sample over a few blocks.
        long playing = 0;
        for (Instance& instance : all) {
            const host::MidiMessage noteOn{0, {0x90, 60, 110}, 3}, noteOff{0, {0x80, 60, 0}, 3};
            float peak = instance.block({&noteOn, 1});
            for (int block = 0; block < 8; ++block)
                peak = std::max(peak, instance.block());
            instance.block({&noteOff, 1});
            playing += peak > 1e-4f;
        }
        std::printf("%2ld instances: %s %7.1f MB (%.2fx one instance; the host alone %.1f MB), %s %7.1f MB; %ld play\n",
                    count, kResidentName, resident / 1024.0, static_cast<double>(resident) / static_cast<double>(one),
                    before / 1024.0, kPeakName, statusKilobytes("VmHWM") / 1024.0, playing);
        std::fflush(stdout);
    }
    return 0;
}

#if !defined(_WIN32)

int measureWakeUps(const char* plugin, double seconds)
{
    Instance instance = start(plugin);
    if (!instance.plugin)
        return 1;
    settledResidentKilobytes();
    const long host = static_cast<long>(::gettid());
    const auto ours = [&](const std::map<long, long>& before, const std::map<long, long>& after) {
        long total = 0;
        for (const auto& [thread, count] : after)
            if (thread != host)
                total += count - (before.count(thread) ? before.at(thread) : 0);
        return total;
    };
    const auto period = std::chrono::duration<double>(static_cast<double>(kBlock) / kRate);
    for (const bool rendering : {false, true}) {
        const std::map<long, long> before = switchesByThread();
        const auto begin = Clock::now();
        auto next = begin;
        while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
            if (rendering)
                instance.block();
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
        const std::map<long, long> after = switchesByThread();
        std::printf("host %s: the plug-in's %zu thread(s) switched %ld times in %.0f s: %.2f wake-ups per second\n",
                    rendering ? "rendering silence" : "stopped", after.size() - 1, ours(before, after), seconds,
                    static_cast<double>(ours(before, after)) / seconds);
    }
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Reads the three files whole with read(2), the plain baseline of a load: into fresh memory
/// (pages the system maps anew, zeroing each), or into memory of the process's that it has touched
/// before (the kernel's copy alone).
double secondsToReadFiles(const std::vector<fs::path>& files, bool freshPages)
{
    static std::vector<std::vector<char>> touched;
    const auto begin = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        const auto size = static_cast<std::size_t>(fs::file_size(files[i]));
        char* memory = nullptr;
        if (freshPages) {
            void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            memory = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        } else {
            touched.resize(files.size());
            if (touched[i].size() < size)
                touched[i].assign(size, 1);  // touched before the clock of the next round
            memory = touched[i].data();
        }
        std::size_t got = 0;
        while (fd >= 0 && memory && got < size) {
            const ssize_t n = ::read(fd, memory + got, size - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got != size)
            std::fprintf(stderr, "qrv-bench-memory: short read of %s\n", files[i].c_str());
        if (freshPages && memory)
            ::munmap(memory, size);
        if (fd >= 0)
            ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

/// Loads the three files as the loading thread does, into the same sample tables each round (the
/// memory the allocator took back from the round before, as the loading thread's comes back from
/// the sets that left).
double secondsToLoadFiles(const std::vector<fs::path>& files)
{
    static const auto tables = std::make_unique<library::QUORsnd[]>(3);
    const auto begin = Clock::now();
    for (std::size_t i = 0; i < files.size() && i < 3; ++i)
        tables[i].loadFile(files[i].c_str());
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

int measureChange(const char* plugin, int repeats, const fs::path& dataFolder)
{
    Instance instance = start(plugin);
    if (!instance.plugin)
        return 1;
    // The programs of the factory bank by their sets: the largest set, and two others to go through.
    std::map<int, int> programOfSet;
    for (int program = 0; program < instance.plugin->programCount(); ++program) {
        instance.plugin->setProgram(program);
        programOfSet.emplace(static_cast<int>(instance.plugin->getParameter(qrv::param::SoundSet)), program);
    }
    std::map<int, std::uintmax_t> sizes;
    std::map<int, std::vector<fs::path>> files;
    for (const auto& entry : fs::directory_iterator(dataFolder)) {
        const int code = std::atoi(entry.path().filename().c_str()) - 1;
        if (!entry.is_directory() || !programOfSet.count(code))
            continue;
        for (const char* name : {"MainS", "Symp", "Drone"}) {
            files[code].push_back(entry.path() / (std::string(name) + ".QUORsnd"));
            sizes[code] += fs::file_size(files[code].back());
        }
    }
    if (sizes.size() < 3) {
        std::fprintf(stderr, "qrv-bench-memory: the bank plays fewer than three sets\n");
        return 1;
    }
    const int largest = std::max_element(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    std::vector<int> others;
    for (const auto& [code, size] : sizes)
        if (code != largest && others.size() < 2)
            others.push_back(code);

    const host::MidiMessage noteOff{0, {0x80, 60, 0}, 3};
    // Plays a program from a MIDI program change on the audio thread, with a note in the same
    // block; the seconds until the first audible block. The instance is silent before.
    const auto change = [&](int code) {
        const host::MidiMessage events[] = {
            {0, {0xC0, static_cast<std::uint8_t>(programOfSet[code]), 0}, 2}, {0, {0x90, 60, 110}, 3}};
        const auto begin = Clock::now();
        float peak = instance.block(events);
        while (peak < 1e-4f)
            peak = instance.block();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        instance.block({&noteOff, 1});
        for (int quiet = 0; quiet < kRate / kBlock;)  // a second of silence
            quiet = instance.block() < 1e-6f ? quiet + 1 : 0;
        return seconds;
    };
    std::vector<double> changes, reads, freshReads, loads;
    for (int round = 0; round < repeats + 1; ++round) {
        // Two other sets in between: the largest one is then in nobody's use, and leaves.
        change(others[0]);
        change(others[1]);
        const double seconds = change(largest);
        const double read = secondsToReadFiles(files[largest], false);
        const double freshRead = secondsToReadFiles(files[largest], true);
        const double load = secondsToLoadFiles(files[largest]);
        if (round > 0) {  // the first round warms the page cache and touches the reused memory
            changes.push_back(seconds);
            reads.push_back(read);
            freshReads.push_back(freshRead);
            loads.push_back(load);
        }
    }
    std::printf("set %d (%.1f MB in three files), medians of %d:\n"
                "  a change to it while not in memory, to its first audible block: %.1f ms\n"
                "  loading its files as the loading thread does, outside the plug-in: %.1f ms\n"
                "  reading them into memory touched before: %.1f ms; into fresh pages: %.1f ms\n"
                "  change / read = %.2f (into fresh pages %.2f); change / load = %.2f\n",
                largest + 1, sizes[largest] / 1048576.0, repeats, 1e3 * median(changes), 1e3 * median(loads),
                1e3 * median(reads), 1e3 * median(freshReads), median(changes) / median(reads),
                median(changes) / median(freshReads), median(changes) / median(loads));
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (argc < 4 || argc > 5) {
        usage(stderr);
        return 2;
    }
    const std::string mode = argv[1], value = argv[2];
    const char* plugin = argv[3];
#ifdef QRV_DEMO_ROOT
    fs::path root = argc == 5 ? fs::path(argv[4]) : fs::path(QRV_DEMO_ROOT);
#else
    if (argc != 5) {
        usage(stderr);
        return 2;
    }
    fs::path root = argv[4];
#endif
    root = fs::absolute(root);
    const fs::path dataFolder = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";

    // Private settings: the data root, and for the change a budget that keeps no set beside those in use.
#if defined(_WIN32)
    library::writeRegistryText(root.string().c_str(), library::kDataFolderSetting);
    if (mode != "--rss") {
        std::fprintf(stderr, "qrv-bench-memory: only --rss is measured under Windows\n");
        return 2;
    }
    const int result = measureResidentMemory(plugin, value);
    return result;
#else
    const fs::path config = fs::temp_directory_path() / ("qrv-bench-memory-" + std::to_string(::getpid()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    library::writeRegistryText(root.c_str(), library::kDataFolderSetting);
    if (mode == "--change") {
        os::SettingsKey key;
        key.setNumber(library::kSoundSetMemorySetting, 1);
    }

    int result = 2;
    if (mode == "--rss")
        result = measureResidentMemory(plugin, value);
    else if (mode == "--wakeups")
        result = measureWakeUps(plugin, std::strtod(value.c_str(), nullptr));
    else if (mode == "--change")
        result = measureChange(plugin, std::max(1, std::atoi(value.c_str())), dataFolder);
    else
        usage(stderr);
    std::error_code ignored;
    fs::remove_all(config, ignored);
    return result;
#endif
}
