// The three response curves: their values at the cases that matter as tables on the pure curve
// functions, and what each sketch redraws (or hides) for which change.
#include <cmath>

#include "QSDDorrelParameterSketch.h"
#include "QSDFennicParameterSketch.h"
#include "QSDNW4ParameterSketch.h"
#include "QSDSketchTestSupport.h"

using namespace qsd::test;

namespace {

using NW4 = QSDNW4ParameterSketch;
using Dorrel = QSDDorrelParameterSketch;
using Fennic = QSDFennicParameterSketch;

// NW4's defaults in the editor's domain (frequencies in hertz).
std::vector<float> nw4Defaults() { return {1, 0, 20, 24, 200, 0, 50, 5000, 0, 50, 0, 20000, 24, 0, 100, 0}; }
// Dorrel's, with the filter settings given.
std::vector<float> dorrelValues(float type, float freq, float slope, float resonance, float mix) {
    // The five filter arguments fill entries 1 to 5 in order, and the other eight entries are
    // fixed. The vector always has the 13 entries that the Dorrel window tests pair with
    // 13-element change flags.
    return {1, type, freq, slope, resonance, mix, 1, 0, 100, 0, 0, 0, 0};
}
// Twelve entries, matching the 12-element change flags of the Fennic tests. With these defaults
// both window tests expect the curve's right end at the -8.43 dB that the table below gives for
// cuts at 20 Hz and 16 kHz, slope 24, at 20 kHz.
std::vector<float> fennicDefaults() { return {1, 0, 100, 0, 20, 16000, 24, 100, 0, -96, 0, 0}; }

// Builds change flags: count zeros with a 1 at each listed id, so only({2}, 4) gives {0, 0, 1, 0}.
// Each id must be below count, because flags[id] is written unchecked.
std::vector<uint8_t> only(std::initializer_list<int> ids, size_t count) {
    std::vector<uint8_t> flags(count, 0);
    for (int id : ids) flags[id] = 1;
    return flags;
}

}  // namespace

