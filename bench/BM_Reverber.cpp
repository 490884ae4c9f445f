// Cost of the reverb per stereo sample, frame by frame and in blocks.
//
// Method: one Reverber at its start settings with the program's space (0.6) and mix (0.1). Each
// iteration processes one block of 512 frames (frame by frame: through tests/ReverberOracle.h, the
// reverb one filter step at a time), handing every frame's two outputs to the optimiser
// as used:
//   - BM_ReverberNoise: white noise within ±0.5, the same on both channels (the voices' mix reaches
//     the reverb as L = R), from a fixed seed, computed before timing; the tail is full and
//     changing all the time;
//   - BM_ReverberSilence: silent input into memories already cleared, what the reverb costs
//     while the owner has not yet counted it quiet (it has no cheap path of its own).
//   - BM_ReverberNoiseBlock: the same noise through the block form, 512 frames a call, in place
//     (the input block is copied into the buffer first, inside the timing: 1 KB per channel), as
//     the plug-in runs it: inside a denormal guard, the flushes left to the arithmetic;
//   - BM_ReverberNoiseBlockFlushing: the same with the flush-to-zero mode as the process has it
//     (off) and the reverb flushing its own memories, as a host calling the engine without the
//     guard would have it.
// The frame-by-frame forms run with the mode as the process has it (off): they flush their own
// memories. Items processed are frames, so the report reads as stereo samples per second.
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"

#include <array>
#include <cstdint>
#include <memory>

#include "ReverberOracle.h"
#include "dsp/Simd.h"
#include "effects/Reverber.h"

namespace {

constexpr int kBlock = 512;

void runBlocks(benchmark::State& state, const std::array<float, kBlock>& input)
{
    auto reverb = std::make_unique<effects::Reverber>();  // about 120 KB: not on the stack
    reverb->setSpace(0.6f);
    reverb->setMix(0.1f);
    for (auto _ : state) {
        for (float x : input) {
            const effects::Reverber::Frame f = test::reverbFrame(*reverb, x, x);
            benchmark::DoNotOptimize(f.left);
            benchmark::DoNotOptimize(f.right);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_ReverberNoise(benchmark::State& state) { runBlocks(state, bench::noiseBlock<kBlock>()); }
BENCHMARK(BM_ReverberNoise);

void runBlockForm(benchmark::State& state, dsp::Flushing flushing)
{
    const std::array<float, kBlock> input = bench::noiseBlock<kBlock>();
    auto reverb = std::make_unique<effects::Reverber>();
    reverb->setSpace(0.6f);
    reverb->setMix(0.1f);
    std::array<float, kBlock> left{};
    std::array<float, kBlock> right{};
    for (auto _ : state) {
        left = input;
        right = input;
        benchmark::DoNotOptimize(reverb->process(left.data(), right.data(), kBlock, flushing));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_ReverberNoiseBlock(benchmark::State& state)
{
    const dsp::DenormalGuard guard;
    runBlockForm(state, guard.flushing());
}
BENCHMARK(BM_ReverberNoiseBlock);

void BM_ReverberNoiseBlockFlushing(benchmark::State& state) { runBlockForm(state, dsp::Flushing::each); }
BENCHMARK(BM_ReverberNoiseBlockFlushing);

void BM_ReverberSilence(benchmark::State& state) { runBlocks(state, std::array<float, kBlock>{}); }
BENCHMARK(BM_ReverberSilence);

}  // namespace
