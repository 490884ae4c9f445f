// Loading a sound set against reading its files, warm and cold.
//
// Method: the largest set of the demo library (07-Nylon Guitar, three files, about 49 MB; the
// build makes it when the General MIDI SoundFont is installed). Each iteration either
//   - BM_SoundSetLoad*: loads the set's three files as the plug-in's loading thread does, one
//     QUORsnd::loadFile each into readers made before timing, or
//   - BM_SoundSetRead*: reads the same files whole with open/read into memory allocated for them
//     in the iteration (what no loader can go below).
// *Warm: the files are in the page cache (read once before timing). *Cold: before each iteration,
// untimed, posix_fadvise(POSIX_FADV_DONTNEED) drops these files' pages from the cache, so the
// reads come from the disk (or whatever lies below the file system). Items processed are bytes
// of the files; bench/scripts/load_ratio.sh divides load by read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "library/QUORsnd.h"

namespace {

#if defined(QRV_DEMO_ROOT)
const std::string kSet = std::string(QRV_DEMO_ROOT) + "/Brelvox Data/Ombrelin/Ombrelin QRV Data/07-Nylon Guitar/";
#else
const std::string kSet;
#endif
const std::array<std::string, 3> kFiles = {kSet + "MainS.QUORsnd", kSet + "Symp.QUORsnd", kSet + "Drone.QUORsnd"};

long long fileBytes()
{
    long long total = 0;
    for (const std::string& path : kFiles) {
        struct stat s {};
        if (stat(path.c_str(), &s) != 0)
            return -1;
        total += s.st_size;
    }
    return total;
}

void dropFromCache()
{
    for (const std::string& path : kFiles) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            fdatasync(fd);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }
}

void readWhole(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat s {};
    fstat(fd, &s);
    std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(s.st_size)]);
    for (off_t at = 0; at < s.st_size;) {
        const ssize_t n = read(fd, bytes.get() + at, static_cast<std::size_t>(s.st_size - at));
        if (n <= 0)
            break;
        at += n;
    }
    close(fd);
    benchmark::DoNotOptimize(bytes.get());
}

template <bool load, bool cold>
void run(benchmark::State& state)
{
    const long long bytes = fileBytes();
    if (bytes < 0) {
        state.SkipWithError(("no demo set at " + kSet + " (build with the General MIDI SoundFont installed)").c_str());
        return;
    }
    std::array<std::unique_ptr<library::QUORsnd>, 3> readers;
    for (auto& reader : readers)
        reader = std::make_unique<library::QUORsnd>();
    for (const std::string& path : kFiles)
        readWhole(path);  // into the cache
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache();
            state.ResumeTiming();
        }
        for (int i = 0; i < 3; ++i) {
            if (load)
                readers[i]->loadFile(kFiles[i].c_str(), false);
            else
                readWhole(kFiles[i]);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK_TEMPLATE(run, true, false)->Name("BM_SoundSetLoadWarm")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(run, false, false)->Name("BM_SoundSetReadWarm")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(run, true, true)->Name("BM_SoundSetLoadCold")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(run, false, true)->Name("BM_SoundSetReadCold")->Unit(benchmark::kMillisecond);

}  // namespace