TEST(NW4Curve, ValuesAtTheCasesThatMatter) {
    // Each case changes a few entries of the defaults, reads the curve at one frequency, and gives
    // its own tolerance; what names the case in a failure message.
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> changes;
        float frequency;
        float decibels;
        float tolerance;
    };
    // The raw shelf height is 20·log10(2^2.5) ≈ 15.0515 dB. The softening maps the excess x over
    // 15 dB to 3x/(x+3), so 0.0515 becomes about 0.0506 and the expected level is about 15.0506
    // dB.
    const float shelf15 = 15 + 3 * (20 * std::log10(std::pow(2.0f, 2.5f)) - 15) /
                                   (20 * std::log10(std::pow(2.0f, 2.5f)) - 15 + 3);  // 15.05 softened
    // Several expectations are closed forms. Slope 100 at its own frequency gives 20·log10(1/√2 +
    // 1) ≈ 4.65 dB. A half-on low cut gives 20·log10(0.5/√257 + 0.5) ≈ -5.49 dB. The 48 dB/Oct cut
    // one octave up gives -10·log10(2^16 + 1) ≈ -48.2 dB.
    const Case cases[] = {
        {"defaults are flat", {}, 1000, 0, 1e-5f},
        {"defaults are flat at the ends", {}, 10, 0, 1e-5f},
        {"defaults are flat at the top", {}, 20000, 0, 1e-5f},
        {"bass +15 at the lowest point, softened", {{NW4::kBassGain, 15}}, 10, shelf15, 0.002f},
        {"bass -15 at the lowest point, softened", {{NW4::kBassGain, -15}}, 10, -shelf15, 0.002f},
        {"bass +6 is halfway up at its frequency (slope 100: order 8)",
         {{NW4::kBassGain, 6}, {NW4::kBassSlope, 100}},
         200,
         float(20 * std::log10(1 / std::sqrt(2.0) + 1)),
         0.01f},
        {"treble +9 near its full height at 20 kHz",
         {{NW4::kTrebleGain, 9}, {NW4::kTrebleFreq, 1000}},
         20000,
         8.950f,
         0.002f},
        {"treble -6 with slope 0 at its frequency",
         {{NW4::kTrebleGain, -6}, {NW4::kTrebleSlope, 0}},
         5000,
         float(-20 * std::log10((1 - 1 / std::sqrt(2.0)) + 1)),
         0.01f},
        {"low cut 20 Hz 24 dB/Oct at 10 Hz", {{NW4::kLowCutOnOff, 1}}, 10, -24.1f, 0.01f},
        {"low cut half on blends the gain",
         {{NW4::kLowCutOnOff, 0.5f}},
         10,
         float(20 * std::log10(0.5 / std::sqrt(257.0) + 0.5)),
         0.001f},
        {"high cut 1 kHz 48 dB/Oct one octave up",
         {{NW4::kHighCutOnOff, 1}, {NW4::kHighCutFreq, 1000}, {NW4::kHighCutSlope, 48}},
         2000,
         float(-10 * std::log10(std::pow(2.0, 16) + 1)),
         0.01f},
        {"high cut far down is held at -96 dB",
         {{NW4::kHighCutOnOff, 1}, {NW4::kHighCutFreq, 10}, {NW4::kHighCutSlope, 48}},
         20000,
         -96.0f,
         0.01f},
        {"air -100 adds its table and 1.32 dB at full mix", {{NW4::kMasterAir, -100}}, 10000, -2.1409f + 1.32f, 1e-3f},
        {"air +100 subtracts its table", {{NW4::kMasterAir, 100}}, 0, 0.822f, 1e-4f},
        {"mix 0 leaves only the cuts",
         {{NW4::kMasterMix, 0}, {NW4::kBassGain, 12}, {NW4::kMasterAir, -100}, {NW4::kLowCutOnOff, 1}},
         10,
         -24.1f,
         0.01f},
        {"mix 200 doubles the shelves, softened",
         {{NW4::kMasterMix, 200}, {NW4::kBassGain, 9}},
         10,
         15 + 3 * (2 * 20 * std::log10(std::pow(2.0f, 1.5f)) - 15) /
                  (2 * 20 * std::log10(std::pow(2.0f, 1.5f)) - 15 + 3),
         0.01f},
    };
    for (const Case& c : cases) {
        // A fresh copy of the defaults for each case, so one case's changes never reach the next.
        std::vector<float> v = nw4Defaults();
        for (auto [id, value] : c.changes) v[id] = value;
        EXPECT_NEAR(NW4::decibelsAt(v.data(), c.frequency), c.decibels, c.tolerance) << c.what;
    }
    // Heights map -9 to 9 dB linearly onto 0 to 1, with 0 dB at half height.
    EXPECT_FLOAT_EQ(NW4::heightForDecibels(-9), 0);
    EXPECT_FLOAT_EQ(NW4::heightForDecibels(0), 0.5f);
    EXPECT_FLOAT_EQ(NW4::heightForDecibels(9), 1);
}

// The air table is spaced every 22050/64 Hz. At 1.5 steps the value is the mean of the first two
// steps' entries (-1.248 and -1.352). At 22050 Hz and above it stays at -45 dB.
TEST(NW4Curve, AirTableIsInterpolatedAndHeldAtItsEnds) {
    EXPECT_FLOAT_EQ(NW4::airDecibels(0), -0.822f);
    EXPECT_FLOAT_EQ(NW4::airDecibels(22050.0f / 64), -1.248f);
    EXPECT_NEAR(NW4::airDecibels(22050.0f / 64 * 1.5f), (-1.248f - 1.352f) / 2, 1e-5);
    EXPECT_FLOAT_EQ(NW4::airDecibels(22050), -45);
    EXPECT_FLOAT_EQ(NW4::airDecibels(40000), -45);
}

TEST(NW4Curve, OnlyChangesOfTheCurvesParametersCount) {
    // Only the master switch and gain flagged: no redraw is reported.
    std::vector<uint8_t> flags = only({NW4::kMasterOnOff, NW4::kMasterGain}, 16);
    EXPECT_FALSE(NW4::sketchParamsChanged(flags.data()));
    // The call also clears the flags it ignored, leaving the whole vector zero.
    EXPECT_EQ(flags, std::vector<uint8_t>(16, 0)) << "their flags are cleared";
    // Each id from 1 to 14, flagged alone, counts as a curve change. The flags are rebuilt each
    // pass, so earlier clearing cannot hide one.
    for (int id = 1; id <= 14; ++id) {
        flags = only({id}, 16);
        EXPECT_TRUE(NW4::sketchParamsChanged(flags.data())) << id;
    }
}

