// The golden performance (tests/golden) through the entry point, against the stored reference render.
//
// The instrument's arithmetic may be reordered (SIMD, blocks, tables in place of library calls) but
// what it computes must not change. A render passes when its error energy, relative to the
// reference's energy, stays at or below -100 dB over the whole render, over each program and over
// each second, each stretch against its own energy, so that a fault in one quiet stretch cannot hide
// in the whole. Why -100 dB: one float operation rounds by up to 2^-24 (-144 dB), and rewrites that
// reorder sums or replace a library sine by a table add errors of that order at each step, which
// the recursive parts (filters, combs, phases) carry along, leaving well under -110 dB; a real
// change lies far above: a gain off by 0.01 % is -80 dB, a layer left out or a sample out of time
// tens of dB above that (the tests below show both). -100 dB is an amplitude error of 1e-5, below
// the resolution of 16-bit audio. The stored form's own rounding to 24 bits measures -135 dB
// whole and -131 dB in its worst second (qrv-golden --write-reference prints it).
//
// The bit-exact checksum of the render is printed, not asserted; equal checksums mean equal bits.
// A change that means to change the sound remakes the reference:
//   build/release/qrv-golden --write-reference tests/golden/reference.flac build/release/Ombrelin-QRV.so
// The 32-bit Windows DLL renders the same performance under Wine and meets the same tolerance
// (tests/scripts/windows_dll.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "golden/GoldenPerformance.h"
#include "golden/GoldenReference.h"
#include "plugin/Parameters.h"

namespace {

namespace param = qrv::param;

golden::Stereo reference()
{
    std::string error;
    golden::Stereo stored = golden::readReference(QRV_GOLDEN_REFERENCE, error);
    EXPECT_FALSE(stored.empty()) << error;
    return stored;
}

golden::Stereo renderWithout(int silenced)
{
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    golden::writeLibrary(settings.dir() / "root", silenced);
    std::string error;
    golden::Stereo render = golden::render(QRV_PLUGIN_PATH, error);
    EXPECT_FALSE(render.empty()) << error;
    EXPECT_TRUE(messages.messages().empty());
    return render;
}

TEST(GoldenRender, EveryLayerSoundsAsTheStoredReference)
{
    const golden::Stereo render = renderWithout(golden::kEveryLayer);
    ASSERT_FALSE(render.empty());
    float peak = 0.0f;
    bool finite = true;
    for (const auto* channel : {&render.left, &render.right})
        for (float s : *channel) {
            finite = finite && std::isfinite(s);
            peak = std::max(peak, std::fabs(s));
        }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 15.8f) << "below +24 dBFS";
    const golden::Difference d = golden::compare(render, reference());
    std::printf("golden render: checksum 0x%016" PRIx64 ", against the reference: %s\n", golden::checksum(render),
                d.describe().c_str());
    EXPECT_TRUE(d.within()) << d.describe() << ", tolerance " << golden::kToleranceDb << " dB";
}

TEST(GoldenRender, EachLayerTakesPartInIt)
{
    const golden::Stereo whole = reference();
    for (int layer : {param::Drone, param::Sympathetic, param::ToneSwitch, param::FlangerOn, param::ReverberOn,
                      param::ToneDeviation, param::PitchDeviation, param::PitchEnvTime, param::Glide}) {
        const golden::Difference d = golden::compare(renderWithout(layer), whole);
        EXPECT_GT(d.wholeDb, golden::kToleranceDb + 40.0) << "parameter " << layer << ": " << d.describe();
    }
}

// The measure itself, on the reference: small faults fail it, float rounding does not.
TEST(GoldenRender, TheMeasureSeesSmallAndLocalFaults)
{
    const golden::Stereo stored = reference();
    ASSERT_FALSE(stored.empty());
    struct Case {
        const char* fault;
        void (*apply)(golden::Stereo&);
        bool within;
    };
    const Case cases[] = {
        {"a gain 0.01 % high", [](golden::Stereo& s) { for (float& x : s.left) x *= 1.0001f; }, false},
        {"one sample late", [](golden::Stereo& s) { std::rotate(s.left.rbegin(), s.left.rbegin() + 1, s.left.rend()); },
         false},
        {"one block silent in the last second",
         [](golden::Stereo& s) { std::fill_n(s.right.end() - golden::kRate / 2, golden::kBlock, 0.0f); }, false},
        {"every sample one step of float rounding off",
         [](golden::Stereo& s) {
             for (float& x : s.left)
                 x = std::nextafter(x, 2.0f);
         },
         true},
    };
    for (const Case& c : cases) {
        golden::Stereo changed = stored;
        c.apply(changed);
        const golden::Difference d = golden::compare(changed, stored);
        EXPECT_EQ(d.within(), c.within) << c.fault << ": " << d.describe();
    }
    golden::Stereo shorter = stored;
    shorter.left.pop_back();
    shorter.right.pop_back();
    EXPECT_FALSE(golden::compare(shorter, stored).within()) << "a render of another length";
}

}  // namespace
