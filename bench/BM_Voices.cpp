// Cost of the voice parts per sample, each over 256-frame stretches as the render loop runs them.
//
// Method: one part at 44100 Hz, set up outside the timed loop; each iteration renders one stretch
// of 256 frames into a buffer kept live. Items processed are samples, so the report reads as
// samples per second; time per iteration / 256 is the cost of one sample.
//   - BM_VoiceSteady: a sample player on a one-second looped sine, no glide: the read of one
//     sympathetic string;
//   - BM_VoiceGliding: the same player gliding over two octaves and back (glide 1 s): the main
//     string during a legato change;
//   - BM_EnvelopeRelease: an unsmoothed string envelope in its release, restarted when it ends;
//   - BM_ToneChain: the four tone filters in series (two low-pass, two high-pass) over noise.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>

#include "EngineFixture.h"
#include "engine/ADSR.h"
#include "engine/FilterChain.h"
#include "engine/Wavetable.h"

namespace {

constexpr int kStretch = 256;

std::unique_ptr<library::QUORsnd> sineSet()
{
    auto set = std::make_unique<library::QUORsnd>();
    set->loadFromMemory(sampletools::encodeSampleFile(test::sineSampleFile()), "bench");
    return set;
}

void renderVoice(benchmark::State& state, bool glide,
                 engine::Wavetable::Interpolation mode = engine::Wavetable::Interpolation::Linear)
{
    const auto set = sineSet();
    engine::Wavetable voice(set.get());
    voice.setInterpolation(mode);
    voice.attach();
    voice.setGlideTime(glide ? 1.0f : 0.0f, glide);
    voice.trigger(true, 60, 100, true);
    std::array<float, kStretch> out{};
    int frames = 0;
    bool up = true;
    for (auto _ : state) {
        voice.render(out.data(), kStretch);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        // A new legato target every second keeps the glide moving.
        if (glide && (frames += kStretch) >= 44100) {
            frames = 0;
            up = !up;
            voice.trigger(false, up ? 84 : 60, 100, false);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStretch);
}

void BM_VoiceSteady(benchmark::State& state) { renderVoice(state, false); }
BENCHMARK(BM_VoiceSteady);

void BM_VoiceGliding(benchmark::State& state) { renderVoice(state, true); }
BENCHMARK(BM_VoiceGliding);

// The same steady voice read through the windowed sinc (qrv-settings --interpolation high).
void BM_VoiceSteadyHigh(benchmark::State& state) { renderVoice(state, false, engine::Wavetable::Interpolation::High); }
BENCHMARK(BM_VoiceSteadyHigh);

void BM_EnvelopeRelease(benchmark::State& state)
{
    engine::ADSR envelope;
    envelope.setReleaseTime(1.26f);
    envelope.trigger(100);
    envelope.jumpTo(envelope.stage(), 1.0f);
    envelope.release();
    std::array<float, kStretch> out{};
    for (auto _ : state) {
        if (envelope.render(out.data(), kStretch) < kStretch) {
            envelope.jumpTo(engine::AdsrStage::Release, 1.0f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStretch);
}
BENCHMARK(BM_EnvelopeRelease);

void BM_ToneChain(benchmark::State& state)
{
    std::array<engine::FilterOneP, 4> chain;
    for (int k = 0; k < 4; ++k) {
        chain[static_cast<std::size_t>(k)].setMode(k < 2 ? engine::FilterOneP::LowPass : engine::FilterOneP::HighPass);
        chain[static_cast<std::size_t>(k)].setTone(0.2f * static_cast<float>(k + 1));
    }
    std::array<float, kStretch> in{}, out{};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& x : in)
        x = noise(random);
    for (auto _ : state) {
        engine::runChain(chain, in.data(), out.data(), kStretch);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStretch);
}
BENCHMARK(BM_ToneChain);

}  // namespace
