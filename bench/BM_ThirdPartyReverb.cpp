// Cost per stereo sample of a reverb plug-in nobody here wrote, to set BM_Reverber's figures against.
//
// Method: Dragonfly Room Reverb (Debian's dragonfly-reverb-vst, a stereo VST 2.4 effect) is loaded
// through our host library as a DAW loads it, at 44100 Hz with blocks of 512 frames and its own
// default settings, and resumed. Each iteration processes one block of 512 frames of the same input
// as BM_ReverberNoise: white noise within ±0.5 from the same seed, the same on both channels. The
// block goes straight to the plug-in's processReplacing with that input (the host's own process call
// would feed it silence), so no host bookkeeping is timed. Items processed are frames, so the report
// reads as stereo samples per second. When the plug-in file is missing the benchmark is skipped
// with an error line that says so. QRV_THIRD_PARTY_REVERB names another file to load instead.
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;
constexpr const char* kDefaultPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

std::string pluginPath()
{
    const char* chosen = std::getenv("QRV_THIRD_PARTY_REVERB");
    return chosen && *chosen ? chosen : kDefaultPath;
}

void BM_ThirdPartyRoomReverbNoise(benchmark::State& state)
{
    const std::string path = pluginPath();
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("no third-party reverb at " + path + " (install dragonfly-reverb-vst)").c_str());
        return;
    }
    std::string error;
    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(path, error);
    if (!plugin) {
        state.SkipWithError(("cannot load " + path + ": " + error).c_str());
        return;
    }
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->resume();

    vst::AEffect* effect = plugin->effect();
    if (!effect->processReplacing || effect->numInputs < 1 || effect->numOutputs < 1) {
        state.SkipWithError("the plug-in has no replacing process call with inputs and outputs");
        return;
    }

    // Every input channel gets the noise; every output channel its own buffer.
    const std::array<float, kBlock> noise = bench::noiseBlock<kBlock>();
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(effect->numInputs),
                                           std::vector<float>(noise.begin(), noise.end()));
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(kBlock));
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());

    for (auto _ : state) {
        // A plug-in may write into its inputs; give it the same block each time (not timed).
        state.PauseTiming();
        for (auto& channel : inputs)
            std::copy(noise.begin(), noise.end(), channel.begin());
        state.ResumeTiming();
        effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), kBlock);
        benchmark::DoNotOptimize(outputPointers.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    plugin->suspend();
}
BENCHMARK(BM_ThirdPartyRoomReverbNoise);

}  // namespace
