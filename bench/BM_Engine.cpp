// Cost of the voice engine per rendered sample, through the plug-in's own process call.
//
// Method: the built plug-in is loaded with dlopen as a host loads it, with a private settings file
// whose data folder holds one sound set of looped sine zones (written for the run). Each iteration
// renders one block of 512 frames at 44100 Hz:
//   - BM_BusyBlock: a held note with its envelope sustaining, so the main voice, its envelope, the
//     pitch modulation and the tone filter chain (switched on) run every sample;
//   - BM_IdleBlock: no note, after the instrument fell silent, so only the event walk and the
//     vibrato oscillator run.
// Items processed are samples, so the report reads as samples per second.
//   - BM_DenseEvents/B: 10,000 events in one block, handed over in B batches (one processEvents
//     call each) under a held note: channel pressure spread over the block, the walk merging the
//     batches by frame. Items processed are events.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EventBlock.h"
#include "OneZoneSet.h"
#include "library/DataFolder.h"
#include "host/VstHost.h"

namespace {

namespace fs = std::filesystem;

struct BenchmarkPlugin {
    fs::path folder = fs::temp_directory_path() / ("qrv-bench-" + std::to_string(::getpid()));
    std::unique_ptr<host::Plugin> plugin;

    BenchmarkPlugin()
    {
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        const fs::path root = folder / "root";
        library::writeRegistryText(root.c_str(), library::kDataFolderSetting);
        const fs::path set = root / "Brelvox Data" / "Ombrelin" / "Ombrelin QRV Data" / "01-Sine";
        std::string error;
        test::writeOneFileSet(set, test::sineSampleFile(), error);
        plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        plugin->setSampleRate(44100);
        plugin->setBlockSize(512);
        plugin->setProgram(111);
        plugin->setParameter(7, 1.0f);  // the tone filter chain on
        plugin->resume();
    }
    ~BenchmarkPlugin()
    {
        plugin.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void render(benchmark::State& state, bool busy)
{
    BenchmarkPlugin bench;
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    if (busy) {
        const host::MidiMessage on{0, {0x90, 69, 100}, 3};
        bench.plugin->process({&on, 1}, 512, outputs);
    }
    for (int i = 0; i < 400; ++i)  // past the attack, or into silence
        bench.plugin->process({}, 512, outputs);
    for (auto _ : state) {
        bench.plugin->process({}, 512, outputs);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

void BM_BusyBlock(benchmark::State& state) { render(state, true); }
void BM_IdleBlock(benchmark::State& state) { render(state, false); }
BENCHMARK(BM_BusyBlock);
BENCHMARK(BM_IdleBlock);

void BM_DenseEvents(benchmark::State& state)
{
    constexpr int kEvents = 10000;
    const int batchCount = static_cast<int>(state.range(0));
    BenchmarkPlugin bench;
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    const host::MidiMessage on{0, {0x90, 69, 100}, 3};
    bench.plugin->process({&on, 1}, 512, outputs);
    std::vector<test::EventBlock> batches(static_cast<std::size_t>(batchCount));
    for (int i = 0; i < kEvents; ++i)
        batches[static_cast<std::size_t>(i % batchCount)].add(test::midiEvent(i * 511 / kEvents, 0xD0, i % 128, 0));
    std::vector<vst::VstEvents*> lists;
    for (test::EventBlock& batch : batches)
        lists.push_back(batch.list());
    vst::AEffect* effect = bench.plugin->effect();
    for (auto _ : state) {
        for (vst::VstEvents* list : lists)
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DenseEvents)->Arg(1)->Arg(8)->Arg(100);

}  // namespace
