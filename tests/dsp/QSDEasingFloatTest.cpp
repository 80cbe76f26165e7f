#include <QSDEasingFloat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kMaxFrames = 512;

// A ramp set up as the processors set theirs: ramp time, range, resting at `start`.
template <typename T>
std::unique_ptr<QSDEasingFloat<T>> makeRamp(double rampMs, double range = 1.0, double start = 0.0,
                                            std::uint32_t maxFrames = kMaxFrames) {
    auto ramp = std::make_unique<QSDEasingFloat<T>>(maxFrames, &kRate);
    ramp->setRampTime(rampMs);
    ramp->setRange(range);
    ramp->jumpTo(start);
    return ramp;
}

// Runs `total` samples through the ramp in blocks of `block` and returns every output sample.
template <typename T>
std::vector<double> render(QSDEasingFloat<T>& ramp, std::size_t total, std::uint32_t block = kMaxFrames) {
    std::vector<double> out;
    out.reserve(total);
    while (out.size() < total) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, total - out.size()));
        ramp.vRamp(n);
        for (std::uint32_t k = 0; k < n; ++k) out.push_back(ramp.rampBuffer()[k]);
    }
    return out;
}

// Index of the first sample equal to `target` after which the output never changes again.
std::size_t settleIndex(const std::vector<double>& out, double target, double tolerance) {
    std::size_t i = out.size();
    while (i > 0 && std::fabs(out[i - 1] - target) <= tolerance) --i;
    return i;
}

// ---- Durations: the worked numbers (150 ms, range 1, 48 kHz: max step 1/7200) ----

struct DurationCase {
    double from, to;
    bool byPercent;  // setDestWithMinPerc(.., 0.25) or setDestWithMin(.., minSamples)
    std::uint32_t minSamples;
    std::size_t expectedSamples;
};

class RampDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(RampDuration, LastsTheStatedNumberOfSamples) {
    const DurationCase& c = GetParam();
    auto ramp = makeRamp<double>(150.0, 1.0, c.from);
    EXPECT_DOUBLE_EQ(ramp->maxStep(), 1.0 / 7200.0);
    if (c.byPercent)
        ramp->setDestWithMinPerc(c.to, 0.25);
    else
        ramp->setDestWithMin(c.to, c.minSamples);
    const auto out = render(*ramp, c.expectedSamples + 2000);
    // The ramp reaches its destination on sample N - 1 (zero-based) and stays there.
    const double tolerance = 1e-12 * std::max(1.0, std::fabs(c.to));
    EXPECT_EQ(settleIndex(out, c.to, tolerance), c.expectedSamples - 1);
    EXPECT_EQ(ramp->value(), c.to);
}

INSTANTIATE_TEST_SUITE_P(WorkedNumbers, RampDuration,
                         ::testing::Values(DurationCase{0.0, 0.5, true, 0, 3600},  // round(0.5 * 7200)
                                           DurationCase{0.0, 0.01, true, 0,
                                                        1800},  // max(72, 1800): the quarter-ramp minimum
                                           DurationCase{1.0, -1.0, true, 0, 14400},    // two full ranges
                                           DurationCase{0.3, 0.30001, true, 0, 1800},  // less than one max step
                                           DurationCase{0.0, 0.5, false, 9, 3600},  // step count wins over the minimum
                                           DurationCase{0.0, 1e-5, false, 9, 10},   // minimum samples + 1
                                           DurationCase{0.0, 1e-5, false, 0, 1}));  // a single-sample move

// ---- The curve ----

TEST(EasingFloat, EasesInAndOutAlongTheCubic) {
    auto ramp = makeRamp<double>(100.0);  // 4800 samples per unit
    ramp->setDestWithMinPerc(1.0, 0.25);
    const auto out = render(*ramp, 4800);
    // Monotonic, starts and ends flat, passes the midpoint halfway.
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_GE(out[i], out[i - 1]) << i;
    EXPECT_LT(out[0], 1e-6);
    EXPECT_LT(out[4799] - out[4798], 1e-6);
    EXPECT_NEAR(out[2399], 0.5, 1e-12);  // t = 2400/4800
    // Steepest in the middle: 1.5 x the average slope of a linear ramp.
    EXPECT_NEAR(out[2400] - out[2399], 1.5 / 4800.0, 1e-8);
}

