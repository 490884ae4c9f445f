#include "engine/ADSR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// Stage names in failure messages; found by argument-dependent lookup, so it lives beside the type.
namespace engine {
[[maybe_unused]] static void PrintTo(AdsrStage stage, std::ostream* os)
{
    static constexpr const char* kNames[] = {"Attack", "Decay", "Sustain", "Release", "Idle", "PreFade"};
    const int index = static_cast<int>(stage);
    *os << (index >= 0 && index < 6 ? kNames[index] : "unknown");
}
}  // namespace engine

namespace {

using engine::ADSR;
using engine::AdsrStage;

constexpr float kRate = 44100.0f;
constexpr float kTolerance = 1e-5f;
constexpr float kFreshOvershoot = 1.42476f;    // 6.28319 × 10000 / 44100
constexpr float kSettleCoefficient = 0.00284952f;  // 6.28319 × 20 / 44100

// The four kinds of envelope the engine builds, set up as the engine build does.
enum class Kind { Main, Pitch, Drone, Sympathetic };

ADSR makeEnvelope(Kind kind)
{
    ADSR env;
    switch (kind) {
    case Kind::Main:
        env.setAttackTime(1e-7f);
        env.setDecayTime(0.0f);
        env.setSustainLevel(1.0f);
        env.setReleaseTime(1.26f);
        env.setNoRetriggerFade(true);
        env.setSmoothing(true);
        env.setSettleCutoff(20);
        env.setVelocityDepth(0.999f);
        break;
    case Kind::Pitch:
        env.setAttackTime(1e-5f);
        env.setDecayTime(0.0f);
        env.setSustainLevel(0.0f);
        env.setReleaseTime(0.0f);
        break;
    case Kind::Drone:
        env.setAttackTime(1e-7f);
        env.setDecayTime(0.0f);
        env.setSustainLevel(1.0f);
        env.setReleaseTime(0.7406f);
        env.setSmoothing(true);
        env.setSettleCutoff(20);
        env.setNoRetriggerFade(true);
        break;
    case Kind::Sympathetic:
        env.setAttackTime(0.064f);
        env.setDecayTime(0.0f);
        env.setSustainLevel(1.0f);
        env.setReleaseTime(1.26f);
        env.setVelocityDepth(0.999f);
        break;
    }
    env.release();
    return env;
}

// A note on an idle envelope, as note start plays it.
void startFreshNote(ADSR& env, int velocity)
{
    if (env.idle())
        env.primeSmoother();
    env.trigger(velocity);
}

void tickUntilStage(ADSR& env, AdsrStage stage, int limit = 1'000'000)
{
    for (int i = 0; i < limit && env.stage() != stage; ++i)
        env.tick();
    ASSERT_EQ(env.stage(), stage);
}

// Every envelope is made at its default rate, 44100 Hz, unless a test gives it another.
class ADSRTest : public ::testing::Test {};

TEST_F(ADSRTest, BuiltEnvelopesRestIdleAndSilent)
{
    for (Kind kind : {Kind::Main, Kind::Pitch, Kind::Drone, Kind::Sympathetic}) {
        ADSR env = makeEnvelope(kind);
        EXPECT_TRUE(env.idle());
        EXPECT_EQ(env.level(), 0.0f);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(env.tick(), 0.0f);
        EXPECT_TRUE(env.idle());
    }
}

// ---- velocity curve ----

struct VelocityCase {
    float depth;
    int velocity;
    float gain;
};

std::ostream& operator<<(std::ostream& os, const VelocityCase& c)
{
    return os << "depth " << c.depth << ", velocity " << c.velocity;
}

class ADSRVelocity : public ADSRTest, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(ADSRVelocity, GainFollowsTheSquaredCurveWithinItsLimits)
{
    const VelocityCase c = GetParam();
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.setVelocityDepth(c.depth);
    env.trigger(c.velocity);
    EXPECT_NEAR(env.velocityGain(), c.gain, c.gain * 2e-3f);
    EXPECT_GE(env.velocityGain(), 0.001f);
    EXPECT_LE(env.velocityGain(), 1.0f);
    EXPECT_FLOAT_EQ(env.peak(), env.velocityGain());
}

INSTANTIATE_TEST_SUITE_P(Curve, ADSRVelocity,
    ::testing::Values(VelocityCase{0.999f, 127, 1.0f},   //
                      VelocityCase{0.999f, 64, 0.2547f},  //
                      VelocityCase{0.999f, 1, 0.00106f},  //
                      VelocityCase{1.0f, 0, 0.001f},      // limited from 0
                      VelocityCase{1.0f, 127, 1.0f},      //
                      VelocityCase{0.0f, 1, 1.0f},        // velocity ignored
                      VelocityCase{0.5f, 0, 0.5f},        // half depth keeps half the gain
                      VelocityCase{1.0f, 300, 1.0f},      // out of range, limited
                      VelocityCase{1.0f, -400, 1.0f},     // the square makes it positive, then limited
                      VelocityCase{1.5f, 0, 0.001f}));    // depth above 1 cannot go negative

TEST_F(ADSRTest, NaNVelocityDepthGivesTheQuietEndNotANaNEnvelope)
{
    ADSR env = makeEnvelope(Kind::Main);
    env.setVelocityDepth(std::numeric_limits<float>::quiet_NaN());
    startFreshNote(env, 100);
    EXPECT_FLOAT_EQ(env.velocityGain(), 0.001f);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(std::isfinite(env.tick()));
}

// ---- update ----

TEST_F(ADSRTest, UpdateDerivesRatesFromTimesAndRate)
{
    ADSR env;
    env.setVelocityGain(0.5f);
    env.setAttackTime(0.064f);
    env.setDecayTime(0.5f);
    env.setSustainLevel(0.25f);
    env.setReleaseTime(1.26f);
    env.update();
    EXPECT_FLOAT_EQ(env.peak(), 0.5f);
    EXPECT_NEAR(env.attackRate(), 0.5f / (0.064f * kRate), 1e-9f);
    EXPECT_NEAR(env.decayRate(), 0.5f / (0.5f * kRate), 1e-9f);
    EXPECT_FLOAT_EQ(env.sustainTarget(), 0.125f);
    // Over one releaseTime the distance to the floor shrinks by just under 11.
    const double perRelease = std::pow(double(env.releaseMultiplier()), 1.26 * kRate);
    EXPECT_NEAR(perRelease, 1.0 / 10.99999985098839, 2e-4);
    EXPECT_NEAR(env.releaseOffset(), -0.0001f * (1.0f - env.releaseMultiplier()), 1e-12f);
}

TEST_F(ADSRTest, TimesWithoutLengthPassInOneSample)
{
    for (float time : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        ADSR env;
        env.setAttackTime(time);
        env.setDecayTime(time);
        env.setReleaseTime(time);
        env.update();
        EXPECT_EQ(env.attackRate(), 1.0f) << time;
        EXPECT_EQ(env.decayRate(), 1.0f) << time;
        EXPECT_EQ(env.releaseMultiplier(), 0.0f) << time;
        EXPECT_FLOAT_EQ(env.releaseOffset(), -0.0001f) << time;
    }
}

TEST_F(ADSRTest, TriggerTakesTheOwnersRate)
{
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.setSampleRate(88200.0f);
    env.trigger(127);
    EXPECT_EQ(env.sampleRate(), 88200.0);
    EXPECT_NEAR(env.attackRate(), env.peak() / (0.064f * 88200.0f), 1e-9f);
}

TEST_F(ADSRTest, EveryValueMadeFromTheRateFollowsANewRate)
{
    // An envelope made at 44.1 kHz and moved to another rate must compute as one triggered there:
    // the smoother's coefficient in force (the first note's kick; after it the settling one), the
    // stages' rates and a sounding note's release. The coefficients against the filter's own law.
    const auto law = [](float rate, float hertz) {
        engine::FilterOneP filter;
        filter.setSampleRate(rate);
        filter.setCutoff(hertz);
        return filter.coefficient();
    };
    for (float rate : {8000.0f, 22050.0f, 48000.0f, 96000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        for (Kind kind : {Kind::Main, Kind::Drone, Kind::Sympathetic}) {
            ADSR moved = makeEnvelope(kind);
            moved.setSampleRate(kRate);
            moved.update();
            moved.setSampleRate(rate);
            EXPECT_EQ(moved.smoother().coefficient(), law(rate, ADSR::kFreshNoteCutoff)) << "before the first note";

            ADSR there = makeEnvelope(kind);
            there.setSampleRate(rate);
            there.trigger(100);
            ADSR sounding = makeEnvelope(kind);
            sounding.setSampleRate(kRate);
            sounding.trigger(100);
            sounding.setSampleRate(rate);
            EXPECT_EQ(sounding.attackRate(), there.attackRate());
            EXPECT_EQ(sounding.releaseMultiplier(), there.releaseMultiplier());
            EXPECT_EQ(sounding.releaseOffset(), there.releaseOffset());
        }
        ADSR settled = makeEnvelope(Kind::Main);
        startFreshNote(settled, 127);
        settled.tick();
        settled.tick();
        ASSERT_FALSE(settled.settlePending());
        settled.setSampleRate(rate);
        EXPECT_EQ(settled.smoother().coefficient(), law(rate, 20.0f)) << "after the kick";
    }
}

TEST_F(ADSRTest, NoUsableRateStillGivesAFiniteEnvelope)
{
    for (float rate : {0.0f, -48000.0f}) {
        ADSR env = makeEnvelope(Kind::Main);
        env.setSampleRate(rate);
        startFreshNote(env, 127);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(std::isfinite(env.tick())) << "rate " << rate;
        EXPECT_EQ(env.stage(), AdsrStage::Sustain);
        env.release();
        for (int i = 0; i < 10 * 44100 && !env.idle(); ++i)
            ASSERT_TRUE(std::isfinite(env.tick())) << "rate " << rate;
        EXPECT_TRUE(env.idle()) << "rate " << rate;
    }
}

// ---- the main and drone envelopes: one-sample attack shaped by the smoother ----

TEST_F(ADSRTest, FreshMainNoteKicksThenSettlesWithTheSlowSmoother)
{
    for (int velocity : {127, 64}) {
        SCOPED_TRACE(velocity);
        ADSR env = makeEnvelope(Kind::Main);
        startFreshNote(env, velocity);
        const float peak = env.peak();

        EXPECT_NEAR(env.tick(), kFreshOvershoot * peak, kTolerance);
        EXPECT_EQ(env.stage(), AdsrStage::Decay);
        EXPECT_TRUE(env.settlePending());

        // The second sample passes Decay: the 20 Hz coefficient is installed and already used.
        const float second = env.tick();
        EXPECT_EQ(env.stage(), AdsrStage::Sustain);
        EXPECT_FALSE(env.settlePending());
        EXPECT_NEAR(env.smoother().coefficient(), kSettleCoefficient, 1e-8f);
        EXPECT_NEAR(second, peak * (kFreshOvershoot + (1.0f - kFreshOvershoot) * kSettleCoefficient), kTolerance);

        float previous = second;
        for (int i = 0; i < 2000; ++i) {
            const float y = env.tick();
            ASSERT_LE(y, previous) << "sample " << i + 3;
            ASSERT_GE(y, peak) << "sample " << i + 3;
            previous = y;
        }
        for (int i = 0; i < kRate; ++i)
            previous = env.tick();
        EXPECT_NEAR(previous, peak, 1e-4f);
        EXPECT_EQ(env.stage(), AdsrStage::Sustain);
        EXPECT_FLOAT_EQ(env.level(), peak);
    }
}

TEST_F(ADSRTest, SettleInstallsTheEnvelopesOwnCutoff)
{
    ADSR env = makeEnvelope(Kind::Drone);
    env.setSettleCutoff(100);
    startFreshNote(env, 127);
    env.tick();
    env.tick();
    EXPECT_NEAR(env.smoother().coefficient(), 6.28319f * 100.0f / kRate, 1e-7f);
}

TEST_F(ADSRTest, NoteOnASoundingMainEnvelopeKeepsTheSlowSmoother)
{
    ADSR env = makeEnvelope(Kind::Main);
    startFreshNote(env, 127);
    tickUntilStage(env, AdsrStage::Sustain);
    for (int i = 0; i < kRate; ++i)
        env.tick();
    env.release();
    float previous = 0.0f;
    for (int i = 0; i < 2000; ++i)
        previous = env.tick();

    startFreshNote(env, 30);  // not idle: no fresh kick
    EXPECT_EQ(env.stage(), AdsrStage::Attack);  // no fade first on this envelope
    const float newPeak = env.peak();
    for (int i = 0; i < 500; ++i) {
        const float y = env.tick();
        // Each step covers at most the slow coefficient's share of the distance to the target.
        ASSERT_LE(std::abs(y - previous), kSettleCoefficient * std::abs(previous - newPeak) + kTolerance) << i;
        previous = y;
    }
}

TEST_F(ADSRTest, MainReleaseFallsToAboutAEleventhPerReleaseTime)
{
    ADSR env = makeEnvelope(Kind::Main);
    startFreshNote(env, 127);
    tickUntilStage(env, AdsrStage::Sustain);
    ASSERT_FLOAT_EQ(env.level(), 1.0f);

    env.release();
    EXPECT_EQ(env.stage(), AdsrStage::Release);
    const int releaseSamples = static_cast<int>(std::lround(1.26 * kRate));
    for (int i = 0; i < releaseSamples; ++i)
        env.tick();
    EXPECT_NEAR(env.level(), 0.0908f, 5e-4f);
    EXPECT_EQ(env.stage(), AdsrStage::Release);

    // The raw level reaches the end after about 3.58 s; the smoothed output follows within a few
    // samples, and only then is the voice idle.
    int samples = releaseSamples;
    float y = 1.0f;
    while (!env.idle() && samples < 10 * kRate) {
        y = env.tick();
        ++samples;
    }
    EXPECT_TRUE(env.idle());
    EXPECT_LE(y, 0.001f);
    EXPECT_EQ(env.level(), 0.0f);
    EXPECT_GT(samples, 3.5f * kRate);
    EXPECT_LT(samples, 3.7f * kRate);
}

TEST_F(ADSRTest, SmoothedReleaseWaitsForTheOutput)
{
    // A slow smoother: the raw level is long at 0 before the output is down.
    ADSR env = makeEnvelope(Kind::Drone);
    env.setReleaseTime(0.0f);
    startFreshNote(env, 127);
    tickUntilStage(env, AdsrStage::Sustain);
    // The settling cutoff in force is installed anew by setSampleRate.
    env.setSettleCutoff(2);
    env.setSampleRate(kRate);
    ASSERT_EQ(env.smoother().coefficient(), engine::FilterOneP::kTwoPi * 2.0f / kRate);
    for (int i = 0; i < kRate; ++i)
        env.tick();
    env.release();
    env.tick();
    EXPECT_EQ(env.level(), 0.0f);
    EXPECT_EQ(env.stage(), AdsrStage::Release);
    float y = 1.0f;
    int samples = 1;
    while (!env.idle() && samples < 10 * kRate) {
        y = env.tick();
        ++samples;
        ASSERT_TRUE(env.idle() || y > 0.001f);
    }
    EXPECT_TRUE(env.idle());
    EXPECT_GT(samples, kRate / 4);  // 2 Hz takes about half a second from 1 to 0.001
}

TEST_F(ADSRTest, LongestReleaseKeepsItsTime)
{
    // The longest release the Release parameter gives, (1 + 0.06)² × 14 s: its per-sample factor
    // sits within a few float steps of 1.
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.setReleaseTime(15.73f);
    env.trigger(127);
    tickUntilStage(env, AdsrStage::Sustain);
    env.release();
    const int releaseSamples = static_cast<int>(std::lround(15.73 * kRate));
    for (int i = 0; i < releaseSamples; ++i)
        env.tick();
    EXPECT_NEAR(env.level(), 0.0908f, 2e-3f);
}

// ---- the sympathetic envelopes: slow attack, fade before a re-attack ----

TEST_F(ADSRTest, SympatheticRetriggerFadesOutThenAttacksFromZero)
{
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.trigger(127);
    tickUntilStage(env, AdsrStage::Sustain);
    env.jumpTo(env.stage(), 0.5f);

    env.trigger(127);
    EXPECT_EQ(env.stage(), AdsrStage::PreFade);
    for (int n = 1; n < 50; ++n) {
        EXPECT_NEAR(env.tick(), 0.5f - 0.01f * n, 1e-5f) << n;
        ASSERT_EQ(env.stage(), AdsrStage::PreFade) << n;
    }
    EXPECT_EQ(env.tick(), 0.0f);
    EXPECT_EQ(env.stage(), AdsrStage::Attack);

    const float step = env.peak() / (0.064f * kRate);
    EXPECT_NEAR(env.tick(), step, 1e-8f);
    EXPECT_NEAR(env.tick(), 2.0f * step, 1e-8f);

    // The whole attack takes 0.064 s.
    int samples = 2;
    while (env.stage() == AdsrStage::Attack) {
        env.tick();
        ++samples;
    }
    EXPECT_NEAR(samples, 0.064f * kRate, 2.0f);
    env.tick();
    EXPECT_EQ(env.stage(), AdsrStage::Sustain);
    EXPECT_FLOAT_EQ(env.level(), env.peak());
}

struct RetriggerCase {
    const char* name;
    Kind kind;
    float level;
    AdsrStage from;
    bool attackChangedWithoutUpdate;
    AdsrStage expected;
};

std::ostream& operator<<(std::ostream& os, const RetriggerCase& c) { return os << c.name; }

class ADSRRetrigger : public ADSRTest, public ::testing::WithParamInterface<RetriggerCase> {};

TEST_P(ADSRRetrigger, FadesOnlyASlowAttackOverASoundingLevel)
{
    const RetriggerCase c = GetParam();
    ADSR env = makeEnvelope(c.kind);
    env.trigger(100);
    env.jumpTo(c.from, c.level);
    if (c.attackChangedWithoutUpdate)
        env.setAttackTime(1e-5f);  // the rate in force stays the slow one until the next update

    env.trigger(100);
    EXPECT_EQ(env.stage(), c.expected);
    EXPECT_FLOAT_EQ(env.level(), c.level);  // the trigger itself never moves the level
}

INSTANTIATE_TEST_SUITE_P(Cases, ADSRRetrigger,
    ::testing::Values(
        RetriggerCase{"SympatheticSounding", Kind::Sympathetic, 0.5f, AdsrStage::Sustain, false, AdsrStage::PreFade},
        RetriggerCase{"SympatheticReleasing", Kind::Sympathetic, 0.2f, AdsrStage::Release, false, AdsrStage::PreFade},
        RetriggerCase{"SympatheticSilent", Kind::Sympathetic, 0.0f, AdsrStage::Idle, false, AdsrStage::Attack},
        RetriggerCase{"SympatheticRateInForceDecides", Kind::Sympathetic, 0.5f, AdsrStage::Sustain, true, AdsrStage::PreFade},
        RetriggerCase{"MainReleasingNeverFades", Kind::Main, 0.3f, AdsrStage::Release, false, AdsrStage::Attack},
        RetriggerCase{"DroneReleasingNeverFades", Kind::Drone, 0.3f, AdsrStage::Release, false, AdsrStage::Attack},
        RetriggerCase{"PitchFastAttackNeedsNoFade", Kind::Pitch, 0.3f, AdsrStage::Release, false, AdsrStage::Attack}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ADSRTest, AttackRestartsFromTheCurrentLevel)
{
    // A slow attack over a sounding level, with the fade switched off.
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.setNoRetriggerFade(true);
    env.trigger(127);
    tickUntilStage(env, AdsrStage::Sustain);
    env.jumpTo(AdsrStage::Release, 0.4f);
    env.trigger(127);
    EXPECT_EQ(env.stage(), AdsrStage::Attack);
    EXPECT_NEAR(env.tick(), 0.4f + env.attackRate(), 1e-7f);
}

// ---- release from every stage ----

struct ReleaseCase {
    const char* name;
    AdsrStage from;
    float level;
    AdsrStage expected;
};

std::ostream& operator<<(std::ostream& os, const ReleaseCase& c) { return os << c.name; }

class ADSRRelease : public ADSRTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ADSRRelease, GoesStraightToReleaseOrIdle)
{
    const ReleaseCase c = GetParam();
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.trigger(127);
    env.jumpTo(c.from, c.level);
    env.release();
    EXPECT_EQ(env.stage(), c.expected);
    if (c.expected == AdsrStage::Idle)
        EXPECT_EQ(env.level(), 0.0f);
    else
        EXPECT_FLOAT_EQ(env.level(), c.level);
}

INSTANTIATE_TEST_SUITE_P(Stages, ADSRRelease,
    ::testing::Values(ReleaseCase{"Attack", AdsrStage::Attack, 0.3f, AdsrStage::Release},
                      ReleaseCase{"PreFade", AdsrStage::PreFade, 0.3f, AdsrStage::Release},
                      ReleaseCase{"Decay", AdsrStage::Decay, 0.9f, AdsrStage::Release},
                      ReleaseCase{"Sustain", AdsrStage::Sustain, 1.0f, AdsrStage::Release},
                      ReleaseCase{"Release", AdsrStage::Release, 0.05f, AdsrStage::Release},
                      ReleaseCase{"AttackAtZero", AdsrStage::Attack, 0.0f, AdsrStage::Idle},
                      ReleaseCase{"SustainAtZero", AdsrStage::Sustain, 0.0f, AdsrStage::Idle},
                      ReleaseCase{"NegativeLevel", AdsrStage::Sustain, -0.2f, AdsrStage::Idle}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ADSRTest, UnsmoothedReleaseEndsAtTheThreshold)
{
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.trigger(127);
    tickUntilStage(env, AdsrStage::Sustain);
    env.release();
    float previous = env.level();
    int samples = 0;
    while (!env.idle() && samples < 10 * kRate) {
        const float y = env.tick();
        ++samples;
        if (env.idle()) {
            EXPECT_EQ(y, 0.0f);
            EXPECT_GT(previous, 0.001f);  // the last sounding value was above the threshold
        } else {
            ASSERT_LT(y, previous);
            previous = y;
        }
    }
    EXPECT_TRUE(env.idle());
    EXPECT_NEAR(samples / kRate, 3.58f, 0.02f);
}

// ---- the pitch envelope: decay to a sustain of 0, release time 0 ----

TEST_F(ADSRTest, PitchEnvelopeReleasedMidDecayEndsAtTheNextTick)
{
    ADSR env = makeEnvelope(Kind::Pitch);
    env.setDecayTime(0.01f);  // PitchEnvTime 0.1 gives (0.01)² × 10 s = 1 ms; a longer one here
    env.update();
    env.trigger(127);
    EXPECT_FLOAT_EQ(env.tick(), 1.0f);  // a 10 µs attack passes in one sample
    EXPECT_EQ(env.stage(), AdsrStage::Decay);
    for (int i = 0; i < 100; ++i)
        env.tick();
    EXPECT_NEAR(env.level(), 1.0f - 100.0f / (0.01f * kRate), 1e-4f);

    env.release();
    EXPECT_EQ(env.stage(), AdsrStage::Release);
    EXPECT_EQ(env.tick(), 0.0f);
    EXPECT_TRUE(env.idle());
}

TEST_F(ADSRTest, PitchEnvelopeReleasedInSustainIsIdleAtOnce)
{
    ADSR env = makeEnvelope(Kind::Pitch);
    env.trigger(127);
    tickUntilStage(env, AdsrStage::Sustain);
    EXPECT_EQ(env.level(), 0.0f);
    EXPECT_FALSE(env.idle());  // a sustain of 0 still counts as sounding until the note ends
    env.release();
    EXPECT_TRUE(env.idle());
    EXPECT_EQ(env.level(), 0.0f);
}

TEST_F(ADSRTest, ZeroDecayTimeDropsToSustainInOneSample)
{
    ADSR env = makeEnvelope(Kind::Sympathetic);
    env.setSustainLevel(0.25f);
    env.setAttackTime(0.0f);
    env.trigger(127);
    EXPECT_FLOAT_EQ(env.tick(), env.peak());
    EXPECT_EQ(env.stage(), AdsrStage::Decay);
    EXPECT_FLOAT_EQ(env.tick(), 0.25f * env.peak());
    EXPECT_EQ(env.stage(), AdsrStage::Sustain);
    EXPECT_FLOAT_EQ(env.tick(), 0.25f * env.peak());
}

// The engine renders envelopes a stretch at a time: every value, and the sample the envelope falls
// idle at, as tick() gives them, through attack, settle, sustain, release and a re-attack.
TEST_F(ADSRTest, StretchRendersBitForBitAsTicks)
{
    struct Step {
        int velocity;  // a note-on, or 0 for a release
        int frames;
    };
    const std::vector<Step> script = {{100, 4000}, {60, 3000}, {0, 2000}, {127, 500}, {0, 300000}};
    for (Kind kind : {Kind::Main, Kind::Pitch, Kind::Drone, Kind::Sympathetic}) {
        for (int chunk : {1, 5, 64, 1000}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", stretches of " << chunk);
            ADSR ticked = makeEnvelope(kind), rendered = makeEnvelope(kind);
            for (const Step& step : script) {
                for (ADSR* env : {&ticked, &rendered}) {
                    if (step.velocity > 0)
                        startFreshNote(*env, step.velocity);
                    else
                        env->release();
                }
                std::vector<float> expected;
                while (static_cast<int>(expected.size()) < step.frames && !ticked.idle())
                    expected.push_back(ticked.tick());
                std::vector<float> got(static_cast<std::size_t>(step.frames));
                int written = 0;
                for (int at = 0; at < step.frames; at += chunk) {
                    const int length = std::min(chunk, step.frames - at);
                    const int m = rendered.render(got.data() + at, length);
                    written += m;
                    if (m < length)
                        break;
                }
                ASSERT_EQ(written, static_cast<int>(expected.size()));
                ASSERT_TRUE(expected.empty() || std::memcmp(got.data(), expected.data(), expected.size() * sizeof(float)) == 0);
                ASSERT_EQ(rendered.stage(), ticked.stage());
                ASSERT_EQ(rendered.level(), ticked.level());
                ASSERT_EQ(rendered.smoother().state(), ticked.smoother().state());
            }
            EXPECT_TRUE(rendered.idle());
        }
    }
}

}  // namespace