// Each case carries complete values. shapeFor picks the shape from the filter-type entry, and
// decibelsAt evaluates it at the frequency together with phiAt of that frequency.
TEST(DorrelCurve, ValuesAtTheCasesThatMatter) {
    struct Case {
        const char* what;
        std::vector<float> values;
        float frequency;
        float decibels;
        float tolerance;
    };
    // The low-pass at its cut-off: a fourth-order -3 dB plus the resonance's full peak.
    const Case cases[] = {
        {"mix 0 low-pass is flat", dorrelValues(0, 1000, 24, 18, 0), 10000, 0, 1e-4f},
        {"mix 0 band-pass is flat", dorrelValues(2, 1000, 96, 18, 0), 20, 0, 1e-4f},
        {"low-pass 24 dB/Oct, no resonance, at the cut-off", dorrelValues(0, 1000, 24, 0, 100), 1000, -3.0103f, 0.01f},
        {"low-pass 24 dB/Oct one octave up", dorrelValues(0, 1000, 24, 0, 100), 2000, float(-10 * std::log10(257.0)),
         0.05f},
        {"high-pass 24 dB/Oct one octave down", dorrelValues(1, 1000, 24, 0, 100), 500, float(-10 * std::log10(257.0)),
         0.05f},
        {"low-pass with 6 dB resonance at the cut-off", dorrelValues(0, 1000, 24, 6, 100), 1000, 6 - 3.0103f, 0.01f},
        {"band-pass with 6 dB resonance peaks 9 dB at the cut-off", dorrelValues(2, 1000, 24, 6, 100), 1000,
         9 - 6.0206f, 0.01f},
        {"half mix: the first-order response blended to 86.85 %", dorrelValues(0, 1000, 24, 0, 50), 1000,
         float(20 * std::log10(0.86852 / std::sqrt(2.0) + (1 - 0.86852))), 0.01f},
        {"far below a low-pass is flat", dorrelValues(0, 10000, 24, 0, 100), 10, 0, 1e-3f},
        {"deep stop band is held at -96 dB", dorrelValues(0, 20, 96, 0, 100), 20000, -96, 0.01f},
    };
    // For a fourth-order low-pass one octave up, 2^(2·4) = 256, so the expected level is
    // -10·log10(257) ≈ -24.1 dB.
    for (const Case& c : cases) {
        const Dorrel::Shape shape = Dorrel::shapeFor(c.values.data(), c.values[Dorrel::kFilterType]);
        EXPECT_NEAR(Dorrel::decibelsAt(shape, c.frequency, Dorrel::phiAt(c.frequency)), c.decibels, c.tolerance)
            << c.what;
    }
    // At mix 50 the order falls to 0.8685, against 4 at full mix. The half-mix case blends
    // 0.86852/√2 + 0.13148 ≈ 0.746, which is about -2.55 dB.
    EXPECT_NEAR(Dorrel::shapeFor(dorrelValues(0, 1000, 24, 0, 50).data(), 0).order, 0.8685f, 1e-4);
    EXPECT_FLOAT_EQ(Dorrel::shapeFor(dorrelValues(0, 1000, 24, 0, 100).data(), 0).order, 4);
    // Dorrel's heights span -12 to 12 dB.
    EXPECT_FLOAT_EQ(Dorrel::heightForDecibels(-12), 0);
    EXPECT_FLOAT_EQ(Dorrel::heightForDecibels(12), 1);
}

// Cases with both cuts at one frequency add two -3.01 dB losses to reach -6.02 dB. Crossed cuts
// add two floors of -96 dB each to reach -192 dB.
TEST(FennicCurve, ValuesAtTheCasesThatMatter) {
    struct Case {
        float lowCut, highCut, slope, frequency, decibels, tolerance;
    };
    const Case cases[] = {
        {20, 16000, 24, 20, -3.01f, 0.01f},     // the defaults at the low cut-off
        {20, 16000, 24, 16000, -3.01f, 0.01f},  // ... at the high cut-off
        {20, 16000, 24, 20000, -8.43f, 0.01f},  // ... and at 20 kHz, below the area
        {20, 16000, 24, 1000, 0, 1e-3f},        // the pass band is flat
        {20, 16000, 6, 20, -3.01f, 0.01f},      // 6 dB/Oct: first order
        {20, 16000, 3, 40, -0.97f, 0.01f},      // less than first order is drawn as first order
        {1000, 1000, 96, 1000, -6.02f, 0.01f},  // both at one frequency
        {20000, 20, 96, 1000, -192, 0.01f},     // crossed cuts: each held at -96 dB
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Fennic::decibelsAt(c.lowCut, c.highCut, c.slope, c.frequency), c.decibels, c.tolerance)
            << c.lowCut << " " << c.highCut << " " << c.slope << " at " << c.frequency;
    }
    // Fennic's heights span -7.5 to 7.5 dB.
    EXPECT_FLOAT_EQ(Fennic::heightForDecibels(-7.5f), 0);
    EXPECT_FLOAT_EQ(Fennic::heightForDecibels(7.5f), 1);
}