TEST(EasingFloat, RetargetMidRampKeepsTheSlopeAndEndsFlat) {
    auto ramp = makeRamp<double>(100.0);
    ramp->setDestWithMinPerc(1.0, 0.25);
    auto before = render(*ramp, 1000);
    ramp->setDestWithMinPerc(-0.5, 0.25);
    const auto after = render(*ramp, 20000);
    const double slopeBefore = before[999] - before[998];
    const double slopeAfter = after[0] - before[999];
    // No kink: the per-sample step across the retarget is the step it had, to within the curvature.
    EXPECT_NEAR(slopeAfter, slopeBefore, 1e-6);
    EXPECT_GT(slopeBefore, 1e-4);
    // Arrives at the new destination exactly, with zero slope.
    const std::size_t settled = settleIndex(after, -0.5, 1e-12);
    ASSERT_LT(settled, after.size() - 1);
    EXPECT_LT(std::fabs(after[settled - 1] - after[settled]), 1e-6);
    EXPECT_EQ(ramp->value(), -0.5);
}

TEST(EasingFloat, SameDestinationAgainDoesNotRestart) {
    auto once = makeRamp<double>(100.0);
    auto twice = makeRamp<double>(100.0);
    once->setDestWithMinPerc(1.0, 0.25);
    twice->setDestWithMinPerc(1.0, 0.25);
    const auto a1 = render(*once, 1024);
    const auto b1 = render(*twice, 1024);
    twice->setDestWithMinPerc(1.0, 0.25);
    const auto a2 = render(*once, 8000);
    const auto b2 = render(*twice, 8000);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
}

TEST(EasingFloat, SettingTheCurrentValueFreezesTheRamp) {
    auto ramp = makeRamp<double>(100.0);
    ramp->setDestWithMinPerc(1.0, 0.25);
    render(*ramp, 1000);
    const double frozen = ramp->value();
    ramp->setDestWithMinPerc(frozen, 0.25);
    const auto out = render(*ramp, 2000);
    for (double v : out) ASSERT_EQ(v, frozen);
    EXPECT_FALSE(ramp->isMoving());
}

TEST(EasingFloat, ArmedSnapJumpsOnceUnarmedRampsFromZero) {
    auto armed = makeRamp<double>(100.0);
    armed->armSnap();
    armed->setDestWithMinPerc(0.7, 0.25);
    auto out = render(*armed, 4);
    for (double v : out) EXPECT_EQ(v, 0.7);
    armed->setDestWithMinPerc(0.2, 0.25);  // the snap was one-shot
    out = render(*armed, 4);
    EXPECT_GT(out[0], 0.69);

    auto unarmed = makeRamp<double>(100.0);
    unarmed->setDestWithMinPerc(0.7, 0.25);
    out = render(*unarmed, 4);
    EXPECT_LT(out[3], 0.01);
    EXPECT_GT(out[3], 0.0);
}

TEST(EasingFloat, NonFiniteDestinationsAreIgnored) {
    auto ramp = makeRamp<double>(100.0);
    ramp->setDestWithMinPerc(1.0, 0.25);
    render(*ramp, 100);
    ramp->setDestWithMinPerc(std::nan(""), 0.25);
    ramp->setDestWithMinPerc(-INFINITY, 0.25);
    const auto out = render(*ramp, 6000);
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(ramp->value(), 1.0);
}

// ---- Block-size independence ----

template <typename T>
class EasingFloatTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(EasingFloatTyped, SampleTypes);

// A schedule of destinations at fixed sample times, rendered with different block cuttings; every
// cutting splits at the event times so they all see the same events.
template <typename T>
std::vector<double> renderSchedule(const std::vector<std::uint32_t>& cuts, std::uint32_t maxFrames) {
    struct Event {
        std::size_t at;
        double dest;
    };
    const std::vector<Event> events = {{0, 1.0}, {700, 0.25}, {1900, 0.8}, {2300, 0.8}, {5000, 0.8}, {6100, -0.3}};
    auto ramp = makeRamp<T>(40.0, 1.0, 0.0, maxFrames);
    std::vector<double> out;
    std::size_t e = 0, cut = 0;
    const std::size_t total = 12000;
    while (out.size() < total) {
        while (e < events.size() && events[e].at == out.size()) ramp->setDestWithMinPerc(events[e++].dest, 0.25);
        std::size_t n = std::min<std::size_t>(cuts[cut++ % cuts.size()], total - out.size());
        if (e < events.size()) n = std::min(n, events[e].at - out.size());
        ramp->vRamp(static_cast<std::uint32_t>(n));
        for (std::size_t k = 0; k < n; ++k) out.push_back(ramp->rampBuffer()[k]);
    }
    return out;
}

