// qrv-bench-instance: busy or idle instances of the plug-in, loaded as a DAW loads them, rendered
// for the whole-process measurements in bench/README.md.
//
//   qrv-bench-instance [--idle | --strings] --frames N PLUGIN
//       renders N frames of one instance after two seconds of warming up; the N frames are rendered
//       inside qrv_bench_measured_run, so callgrind counts them alone with
//       --toggle-collect=qrv_bench_measured_run (bench/scripts/instructions_per_frame.sh)
//   qrv-bench-instance --instances K --blocks B PLUGIN
//       K busy instances on this one thread, B blocks of 512 frames each, every instance's block
//       timed by the wall clock and by the thread's CPU clock; prints for each the 99th
//       percentile of one instance's block and of all K together, and the busy instances one core
//       carries by each at 44.1 kHz
//
// The instance plays the golden performance's library and its first program (tests/golden): main
// string with glide and aftertouch vibrato, drone, sympathetic strings, tone filters, flanger and
// reverb. Busy: twelve keys held (twelve sympathetic strings sounding) with channel pressure on,
// and every quarter second a thirteenth key pressed or let go, so the main string glides between
// two notes all the time. Idle: no note ever, effects long silent. Strings: re-struck and held
// strings on recordings that end: both sets' zones are one-shot sines of a fifth of a second that decay,
// the third program (each key pressed restarts the main string) plays, the twelve keys are held
// past the end of their recordings (from the first second on their strings read the silent tail
// behind the samples) and the thirteenth key strikes the main string again every half second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <ctime>
#include <vector>

#include "golden/GoldenPerformance.h"
#include "host/VstHost.h"
#include "OneZoneSet.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kWarmUpFrames = 2 * kRate;
constexpr int kGlidePeriod = kRate / 4;
constexpr int kHeldKeys[12] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67};
constexpr int kGlideKey = 72;
constexpr int kStringsProgram = 2;  // the golden bank's retriggering program
constexpr int kRecordingFrames = test::kFixtureRate / 5;

enum class Scene { glide, idle, strings };

/// The golden library's two sets with one-shot zones: a fifth of a second of a sine that decays by
/// 60 dB (under two seconds even where a string plays it three octaves down), then the reader's
/// silent tail.
void writeEndingSets(const fs::path& root)
{
    const fs::path data = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data";
    for (const auto& [folder, hz, rootKey] : {std::tuple{"01-A", 441.0, 69}, std::tuple{"02-B", 330.0, 60}}) {
        std::vector<float> samples = test::sineSamples(hz, kRecordingFrames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] *= static_cast<float>(std::pow(1e-3, static_cast<double>(i) / kRecordingFrames));
        sampletools::SampleFile file = test::oneZoneFile(std::move(samples), rootKey);
        file.zones[0].loopStart = -1;
        file.zones[0].loopEnd = 0;
        std::string error;
        if (!test::writeOneFileSet(data / folder, file, error)) {
            std::fprintf(stderr, "qrv-bench-instance: %s\n", error.c_str());
            std::exit(1);
        }
    }
}

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: qrv-bench-instance [--idle | --strings] --frames N PLUGIN\n"
                 "       qrv-bench-instance --instances K --blocks B PLUGIN\n"
                 "Renders busy (or idle) instances of PLUGIN at 44.1 kHz in blocks of 512 frames (--strings: busy\n"
                 "with re-struck strings and strings held past the end of one-shot recordings): N frames of\n"
                 "one instance inside qrv_bench_measured_run (for callgrind's --toggle-collect), or K instances\n"
                 "for B blocks with every instance's block timed (99th percentiles, instances per core).\n");
}

/// One instance and the frame it has rendered up to; its events follow from the frame alone.
struct Instance {
    std::unique_ptr<host::Plugin> plugin;
    bool busy = true;
    long strikePeriod = kGlidePeriod;  // the thirteenth key: pressed or let go once a period
    long frame = 0;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::vector<host::MidiMessage> due;
    /// Energy of the last block, to tell busy from silent (computed outside the measured frames).
    double energy() const
    {
        double e = 0.0;
        for (int i = 0; i < kBlock; ++i)
            e += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        return e;
    }

    void block()
    {
        due.clear();
        if (busy) {
            if (frame == 0) {
                for (int key : kHeldKeys)
                    due.push_back({0, {0x90, static_cast<std::uint8_t>(key), 100}, 3});
                due.push_back({1, {0xD0, 90, 0}, 2});
            }
            const long next = (frame / strikePeriod + 1) * strikePeriod;
            if (next < frame + kBlock) {
                const bool press = (next / strikePeriod) % 2 == 1;
                due.push_back({static_cast<int>(next - frame), {static_cast<std::uint8_t>(press ? 0x90 : 0x80), kGlideKey,
                                                                static_cast<std::uint8_t>(press ? 100 : 64)}, 3});
            }
        }
        float* outputs[2] = {left.data(), right.data()};
        plugin->process(due, kBlock, outputs);
        frame += kBlock;
    }
};