// The resolution is 1 when either argument is 0 and falls to 0.15 at 100 and 100. At 50 it is
// 0.2852, not the linear midpoint 0.575.
TEST(FennicCurve, LogoResolutionFollowsTheLossAtItsMix) {
    EXPECT_FLOAT_EQ(Fennic::logoResolution(100, 0), 1);
    EXPECT_FLOAT_EQ(Fennic::logoResolution(0, 100), 1);
    EXPECT_NEAR(Fennic::logoResolution(100, 50), 0.2852f, 1e-4);
    EXPECT_FLOAT_EQ(Fennic::logoResolution(100, 100), 0.15f);
}

// ---- The sketches in a window ----

namespace {
// Holds the manual clock for each test, so the sketches' glides advance only through runFrames.
struct CurveFixture : ::testing::Test {
    QSDScopedManualClock clock;
};

// How often a shape layer's path was replaced.
struct PathWatch {
    // The layer is watched, not owned.
    CAShapeLayer* layer;
    Ref<CGPath> last;
    int changes = 0;
    // Counts a change whenever the path differs from the last snapshot. It then stores a copy, or
    // null when there is no path, so the next poll compares against this moment.
    void poll() {
        if (!CGPathEqualToPath(layer->path(), last)) ++changes;
        last = layer->path() ? CGPathCreateCopy(layer->path()) : nullptr;
    }
};
}  // namespace

// After a full update with bass +6, the first point must equal the curve's height at 10 Hz and the
// last must sit at 0 dB (height 0.5). A later master-gain change, with bass reset but left
// unflagged, must leave the path identical.
TEST_F(CurveFixture, NW4DrawsItsCurveAndAMasterGainChangeRedrawsNothing) {
    Ref<QSDConfig> config = builtConfig("Nuwelby", "NW4");
    ASSERT_TRUE(config);
    PanelWindow window(NSMakeSize(62, 62));
    NW4* s = window.host(makeSketch<NW4>(config.get()));
    std::vector<float> v = nw4Defaults();
    v[NW4::kBassGain] = 6;
    s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(16, 1), true);
    runFrames(30);
    EXPECT_NEAR(s->graphPointsY().front(), NW4::heightForDecibels(NW4::decibelsAt(v.data(), 10)), 1e-6);
    EXPECT_NEAR(s->graphPointsY().back(), 0.5f, 1e-3);
    Ref<CGPath> drawn = CGPathCreateCopy(s->curve()->path());
    v[NW4::kMasterGain] = 12;
    v[NW4::kBassGain] = 0;  // not flagged: the sketch must not look at it
    s->updateWithParameterValuesChangesAnimate(v, only({NW4::kMasterGain, NW4::kMasterOnOff}, 16), true);
    runFrames(30);
    EXPECT_TRUE(CGPathEqualToPath(drawn, s->curve()->path()));
}