TYPED_TEST(EasingFloatTyped, OutputDoesNotDependOnBlockCutting) {
    using T = TypeParam;
    const auto reference = renderSchedule<T>({kMaxFrames}, kMaxFrames);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> size(1, kMaxFrames);
    std::vector<std::uint32_t> randomCuts(500);
    for (auto& s : randomCuts) s = size(rng);
    const std::vector<std::vector<std::uint32_t>> cuttings = {{1}, {2}, {3, 1, 64}, {kMaxFrames - 1}, randomCuts};
    // t is evaluated from the ramp's position, so cuttings differ only by rounding. The single-
    // precision ramp carries its slope from two float samples into a retarget, which amplifies
    // their rounding by the ramp length: still 100 dB down.
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    for (const auto& cuts : cuttings) {
        const auto out = renderSchedule<T>(cuts, kMaxFrames);
        ASSERT_EQ(out.size(), reference.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[i], tolerance) << "sample " << i << ", first cut " << cuts[0];
    }
}

TYPED_TEST(EasingFloatTyped, OneSampleBlocksCarryTheSlope) {
    using T = TypeParam;
    auto ramp = makeRamp<T>(10.0, 1.0, 0.0, 1);
    ramp->setDestWithMinPerc(1.0, 0.25);
    const auto out = render(*ramp, 480, 1);
    EXPECT_EQ(out.back(), 1.0);
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_GE(out[i], out[i - 1]);
}

// ---- Functions ----

TYPED_TEST(EasingFloatTyped, DecibelFunctionAtRest) {
    using T = TypeParam;
    auto ramp = makeRamp<T>(150.0, 12.0);
    ramp->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    ramp->vRamp(64);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(ramp->rampBuffer()[k], T(1)) << "0 dB is exactly unity";
    ramp->jumpTo(-6.0);
    ramp->vRamp(64);
    for (int k = 0; k < 64; ++k) ASSERT_NEAR(ramp->rampBuffer()[k], 0.501187, 1e-6);
    EXPECT_EQ(ramp->value(), -6.0) << "state stays in decibels";
}

TYPED_TEST(EasingFloatTyped, DecibelFunctionWhileMovingFollowsTheEasedDecibels) {
    using T = TypeParam;
    auto plain = makeRamp<T>(150.0, 12.0, -20.0);
    auto gain = makeRamp<T>(150.0, 12.0, -20.0);
    gain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    plain->setDestWithMinPerc(6.0, 0.25);
    gain->setDestWithMinPerc(6.0, 0.25);
    double last = 0.0;
    for (int block = 0; block < 40; ++block) {
        plain->vRamp(kMaxFrames);
        gain->vRamp(kMaxFrames);
        for (std::uint32_t k = 0; k < kMaxFrames; ++k) {
            const double expected = std::pow(10.0, double(plain->rampBuffer()[k]) / 20.0);
            ASSERT_NEAR(gain->rampBuffer()[k], expected, expected * 2e-6);
            // No zipper: a 26 dB move over 325 ms never steps by more than 0.1 dB per sample.
            if (last > 0.0) {
                ASSERT_LT(std::fabs(20.0 * std::log10(gain->rampBuffer()[k] / last)), 0.1);
            }
            last = gain->rampBuffer()[k];
        }
    }
    EXPECT_NEAR(last, std::pow(10.0, 6.0 / 20.0), 1e-5);
}

TYPED_TEST(EasingFloatTyped, MultiplyByAnotherRamp) {
    using T = TypeParam;
    auto other = makeRamp<T>(100.0, 1.0, 0.5);
    auto ramp = makeRamp<T>(100.0, 1.0, 0.0);
    auto twin = makeRamp<T>(100.0, 1.0, 0.0);
    ramp->addRampFunction(kQSDRampFunctionMultiply, other.get());
    // This ramp moves, the other rests: sample by sample.
    ramp->setDestWithMinPerc(1.0, 0.25);
    twin->setDestWithMinPerc(1.0, 0.25);
    other->vRamp(256);
    twin->vRamp(256);
    ramp->vRamp(256);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(ramp->rampBuffer()[k], twin->rampBuffer()[k] * T(0.5));
    // The other moves, this one rests: still sample by sample.
    auto resting = makeRamp<T>(100.0, 1.0, 0.8);
    resting->addRampFunction(kQSDRampFunctionMultiply, other.get());
    other->setDestWithMinPerc(0.0, 0.25);
    other->vRamp(256);
    resting->vRamp(256);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(resting->rampBuffer()[k], other->rampBuffer()[k] * T(0.8));
    // Both rest: the product of the two values.
    auto a = makeRamp<T>(100.0, 1.0, 0.25);
    auto b = makeRamp<T>(100.0, 1.0, 0.5);
    a->addRampFunction(kQSDRampFunctionMultiply, b.get());
    b->vRamp(16);
    a->vRamp(16);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(a->rampBuffer()[k], T(0.125));
}

