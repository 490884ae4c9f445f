// Cost of the voice engine per rendered sample, the engine built on its own (tests/EngineFixture).
//
// Method: one engine at 44100 Hz on in-memory sine files, the parameters at their defaults; each
// iteration renders one block of 512 frames. Items processed are samples, so the report reads as
// samples per second. Beside BM_Engine (the same through the plug-in's process call) it shows what
// the plug-in around the engine costs.
//   - BM_EngineHeldChord: four held notes with every layer on (main, drone, sympathetic strings,
//     tone filters, flanger, reverb);
//   - BM_EngineBusy: twelve held keys (every sympathetic string sounds), the main string gliding
//     with vibrato, drone, tone filters, flanger and reverb: the busy instance of bench/README.md;
//   - BM_EngineMainOnly: one held note on the main string alone, effects off;
//   - BM_EngineSilent: no note, after the instrument fell silent.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "plugin/Parameters.h"

namespace {

namespace param = qrv::param;
constexpr int kBlock = 512;

void renderBlocks(benchmark::State& state, test::EngineFixture& f)
{
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        f.engine.renderBlock(outputs, kBlock, f.outputGain);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_EngineHeldChord(benchmark::State& state)
{
    test::EngineFixture f;
    f.set(param::ToneSwitch, 1.0f);
    f.render(kBlock, {engine::midiMessage(0, 0x90, 48, 100), engine::midiMessage(0, 0x90, 55, 100),
                      engine::midiMessage(0, 0x90, 60, 100), engine::midiMessage(0, 0x90, 64, 100)});
    renderBlocks(state, f);
}
BENCHMARK(BM_EngineHeldChord);

void BM_EngineBusy(benchmark::State& state)
{
    test::EngineFixture f;
    for (const auto& [index, value] : {std::pair{param::Glide, 0.3f}, {param::VibFx, 1.0f}, {param::PitchEnveOffset, 0.8f},
                                       {param::PitchEnvTime, 0.4f}, {param::ToneSwitch, 1.0f}})
        f.set(index, value);
    std::vector<engine::MidiEvent> keys;
    for (int k = 0; k < 12; ++k)
        keys.push_back(engine::midiMessage(100 * k, 0x90, 48 + k, 60 + 5 * k));
    f.render(kBlock * 4, keys);
    renderBlocks(state, f);
}
BENCHMARK(BM_EngineBusy);

void BM_EngineMainOnly(benchmark::State& state)
{
    test::EngineFixture f;
    for (int index : {param::Drone, param::Sympathetic, param::FlangerOn, param::ReverberOn})
        f.set(index, 0.0f);
    f.render(kBlock, {engine::midiMessage(0, 0x90, 69, 100)});
    renderBlocks(state, f);
}
BENCHMARK(BM_EngineMainOnly);

void BM_EngineSilent(benchmark::State& state)
{
    test::EngineFixture f;
    f.render(kBlock, {engine::midiMessage(0, 0xB0, 123, 0)});
    renderBlocks(state, f);
}
BENCHMARK(BM_EngineSilent);

}  // namespace