// A frequency glide is started and interrupted after 3 frames. Type 3 must hide the curve within
// one frame although the glide is still running, and type 2 must show it again.
TEST_F(CurveFixture, DorrelHidesItsCurveAtOnceForOffEvenDuringAGlide) {
    Ref<QSDConfig> config = builtConfig("Darvo", "Dorrel");
    ASSERT_TRUE(config);
    PanelWindow window(NSMakeSize(62, 62));
    Dorrel* s = window.host(makeSketch<Dorrel>(config.get()));
    const std::vector<float> lowPass = dorrelValues(0, 1000, 24, 6, 100);
    s->updateWithParameterValuesChangesAnimate(lowPass, std::vector<uint8_t>(13, 1), true);
    runFrames(30);
    EXPECT_FALSE(s->curve()->isHidden());
    std::vector<float> moving = dorrelValues(0, 5000, 48, 0, 100);
    s->updateWithParameterValuesChangesAnimate(moving, only({Dorrel::kFilterFreq}, 13), true);
    runFrames(3);
    moving[Dorrel::kFilterType] = 3;
    s->updateWithParameterValuesChangesAnimate(moving, only({Dorrel::kFilterType}, 13), true);
    runFrames(1);
    EXPECT_TRUE(s->curve()->isHidden()) << "the type is taken from its target";
    moving[Dorrel::kFilterType] = 2;
    s->updateWithParameterValuesChangesAnimate(moving, only({Dorrel::kFilterType}, 13), true);
    runFrames(1);
    EXPECT_FALSE(s->curve()->isHidden());
}

TEST_F(CurveFixture, FennicPixelatesTheLogoAndRedrawsTheCurveOnlyForItsOwnChanges) {
    Ref<QSDConfig> config = builtConfig("Fennic", "Fennic");
    ASSERT_TRUE(config);
    // Backing scale 2, so the expected rasterization scale below is 2 × 0.2852.
    PanelWindow window(NSMakeSize(62, 360), 2);
    Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
        NSMakeRect(0, 0, 62, 360), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(),
        config->hasAdvancedControls());
    box->setMetadata(config->metadata());
    window.host(box);
    // The sketch sits inside the power box, 228 points up, which gives it the box's logo layer.
    Ref<Fennic> s = makeSketch<Fennic>(config.get(), NSMakeRect(0, 228, 62, 62));
    s->setPowerbox(box);
    box->addSubview(s);
    ASSERT_TRUE(s->logoLayer());
    EXPECT_TRUE(s->logoLayer()->shouldRasterize());
    std::vector<float> v = fennicDefaults();
    v[Fennic::kLossAmount] = 50;
    // Without animation the loss amount reaches the logo in a single frame.
    s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(12, 1), false);
    runFrames(1);
    EXPECT_NEAR(s->logoLayer()->rasterizationScale(), 2 * 0.2852, 1e-3) << "without animation: at once";
    runFrames(30);
    EXPECT_NEAR(s->graphPointsY().back(), Fennic::heightForDecibels(-8.43f), 1e-3);
    PathWatch watch{s->curve(), CGPathCreateCopy(s->curve()->path())};
    // Each non-curve parameter is changed by 1, flagged alone, and given 20 frames. None of them
    // may replace the path.
    for (int id : {Fennic::kLossSpeed, Fennic::kGateThreshold, Fennic::kStereoMode}) {
        v[id] += 1;
        s->updateWithParameterValuesChangesAnimate(v, only({id}, 12), true);
        runFrames(20);
        watch.poll();
    }
    EXPECT_EQ(watch.changes, 0);
    // A high-cut change must replace the path within one frame.
    v[Fennic::kHighCutFreq] = 8000;
    s->updateWithParameterValuesChangesAnimate(v, only({Fennic::kHighCutFreq}, 12), true);
    runFrames(1);
    watch.poll();
    EXPECT_EQ(watch.changes, 1);
}

TEST_F(CurveFixture, FennicWorksWithoutALogoStampOrAPowerBox) {
    Ref<QSDConfig> config = builtConfig("Fennic", "Fennic");
    ASSERT_TRUE(config);
    PanelWindow window(NSMakeSize(62, 62));
    // A power box never given metadata has no logo stamp.
    Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
        NSMakeRect(0, 0, 62, 360), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(), false);
    // The same checks run with a metadata-less power box and with none at all. In both cases there
    // is no logo layer, and the curve is still drawn.
    for (QSDPowerBox* powerbox : {box.get(), (QSDPowerBox*)nullptr}) {
        Ref<Fennic> s = makeSketch<Fennic>(config.get());
        s->setPowerbox(powerbox);
        EXPECT_EQ(s->logoLayer(), nullptr);
        window.host(s);
        std::vector<float> v = fennicDefaults();
        v[Fennic::kLossAmount] = 100;
        s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(12, 1), true);
        runFrames(30);
        EXPECT_NEAR(s->graphPointsY().back(), Fennic::heightForDecibels(-8.43f), 1e-3);
        // Taken out of the window so the next pass starts without it.
        s->removeFromSuperview();
    }
}