// Every code at rest and while the other ramp moves: the block is the same function of the two
// ramps' outputs either way. Codes 2 and 3 (divide, power) are unused by the processors; unknown
// codes leave the block as it is.
TYPED_TEST(EasingFloatTyped, EveryFunctionCodeAgreesAtRestAndMoving) {
    using T = TypeParam;
    struct Case {
        std::int32_t code;
        double (*f)(double x, double other);
    };
    const Case cases[] = {
        {kQSDRampFunctionMultiply, [](double x, double o) { return x * o; }},
        {kQSDRampFunctionDivide, [](double x, double o) { return x / o; }},
        {kQSDRampFunctionPower, [](double x, double o) { return std::pow(x, o); }},
        {kQSDRampFunctionExp, [](double x, double) { return std::exp(x); }},
        {kQSDRampFunctionDBToLinear, [](double x, double) { return std::pow(10.0, x / 20.0); }},
        {9, [](double x, double) { return x; }},
    };
    for (const Case& c : cases) {
        auto other = makeRamp<T>(10.0, 1.0, 2.0);
        auto ramp = makeRamp<T>(10.0, 1.0, 0.75);
        ramp->addRampFunction(c.code, other.get());
        other->vRamp(32);
        ramp->vRamp(32);
        EXPECT_NEAR(ramp->rampBuffer()[31], c.f(0.75, 2.0), 1e-6) << "code " << c.code << " at rest";
        other->setDestWithMin(3.0, 15);  // 16 samples
        other->vRamp(32);
        ramp->vRamp(32);
        for (int k = 0; k < 32; ++k) {
            const double expected = c.f(0.75, double(other->rampBuffer()[k]));
            ASSERT_NEAR(ramp->rampBuffer()[k], expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                << "code " << c.code << " k " << k;
        }
    }
}

// A resting ramp keeps its block values from block to block: blocks longer and shorter than the
// last, a jump to another value and back, and a chain reading another ramp that moves while this
// one rests all give exactly the values a fresh ramp at that value gives.
TYPED_TEST(EasingFloatTyped, RestingBlocksMatchAFreshRampAtTheSameValue) {
    using T = TypeParam;
    auto level = makeRamp<T>(10.0, 1.0, 0.5);
    auto gain = makeRamp<T>(150.0, 12.0, -6.0);
    gain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    auto scaled = makeRamp<T>(150.0, 12.0, -6.0);
    scaled->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    scaled->addRampFunction(kQSDRampFunctionMultiply, level.get());
    const auto expectFresh = [&](std::uint32_t n, double dB, const char* step) {
        auto fresh = makeRamp<T>(150.0, 12.0, dB);
        fresh->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
        fresh->vRamp(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            ASSERT_EQ(gain->rampBuffer()[k], fresh->rampBuffer()[k]) << step << " k " << k;
            ASSERT_EQ(scaled->rampBuffer()[k], T(fresh->rampBuffer()[k] * level->rampBuffer()[k]))
                << step << " k " << k;
        }
    };
    struct Step {
        std::uint32_t frames;
        double dB;         // jumped to before the block (NaN: no jump)
        double levelDest;  // the other ramp's destination before the block (NaN: none)
        const char* name;
    };
    const double none = std::nan("");
    const Step steps[] = {
        {16, none, none, "first"},        {16, none, none, "same length"}, {200, none, none, "longer"},
        {8, none, none, "shorter"},       {512, none, none, "longest"},    {64, -3.0, none, "jumped"},
        {300, -6.0, none, "jumped back"}, {32, none, 0.25, "other moves"}, {512, none, none, "other rests"}};
    for (const Step& step : steps) {
        if (!std::isnan(step.dB)) {
            gain->jumpTo(step.dB);
            scaled->jumpTo(step.dB);
        }
        if (!std::isnan(step.levelDest)) level->setDestWithMin(step.levelDest, 15);
        level->vRamp(step.frames);
        gain->vRamp(step.frames);
        scaled->vRamp(step.frames);
        ASSERT_FALSE(gain->isMoving());
        expectFresh(step.frames, gain->value(), step.name);
    }
}

// A decibel ramp times a level ramp: the chain gives the same numbers at rest as on the ramp's
// last moving sample, so coming to rest never jumps.
TYPED_TEST(EasingFloatTyped, ChainedFunctionsJoinWhenTheRampComesToRest) {
    using T = TypeParam;
    auto level = makeRamp<T>(100.0, 1.0, 0.5);
    auto gain = makeRamp<T>(10.0, 12.0, 0.0);
    gain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    gain->addRampFunction(kQSDRampFunctionMultiply, level.get());
    gain->setDestWithMinPerc(-6.0, 0.25);
    std::vector<double> out;
    for (int block = 0; block < 8; ++block) {
        level->vRamp(64);
        gain->vRamp(64);
        for (int k = 0; k < 64; ++k) out.push_back(gain->rampBuffer()[k]);
    }
    EXPECT_FALSE(gain->isMoving());
    const double rest = 0.5 * std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(out.back(), rest, 1e-6);
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.01) << i;
}

