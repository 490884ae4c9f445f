// Saving the controller presets (the options menu's "Save Controllers"), alone and with other
// instances saving at the same time.
//
// Method: each benchmark thread builds its own plug-in object with settings in a private folder
// below the temporary folder (XDG_CONFIG_HOME; no data folder), then saves its presets over and
// over; the time is that of one save, through the plug-in's setParameter with the options command.
// With 6 threads six instances save into the one settings file at once, each save waiting for the
// others' under the folder's lock. Run it on the disk the settings live on: every save is flushed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "plugin/VstSynth.h"

namespace {

namespace fs = std::filesystem;

vst::intptr VST_CALLBACK callback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterGetSampleRate:
        return 44100;
    default:
        return 0;
    }
}

/// The settings in a folder of the benchmark's own, removed at exit.
struct PrivateSettings {
    fs::path folder = fs::temp_directory_path() / ("qrv-bench-settings-" + std::to_string(::getpid()));
    PrivateSettings()
    {
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~PrivateSettings()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void BM_ControllerPresetSave(benchmark::State& state)
{
    static PrivateSettings settings;
    auto synth = std::make_unique<qrv::VstSynth>(&callback);
    synth->setParameter(qrv::param::MicroTuningRoot, static_cast<float>(state.thread_index() % 12));
    for (auto _ : state)
        synth->saveLearnedControllers();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerPresetSave)->Threads(1)->Threads(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