Instance makeInstance(const char* path, Scene scene)
{
    std::string error;
    Instance instance;
    instance.plugin = host::Plugin::load(path, error);
    if (!instance.plugin) {
        std::fprintf(stderr, "qrv-bench-instance: %s\n", error.c_str());
        std::exit(1);
    }
    instance.busy = scene != Scene::idle;
    if (scene == Scene::strings) {
        instance.plugin->setProgram(kStringsProgram);
        instance.strikePeriod = kGlidePeriod / 2;  // pressed every half second
    }
    instance.plugin->setSampleRate(kRate);
    instance.plugin->setBlockSize(kBlock);
    instance.plugin->setPlaying(true);
    // Offline while warming up, so the first block waits for the sound sets to load.
    instance.plugin->setOfflineRendering(true);
    instance.plugin->resume();
    while (instance.frame < kWarmUpFrames)
        instance.block();
    instance.plugin->setOfflineRendering(false);
    return instance;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

}  // namespace

/// Renders the frames callgrind counts; kept out of line under a plain name for --toggle-collect.
extern "C" __attribute__((noinline)) void qrv_bench_measured_run(Instance* instance, long frames)
{
    for (long done = 0; done < frames; done += kBlock)
        instance->block();
}

int main(int argc, char** argv)
{
    Scene scene = Scene::glide;
    long frames = 0, instances = 0, blocks = 0;
    const char* plugin = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--idle" || a == "--strings") {
            if (scene != Scene::glide) {
                usage(stderr);
                return 2;
            }
            scene = a == "--idle" ? Scene::idle : Scene::strings;
        } else if ((a == "--frames" || a == "--instances" || a == "--blocks") && i + 1 < argc) {
            const long v = std::strtol(argv[++i], nullptr, 10);
            (a == "--frames" ? frames : a == "--instances" ? instances : blocks) = v;
        } else if (!plugin && a[0] != '-') {
            plugin = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (!plugin || (frames > 0) == (instances > 0) || (instances > 0 && (blocks <= 0 || scene != Scene::glide)) || frames < 0) {
        usage(stderr);
        return 2;
    }

    // A private settings store and data folder for the run.
    const fs::path folder = fs::temp_directory_path() / ("qrv-bench-instance-" + std::to_string(::getpid()));
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    golden::writeLibrary(folder / "root");
    if (scene == Scene::strings)
        writeEndingSets(folder / "root");

    if (frames > 0) {
        Instance instance = makeInstance(plugin, scene);
        qrv_bench_measured_run(&instance, frames);
        std::printf("%s instance: %ld frames rendered after %d of warming up, last block at %.1f dBFS RMS\n",
                    scene == Scene::idle ? "idle" : scene == Scene::strings ? "strings" : "busy", (frames + kBlock - 1) / kBlock * kBlock, kWarmUpFrames,
                    10.0 * std::log10(std::max(instance.energy() / (2 * kBlock), 1e-30)));
    } else {
        std::vector<Instance> all;
        for (long k = 0; k < instances; ++k)
            all.push_back(makeInstance(plugin, Scene::glide));
        // Each instance's block by the wall clock and by this thread's CPU clock, which leaves out the
        // time the thread was preempted (on a loaded machine most of the slowest 1 %).
        std::vector<double> each, together, eachCpu, togetherCpu;
        for (long b = 0; b < blocks; ++b) {
            const auto blockStart = std::chrono::steady_clock::now();
            const double blockCpu = threadCpuSeconds();
            for (Instance& instance : all) {
                const auto start = std::chrono::steady_clock::now();
                const double cpu = threadCpuSeconds();
                instance.block();
                eachCpu.push_back(threadCpuSeconds() - cpu);
                each.push_back(secondsSince(start));
            }
            togetherCpu.push_back(threadCpuSeconds() - blockCpu);
            together.push_back(secondsSince(blockStart));
        }
        const double period = static_cast<double>(kBlock) / kRate;
        for (const auto& [clock, one, whole] : {std::tuple{"wall clock", &each, &together},
                                               std::tuple{"thread CPU", &eachCpu, &togetherCpu}}) {
            const double p99One = percentile99(*one), p99All = percentile99(*whole);
            std::printf("%s: one instance's block mean %.4f ms, p99 %.4f ms; %ld instances' block p99 %.3f ms "
                        "(period %.3f ms): busy instances per core %.1f by one instance's p99, %.1f by all %ld\n",
                        clock, 1e3 * mean(*one), 1e3 * p99One, instances, 1e3 * p99All, 1e3 * period,
                        period / p99One, instances * period / p99All, instances);
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
