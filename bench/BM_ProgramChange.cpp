// Program changes between sound sets in memory, and the start with the memory filling, on the demo
// library.
//
// Method: the plug-in object is built on the demo library (the build's demo-root) with a host
// callback that answers the sample rate (44100) and, when told, the offline process level.
//   - BM_ProgramChangeBlocks: a render of 20 s in blocks of 512 frames with 14 MIDI program changes
//     between programs on different sets, each with a note at its own frame, the note held until
//     the next change. An offline pass first brings every set into memory; then the same render is
//     timed block by block, live, five times over, and each block counts with its fastest pass (the
//     other passes' times hold the machine's interruptions, not the plug-in's work). Counters: the
//     median and the worst block in microseconds, their ratio, and the worst block with a program
//     change in it, and for comparison the worst block with a note change alone (half way between two
//     program changes, the held note ends and a new one starts on the same program).
//   - BM_StartUp (one start; run it after evicting the library from the disk cache for a cold start):
//     the construction (which reads the scales and asks for the first program's set),
//     the first block (which waits for that set), and the time until the background fill has
//     every set of the factory bank's programs in memory; counters in milliseconds, and the memory
//     the sets take in MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EventBlock.h"
#include "library/DataFolder.h"
#include "plugin/VstSynth.h"

#if defined(QRV_DEMO_ROOT)

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool offline = false;

vst::intptr VST_CALLBACK callback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterGetSampleRate:
        return 44100;
    case vst::audioMasterGetCurrentProcessLevel:
        return offline ? vst::kVstProcessLevelOffline : vst::kVstProcessLevelRealtime;
    default:
        return 0;
    }
}

/// Settings in a private folder, pointing at the demo library.
struct DemoSettings {
    fs::path folder = fs::temp_directory_path() / ("qrv-bench-programs-" + std::to_string(::getpid()));
    DemoSettings()
    {
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        library::writeRegistryText(QRV_DEMO_ROOT, library::kDataFolderSetting);
    }
    ~DemoSettings()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ProgramChangeBlocks(benchmark::State& state)
{
    DemoSettings settings;
    auto synth = std::make_unique<qrv::VstSynth>(&callback);
    // Programs on as many different sets as there are changes.
    std::vector<int> programs;
    std::vector<int> sets;
    for (int program = 0; program < qrv::kNumPrograms && programs.size() < 14; ++program) {
        const int set = static_cast<int>(synth->bank().programs[program].values[qrv::param::SoundSet]);
        if (std::find(sets.begin(), sets.end(), set) == sets.end()) {
            sets.push_back(set);
            programs.push_back(program);
        }
    }
    constexpr int kBlock = 512;
    constexpr int kBlocks = 20 * 44100 / kBlock;
    const int every = kBlocks / static_cast<int>(programs.size());
    // Each change's block: a program change and a note at the same frame, and the last note's end.
    // Half way between two changes, a note change alone: the held note ends, the next key starts.
    std::vector<test::EventBlock> changes, notes;
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const int frame = static_cast<int>(37 * k % kBlock);
        const int key = static_cast<int>(48 + 3 * k);
        const int lastKey = static_cast<int>(48 + 3 * (k + programs.size() - 1) % (3 * programs.size()));
        changes.push_back({test::midiEvent(frame, 0xC0, programs[k], 0), test::midiEvent(frame, 0x90, key, 100),
                           test::midiEvent(frame, 0x80, lastKey, 100)});
        notes.push_back({test::midiEvent(frame, 0x80, lastKey, 100), test::midiEvent(frame, 0x90, key + 1, 100),
                         test::midiEvent(frame, 0x80, key, 100)});
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    const auto pass = [&](std::vector<double>* times) {
        for (int block = 0; block < kBlocks; ++block) {
            const bool change = block % every == 0 && block / every < static_cast<int>(changes.size());
            const auto start = Clock::now();
            const bool note = block % every == every / 2 && block / every < static_cast<int>(changes.size());
            if (change)
                synth->processEvents(changes[static_cast<std::size_t>(block / every)].list());
            if (note)
                synth->processEvents(notes[static_cast<std::size_t>(block / every)].list());
            synth->processReplacing(nullptr, outputs, kBlock);
            if (times)
                (*times)[static_cast<std::size_t>(block)] =
                    std::min((*times)[static_cast<std::size_t>(block)],
                             std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    };
    offline = true;
    pass(nullptr);  // every set of the changes into memory
    offline = false;
    for (auto _ : state) {
        std::vector<double> fastest(kBlocks, 1e300);
        for (int repeat = 0; repeat < 5; ++repeat)
            pass(&fastest);
        std::vector<double> sorted = fastest;
        std::sort(sorted.begin(), sorted.end());
        double worstChange = 0.0, worstNote = 0.0;
        for (int block = 0; block + every / 2 < kBlocks; block += every) {
            worstChange = std::max(worstChange, fastest[static_cast<std::size_t>(block)]);
            worstNote = std::max(worstNote, fastest[static_cast<std::size_t>(block + every / 2)]);
        }
        state.counters["median_us"] = sorted[sorted.size() / 2];
        state.counters["worst_us"] = sorted.back();
        state.counters["worst_change_us"] = worstChange;
        state.counters["worst_note_us"] = worstNote;
        state.counters["worst_over_median"] = sorted.back() / sorted[sorted.size() / 2];
    }
    state.counters["changes"] = static_cast<double>(changes.size());
    state.counters["loads"] = static_cast<double>(synth->soundSetLoads());
}
BENCHMARK(BM_ProgramChangeBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartUp(benchmark::State& state)
{
    DemoSettings settings;
    for (auto _ : state) {
        offline = false;
        const auto start = Clock::now();
        auto synth = std::make_unique<qrv::VstSynth>(&callback);
        const double constructed = millisecondsSince(start);
        std::vector<float> left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        const auto first = Clock::now();
        synth->processReplacing(nullptr, outputs, 512);
        const double firstBlock = millisecondsSince(first);
        synth->waitForSoundSets();
        state.counters["construction_ms"] = constructed;
        state.counters["first_block_ms"] = firstBlock;
        state.counters["filled_ms"] = millisecondsSince(start);
        state.counters["sets"] = synth->soundSetMemory().cache().setCount();
        state.counters["memory_MB"] = static_cast<double>(synth->soundSetMemory().cache().bytesUsed()) / (1 << 20);
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

#endif  // QRV_DEMO_ROOT