TEST(EasingFloatDeath, MultiplyWithoutTheOtherRampStopsWithTheCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ramp = makeRamp<float>(100.0);
    ramp->addRampFunction(kQSDRampFunctionMultiply, nullptr);
    EXPECT_DEATH(ramp->vRamp(8), "applyRampFunction.*QSDEasingFloat\\.h:[0-9]+.*mFunc\\[i\\] != NULL");
}

// ---- Crossfades ----

template <typename T>
std::unique_ptr<QSDAudioBuffer<T>> constantBuffer(std::uint32_t channels, std::uint32_t frames, T value) {
    auto b = std::make_unique<QSDAudioBuffer<T>>(channels);
    b->alloc(frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t k = 0; k < frames; ++k) b->mData[c][k] = value + T(c);
    return b;
}

TYPED_TEST(EasingFloatTyped, CrossfadeAtRestSelectsOneInput) {
    using T = TypeParam;
    for (double at : {1.0, 0.0}) {
        auto ramp = makeRamp<T>(50.0, 1.0, at);
        auto a = constantBuffer<T>(2, 64, T(3));
        auto b = constantBuffer<T>(2, 64, T(-7));
        auto out = constantBuffer<T>(2, 64, T(0));
        ramp->vRampCrossfade(a.get(), b.get(), out.get(), 64);
        for (std::uint32_t c = 0; c < 2; ++c) {
            const T expected = at == 1.0 ? T(3) + T(c) : T(-7) + T(c);
            for (int k = 0; k < 64; ++k) ASSERT_EQ(out->mData[c][k], expected) << "at " << at;
            if (at == 1.0) {
                EXPECT_EQ(b->mData[c][0], T(0)) << "b is zeroed in place";
            }
        }
    }
}

TYPED_TEST(EasingFloatTyped, CrossfadeIsSampleContinuousAndCanWriteInPlace) {
    using T = TypeParam;
    auto ramp = makeRamp<T>(50.0, 1.0, 0.0);  // 2400 samples at 48 kHz
    ramp->setDestWithMinPerc(1.0, 0.25);
    std::vector<double> out;
    for (int block = 0; block < 6; ++block) {
        auto a = constantBuffer<T>(1, kMaxFrames, T(1));
        auto b = constantBuffer<T>(1, kMaxFrames, T(-1));
        ramp->vRampCrossfade(a.get(), b.get(), a.get(), kMaxFrames);  // out is a
        for (std::uint32_t k = 0; k < kMaxFrames; ++k) out.push_back(a->mData[0][k]);
    }
    EXPECT_NEAR(out.front(), -1.0, 1e-5);
    EXPECT_EQ(out.back(), 1.0);
    // From -1 to 1 over 2400 samples: no step larger than 1.5 x the linear step (plus rounding).
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LT(std::fabs(out[i] - out[i - 1]), 1.5 * 2.0 / 2400 + 1e-6) << i;
}

TEST(EasingFloatRealtime, RenderCallsNeitherAllocateNorLockNorCallTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    auto level = makeRamp<float>(100.0, 1.0, 0.5);
    auto gain = makeRamp<float>(150.0, 12.0, 0.0);
    gain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    gain->addRampFunction(kQSDRampFunctionMultiply, level.get());
    auto a = constantBuffer<float>(2, kMaxFrames, 1.0f);
    auto b = constantBuffer<float>(2, kMaxFrames, 0.0f);
    qsd::test::RealtimeScope scope;
    for (int block = 0; block < 50; ++block) {
        if (block % 10 == 0) {
            gain->setDestWithMinPerc(-12.0 + block / 5.0, 0.25);
            level->setDestWithMin(block % 20 == 0 ? 1.0 : 0.25, 32);
        }
        level->vRamp(kMaxFrames);
        gain->vRamp(kMaxFrames);
        gain->vCrossfade(a.get(), b.get(), a.get(), kMaxFrames);
    }
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
