// Cost per channel-frame of a Freeverb nobody here wrote, to set BM_ReverberNoise's figures against.
//
// Method: CMT's "freeverb3" (Debian's cmt, a LADSPA library: two inputs, two outputs) is loaded
// with dlopen and found through its ladspa_descriptor list, instantiated at 44100 Hz, its controls
// set near our reverb's program settings (room size 0.6, damping 0.5, wet 0.1, dry 0.9, width 1, no
// freeze) and activated. Each iteration runs one block of 512 frames of the same input as
// BM_ReverberNoise (white noise within ±0.5 from the same seed, the same on both channels) from
// buffers of its own into buffers of its own. Items processed are frames, as BM_ReverberNoise's;
// the counter "channels" tells how many output channels each frame has (two, as ours), and
// bench/scripts/reverb_ratio.sh divides the two per channel-frame. When the library is missing the
// benchmark is skipped with an error line that says so; QRV_LADSPA_FREEVERB names another file.
//
// The LADSPA interface below is written from its published ABI: a C struct of plain fields and
// function pointers, found by the exported function ladspa_descriptor(index).
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ladspa {
using Data = float;
using Handle = void*;
inline constexpr int kPortOutput = 0x2;
inline constexpr int kPortControl = 0x4;
inline constexpr int kPortAudio = 0x8;
struct RangeHint {
    int hints;
    Data lower;
    Data upper;
};
struct Descriptor {
    unsigned long uniqueId;
    const char* label;
    int properties;
    const char* name;
    const char* maker;
    const char* copyright;
    unsigned long portCount;
    const int* portDescriptors;
    const char* const* portNames;
    const RangeHint* portRangeHints;
    void* implementationData;
    Handle (*instantiate)(const Descriptor*, unsigned long sampleRate);
    void (*connectPort)(Handle, unsigned long port, Data* location);
    void (*activate)(Handle);
    void (*run)(Handle, unsigned long sampleCount);
    void (*runAdding)(Handle, unsigned long sampleCount);
    void (*setRunAddingGain)(Handle, Data gain);
    void (*deactivate)(Handle);
    void (*cleanup)(Handle);
};
using DescriptorFunction = const Descriptor* (*)(unsigned long index);
}  // namespace ladspa

constexpr int kBlock = 512;
constexpr unsigned long kRate = 44100;
constexpr const char* kDefaultPath = "/usr/lib/ladspa/cmt.so";
constexpr const char* kLabel = "freeverb3";

float controlValue(const char* name)
{
    const struct {
        const char* name;
        float value;
    } settings[] = {{"Freeze Mode", 0.0f}, {"Room Size", 0.6f}, {"Damping", 0.5f},
                    {"Wet Level", 0.1f},   {"Dry Level", 0.9f}, {"Width", 1.0f}};
    for (const auto& s : settings)
        if (std::strcmp(s.name, name) == 0)
            return s.value;
    return 0.0f;
}

void BM_LadspaFreeverbNoise(benchmark::State& state)
{
    const char* chosen = std::getenv("QRV_LADSPA_FREEVERB");
    const std::string path = chosen && *chosen ? chosen : kDefaultPath;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        state.SkipWithError(("cannot load " + path + " (install cmt: bench/scripts/install-bench-deps.sh)").c_str());
        return;
    }
    auto list = reinterpret_cast<ladspa::DescriptorFunction>(dlsym(library, "ladspa_descriptor"));
    const ladspa::Descriptor* found = nullptr;
    for (unsigned long i = 0; list && !found; ++i) {
        const ladspa::Descriptor* d = list(i);
        if (!d)
            break;
        if (std::strcmp(d->label, kLabel) == 0)
            found = d;
    }
    if (!found) {
        state.SkipWithError((path + " holds no plug-in labelled " + kLabel).c_str());
        dlclose(library);
        return;
    }
    ladspa::Handle instance = found->instantiate(found, kRate);
    const std::array<float, kBlock> noise = bench::noiseBlock<kBlock>();
    std::vector<std::vector<float>> audio;
    std::vector<float> controls(found->portCount);
    int outputs = 0;
    for (unsigned long port = 0; port < found->portCount; ++port) {
        const int kind = found->portDescriptors[port];
        if (kind & ladspa::kPortAudio) {
            audio.emplace_back(noise.begin(), noise.end());
            outputs += kind & ladspa::kPortOutput ? 1 : 0;
        } else if (kind & ladspa::kPortControl) {
            controls[port] = controlValue(found->portNames[port]);
        }
    }
    for (unsigned long port = 0, a = 0; port < found->portCount; ++port)
        found->connectPort(instance, port,
                           found->portDescriptors[port] & ladspa::kPortAudio ? audio[a++].data() : &controls[port]);
    if (found->activate)
        found->activate(instance);
    for (auto _ : state) {
        found->run(instance, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["channels"] = outputs;
    if (found->deactivate)
        found->deactivate(instance);
    found->cleanup(instance);
    dlclose(library);
}
BENCHMARK(BM_LadspaFreeverbNoise);

}  // namespace
