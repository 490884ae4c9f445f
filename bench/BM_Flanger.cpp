// Cost of the flanger per sample, in its swept mode and in its comb mode.
//
// Method: one Flanger at 44100 Hz with FlangerDepth 0.5 (feedback 0.41, sweep 0.22 Hz), set up
// outside the timed loop. The input is a fixed block of 4096 samples, the sum of two sines (220 Hz
// and 331 Hz, 0.3 each), so that the flanger never falls quiet and both lines carry a
// feedback signal. Each iteration sends the whole block through process one frame a call, with
// the mix of FlangerMix 0.2, and keeps both outputs live. Items processed are samples, so the
// report reads as samples per second; time per iteration / 4096 is the cost of one frame.
//   - BM_FlangerSweep: combMode false: one oscillator step per sample and a delay-time update
//     every third sample;
//   - BM_FlangerComb: combMode true: fixed delays, the oscillator not stepped;
//   - BM_FlangerSweepBlock: as BM_FlangerSweep through the block form, in 512-frame calls with the
//     mix of FlangerMix 0.2, in place (the input is copied into the buffers inside the timing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "effects/Flanger.h"

namespace {

constexpr int kBlock = 4096;
constexpr float kRate = 44100.0f;

std::vector<float> inputBlock()
{
    std::vector<float> block(kBlock);
    constexpr double kStep = 2.0 * std::numbers::pi / kRate;
    for (int n = 0; n < kBlock; ++n)
        block[static_cast<std::size_t>(n)] =
            static_cast<float>(0.3 * std::sin(kStep * 220.0 * n) + 0.3 * std::sin(kStep * 331.0 * n));
    return block;
}

void runFlanger(benchmark::State& state, bool combMode)
{
    const std::vector<float> block = inputBlock();
    effects::Flanger flanger(kRate);
    flanger.setDepth(0.5f);
    // One frame a call, as a frame-by-frame loop would; one block first, so that the measured
    // blocks run with the lines full and fed back.
    const auto tick = [&](float x) {
        float left = x, right = x;
        flanger.process(&left, &right, 1, combMode, 0.2f);
        return left + right;
    };
    for (float x : block)
        tick(x);

    for (auto _ : state) {
        float sum = 0.0f;
        for (float x : block)
            sum += tick(x);
        benchmark::DoNotOptimize(sum);
    }
    if (flanger.isQuiet())
        state.SkipWithError("the flanger fell quiet: the measurement would be of its skip path");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_FlangerSweep(benchmark::State& state) { runFlanger(state, false); }
void BM_FlangerComb(benchmark::State& state) { runFlanger(state, true); }

void BM_FlangerSweepBlock(benchmark::State& state)
{
    constexpr int kCall = 512;
    const std::vector<float> block = inputBlock();
    effects::Flanger flanger(kRate);
    flanger.setDepth(0.5f);
    std::vector<float> left = block;
    std::vector<float> right = block;
    flanger.process(left.data(), right.data(), kBlock, false, 0.2f);

    for (auto _ : state) {
        left = block;
        right = block;
        for (int i = 0; i < kBlock; i += kCall)
            benchmark::DoNotOptimize(flanger.process(left.data() + i, right.data() + i, kCall, false, 0.2f));
        benchmark::ClobberMemory();
    }
    if (flanger.isQuiet())
        state.SkipWithError("the flanger fell quiet: the measurement would be of its skip path");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_FlangerSweep);
BENCHMARK(BM_FlangerSweepBlock);
BENCHMARK(BM_FlangerComb);

}  // namespace
