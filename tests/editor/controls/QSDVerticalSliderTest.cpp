// The slider: geometry and value mapping of a 60 x 200 slider, cue symbols and tick marks, presses
// on the track, the pill, a cue and a tick, drags with the normal, coarse and fine steps, the wheel,
// values held back during a gesture, and the slider's edge cases (no track length, one cue symbol,
// a press before the first draw, a theme change), on the manual clock through a headless window.
#include <gtest/gtest.h>

#include <cmath>

#include "QSDControlSnapshot.h"
#include "controls/QSDVerticalSlider.h"

namespace {

using namespace qsd::test;

constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand, kShift = NSEventModifierFlagShift;

class VerticalSlider : public ::testing::Test {
protected:
    QSDVerticalSlider* host(Ref<QSDParameter> p, NSSize size = {60, 200}, float value = 5) {
        window = std::make_unique<ControlWindow>(size.width, size.height);
        QSDVerticalSlider* slider =
            window->host(make<QSDVerticalSlider>(NSMakeRect(0, 0, size.width, size.height), p.get()));
        slider->setFloatValue(value);
        ControlWindow::runFor(1);
        return slider;
    }
    ControlRecorder& reports() { return *window->recorder; }
    static double presentedAlongAxis(QSDVerticalSlider* slider) {
        const CGPoint p = std::get<CGPoint>(slider->handleLayer()->presentationValueForKey("position"));
        return slider->horizontal() ? p.x : p.y;
    }

    QSDScopedManualClock clock;
    std::unique_ptr<ControlWindow> window;
};

TEST_F(VerticalSlider, GeometryOfA60By200Slider) {
    QSDVerticalSlider* slider = host(parameter());
    EXPECT_EQ(slider->lowest(), 20);
    EXPECT_EQ(slider->highest(), 180);
    EXPECT_EQ(slider->range(), 160);
    const struct { float value, position; } positions[] = {{0, 20}, {5, 100}, {10, 180}, {2.5f, 60}, {-3, -28}};
    for (auto c : positions) EXPECT_EQ(slider->positionValueFromFloatValue(c.value), c.position) << c.value;
    EXPECT_EQ(slider->trackRect(), CGRectMake(16, 20, 28, 160));
    // The handle: a 72 x 20 readout area (grown by 10 for its shadow) centred on x = 30; the pill sits
    // 2 points above the handle's centre.
    EXPECT_EQ(slider->handleLayer()->bounds(), CGRectMake(-16, 78, 92, 40));
    EXPECT_EQ(slider->handleLayer()->position(), CGPointMake(30, 100));
    EXPECT_EQ(slider->pillLayer()->position(), CGPointMake(30, 100));
    EXPECT_EQ(slider->handleLayer()->cornerRadius(), 12);
    // Positions beyond the extents are clamped before they become values.
    slider->normalizeAndMoveToPositionAnimateSendActionGranularity(400, false, true, QSDGranularityNormal);
    EXPECT_EQ(slider->floatValue(), 10);
    slider->normalizeAndMoveToPositionAnimateSendActionGranularity(-50, false, true, QSDGranularityNormal);
    EXPECT_EQ(slider->floatValue(), 0);

    QSDVerticalSlider* wide = host(parameter({{"horizontal", num(1)}}), {200, 60});
    EXPECT_EQ(wide->lowest(), 14);
    EXPECT_EQ(wide->highest(), 186);
    EXPECT_EQ(wide->handleLayer()->position(), CGPointMake(100, 30));
    QSDVerticalSlider* note = host(parameter({{"unit", str("Note")}, {"horizontal", num(1)}}), {200, 60});
    EXPECT_EQ(note->trackOffset(), CGSizeMake(0, -15));
    EXPECT_EQ(note->handleLayer()->position(), CGPointMake(100, 15));
    EXPECT_EQ(CGRectGetMidY(note->trackRect()), 15);
}

TEST_F(VerticalSlider, FirstValueJumpsLaterOnesGlide) {
    QSDVerticalSlider* slider = host(parameter(), {60, 200}, 0);
    EXPECT_EQ(presentedAlongAxis(slider), 20);  // placed without animation
    slider->setFloatValue(10);
    EXPECT_EQ(slider->handleValue(), 180);
    ControlWindow::runFor(0.1);
    EXPECT_GT(presentedAlongAxis(slider), 20);
    EXPECT_LT(presentedAlongAxis(slider), 180);
    ControlWindow::runFor(0.15);
    EXPECT_EQ(presentedAlongAxis(slider), 180);
    EXPECT_TRUE(reports().sent.empty());  // values from outside are not sent back
}

TEST_F(VerticalSlider, CueSymbolsAndTicksLayOutHitAreas) {
    QSDVerticalSlider* slider = host(parameter({{"cueSymbols", strs({"\xEE\x84\x93", "_", "\xEE\x84\x92"})},
                                                {"tickmarks", nums({5})},
                                                {"minorTickmarks", nums({2.5})}}));
    const auto& rects = slider->cueRects();
    ASSERT_EQ(rects.size(), 5u);
    // First centred on the track's start, last on its end, the middle one in the middle third.
    EXPECT_EQ(rects[0].rect, CGRectMake(16 - 6, 6 - 4, 40, 36));
    EXPECT_EQ(rects[2].rect, CGRectMake(16 - 6, 166 - 4, 40, 36));
    EXPECT_EQ(CGRectGetMidY(rects[1].rect), 100);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rects[i].indexed);
    EXPECT_FALSE(rects[3].indexed);
    EXPECT_EQ(rects[3].value, 5);
    EXPECT_EQ(rects[3].rect, CGRectMake(25 - 20, 100 - 20, 50, 41));
    EXPECT_EQ(rects[4].value, 2.5);
    EXPECT_EQ(rects[4].rect, CGRectMake(25 - 20, 60 - 20, 45, 41));
}

// Presses: the track moves the handle and sends the value at the normal step; the pill grabs the
// handle where it was touched; a cue symbol or a tick selects its value exactly.
TEST_F(VerticalSlider, PressOnTrackPillCueAndTick) {
    const auto cues = strs({"\xEE\x84\x93", "\xEE\x84\x95", "\xEE\x84\x92"});
    const struct {
        const char* name;
        ParameterEntries keys;
        CGFloat x, y;
        float value;
        bool sends, locks;
    } cases[] = {
        {"track", {}, 30, 140, 7.5f, true, true},
        {"pill", {}, 30, 106, 5, false, true},
        {"last cue", {{"cueSymbols", cues}, {"tickmarks", nums({7})}}, 30, 180, 10, true, false},
        {"middle cue", {{"cueSymbols", cues}, {"tickmarks", nums({7})}}, 30, 100, 5, true, false},
        {"first cue", {{"cueSymbols", cues}}, 30, 22, 0, true, false},
        {"single cue", {{"cueSymbols", strs({"\xEE\x84\x92"})}}, 30, 15, 0, true, false},
        {"near a tick", {{"tickmarks", nums({7.3})}}, 12, 150, 7.3f, true, false},
    };
    for (const auto& c : cases) {
        QSDVerticalSlider* slider = host(parameter(c.keys));
        window->press(c.x, c.y);
        EXPECT_FLOAT_EQ(slider->floatValue(), c.value) << c.name;
        EXPECT_EQ(reports().sent.size(), c.sends ? 1u : 0u) << c.name;
        EXPECT_EQ(slider->writeLocked(), c.locks) << c.name;
        ControlWindow::runFor(0.3);
        if (c.locks) {
            EXPECT_EQ(presentedAlongAxis(slider), slider->positionValueFromFloatValue(c.value)) << c.name;
        }
        window->release(c.x, c.y);
        EXPECT_EQ(reports().began, 1) << c.name;
        EXPECT_EQ(reports().ended, 1) << c.name;
        EXPECT_FALSE(slider->writeLocked()) << c.name;
    }
}

TEST_F(VerticalSlider, GrabbedPillKeepsThePointerOffset) {
    QSDVerticalSlider* slider = host(parameter());
    window->press(30, 106);  // 6 points above the handle's centre
    window->drag(30, 128);
    EXPECT_FLOAT_EQ(slider->floatValue(), 6.4f);  // 6.375 at 122 snaps to 6.4
    EXPECT_EQ(slider->handleValue(), 122);
    window->release(30, 128);
}

// Drags: the handle follows the pointer with the normal or coarse step; Command moves the value at
// a sixth of the pointer's speed (or one fine step per 6 points when the track is shorter than the
// fine steps); pressing Command in the middle of a drag starts the slow drag from where it is.
TEST_F(VerticalSlider, DragsWithNormalCoarseAndFineSteps) {
    const struct {
        const char* name;
        double fine;
        std::vector<std::pair<CGFloat, NSEventModifierFlags>> drags;
        float value;
    } cases[] = {
        {"normal", 0.01, {{112, 0}, {133, 0}}, 7.1f},
        {"coarse snaps", 0.01, {{112, kShift}, {133, kShift}}, 7},
        {"fine, many steps", 0.01, {{100, kCommand}, {112, kCommand}}, 5.02f},
        {"fine, few steps", 0.1, {{100, kCommand}, {112, kCommand}}, 5.1f},
        {"fine after normal", 0.01, {{116, 0}, {116, kCommand}, {176, kCommand}}, 6.1f},
        {"Command and Shift: fine", 0.01, {{100, kCommand | kShift}, {112, kCommand | kShift}}, 5.02f},
    };
    for (const auto& c : cases) {
        QSDVerticalSlider* slider = host(parameter({{"fineGranularity", num(c.fine)}}));
        window->press(30, 100);  // on the pill's centre: no jump
        for (auto [y, flags] : c.drags) window->drag(30, y, flags);
        EXPECT_NEAR(slider->floatValue(), c.value, 1e-5) << c.name;
        EXPECT_NEAR(reports().sent.back(), c.value, 1e-5) << c.name;
        EXPECT_EQ(slider->handleValue(), slider->positionValueFromFloatValue(c.value)) << c.name;
        EXPECT_TRUE(slider->dragging());
        window->release(30, c.drags.back().first);
        EXPECT_FALSE(slider->dragging());
    }
}

TEST_F(VerticalSlider, FineMultiplierOfHertzParameters) {
    auto hertz = parameter(
        {{"unit", str("Hertz")}, {"minValue", num(20)}, {"maxValue", num(20000)}, {"fineGranularity", num(1)}});
    auto generic = parameter({{"minValue", num(20)}, {"maxValue", num(20000)}, {"fineGranularity", num(1)}});
    QSDVerticalSlider* h = host(hertz);
    const double at2000 = h->diffMultForGranularityFloatValue(QSDGranularityFine, 2000);
    const double at12000 = h->diffMultForGranularityFloatValue(QSDGranularityFine, 12000);
    EXPECT_EQ(h->diffMultForGranularityFloatValue(QSDGranularityNormal, 2000), 1);
    QSDVerticalSlider* g = host(generic);
    const double plain = g->diffMultForGranularityFloatValue(QSDGranularityFine, 2000);
    EXPECT_NEAR(at2000 / plain, 10, 1e-9);
    EXPECT_NEAR(at12000 / plain, 100, 1e-9);
}

// One wheel step is ten points of scroll: half of it moves the handle (a quarter-ish fine, forty
// coarse), then the value snaps to the step.
TEST_F(VerticalSlider, WheelMovesTheHandleByScaledPoints) {
    const struct {
        double dy;
        NSEventModifierFlags flags;
        float value;
    } cases[] = {
        {1, 0, 4.7f},          // 5 points down: 4.6875 snaps to 4.7
        {-0.3, 0, 5.3f},       // 5 points up
        {1, kCommand, 4.92f},  // 1.25 points: 4.921875 on the 0.01 grid
        {1, kShift, 3},        // 40 points: 2.5 on the 1.0 grid (halves away from zero)
        {0, 0, 5},             // nothing
    };
    for (const auto& c : cases) {
        QSDVerticalSlider* slider = host(parameter());
        window->scroll(0, c.dy, false, NSEventPhaseNone, c.flags);
        EXPECT_NEAR(slider->floatValue(), c.value, 1e-5) << c.dy << " " << c.flags;
        EXPECT_EQ(reports().sent.size(), c.dy == 0 ? 0u : 1u);
    }
}

// A value from outside while the mouse is down (the effect echoing, automation) waits and is
// applied within 0.1 s of the release; one during a drag leaves the handle where the drag put it.
TEST_F(VerticalSlider, EchoedValueHeldDuringGestureAndAppliedAfterRelease) {
    QSDVerticalSlider* slider = host(parameter());
    window->press(30, 140);
    ControlWindow::runFor(0.3);
    slider->setFloatValue(7.0f);
    window->drag(30, 150);
    slider->setFloatValue(7.2f);
    ControlWindow::runFor(0.5);
    EXPECT_EQ(slider->handleValue(), 150);  // the drag's place
    window->release(30, 150);
    ControlWindow::runFor(0.1);
    EXPECT_EQ(slider->handleValue(), slider->positionValueFromFloatValue(7.2f));
    EXPECT_EQ(slider->floatValue(), 7.2f);
    ControlWindow::runFor(1);
    EXPECT_EQ(NSRunLoop::mainRunLoop()->nextDueDate(), INFINITY) << "no retry keeps running";
    // A value of the user's own gesture while the handle still glides waits for it to come to rest.
    slider->setFloatValue(0);
    slider->setFloatValueFromInteraction(9, true);
    EXPECT_EQ(slider->handleValue(), 20);
    ControlWindow::runFor(0.35);
    EXPECT_EQ(slider->handleValue(), 164);
}

// Whatever happens while the mouse is down, the release ends the gesture: no lock, no drag, no
// retry left running, one began and one ended.
TEST_F(VerticalSlider, ReleaseEndsTheGestureWhateverHappened) {
    for (bool disable : {false, true}) {
        QSDVerticalSlider* slider = host(parameter());
        window->press(30, 60);
        window->drag(30, 70);
        if (disable) slider->setPreventInteraction(true);
        slider->setFloatValue(1);  // held back
        window->release(30, 70, NSEventModifierFlagOption);
        EXPECT_FALSE(slider->writeLocked());
        EXPECT_FALSE(slider->dragging());
        ControlWindow::runFor(1);
        EXPECT_EQ(slider->handleValue(), 36);
        EXPECT_EQ(NSRunLoop::mainRunLoop()->nextDueDate(), INFINITY);
        EXPECT_EQ(reports().began, 1);
        EXPECT_EQ(reports().ended, 1);
    }
    // A slider taken out of its window in the middle of a gesture lets it go.
    QSDVerticalSlider* slider = host(parameter());
    window->press(30, 60);
    slider->setFloatValue(1);
    slider->removeFromSuperview();
    EXPECT_FALSE(slider->writeLocked());
    ControlWindow::runFor(1);
    EXPECT_EQ(NSRunLoop::mainRunLoop()->nextDueDate(), INFINITY);
}

// A slider too short for its handle, or with a track of no length, never divides by zero: presses
// and drags keep the value, the wheel still steps it, nothing sends NaN.
TEST_F(VerticalSlider, NoTrackLengthNeverGivesNaN) {
    for (CGFloat height : {40.0, 30.0, 12.0, 1.0}) {
        QSDVerticalSlider* slider = host(parameter(), {60, height});
        EXPECT_EQ(slider->range(), 0) << height;
        window->press(30, height / 2);
        window->drag(30, height / 2 + 7);
        window->drag(30, height / 2 + 9, kCommand);
        window->release(30, 0);
        EXPECT_EQ(slider->floatValue(), 5) << height;
        window->scroll(0, -1);
        EXPECT_NEAR(slider->floatValue(), 5.3, 1e-5) << height;
        for (float v : reports().sent) EXPECT_TRUE(std::isfinite(v)) << height;
        EXPECT_TRUE(std::isfinite(slider->handleValue()));
    }
    QSDVerticalSlider* empty = host(parameter({{"minValue", num(3)}, {"maxValue", num(3)}}), {60, 200}, 3);
    window->press(30, 150);
    window->drag(30, 40, kCommand);
    window->release(30, 40);
    window->scroll(0, 1);
    EXPECT_EQ(empty->floatValue(), 3);
    for (float v : reports().sent) EXPECT_EQ(v, 3);
}

// The hit areas come from the layout: a press on a slider that was never drawn finds its cues.
TEST_F(VerticalSlider, PressBeforeTheFirstDraw) {
    auto p = parameter({{"cueSymbols", strs({"\xEE\x84\x93", "\xEE\x84\x92"})}});
    Ref<QSDVerticalSlider> slider = make<QSDVerticalSlider>(NSMakeRect(0, 0, 60, 200), p.get());
    Ref<ControlRecorder> recorder = make<ControlRecorder>();
    recorder->attach(slider.get());
    EXPECT_FALSE(slider->trackLayer()->hasBeenDrawn());
    slider->handleMouseDownEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, {30, 182}));
    slider->handleMouseUpEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, {30, 182}));
    EXPECT_EQ(slider->floatValue(), 10);
    EXPECT_EQ(recorder->sent, std::vector<float>{10});
}

// Switching the theme redraws the track in the new theme's symbol colour: dark lines on the light
// ground, light ones on the dark ground.
TEST_F(VerticalSlider, TrackFollowsTheTheme) {
    QSDVerticalSlider* slider = host(parameter(), {60, 200}, 0);
    auto lineContrast = [&] {
        Ref<CGImage> image = window->window->snapshot();
        const size_t row = image->height() - 1 - (20 + 140);  // the centre line, above the handle
        const auto line = image->rgbaAt(20 + 30, row), ground = image->rgbaAt(20 + 36, row);
        return (line[0] + line[1] + line[2]) - (ground[0] + ground[1] + ground[2]);
    };
    const int light = lineContrast();
    Ref<CGImage> lightTrack = slider->trackLayer()->cachedContents();
    QSDUITheme::setCurrentThemeDarkForWindow(true, window->window.get());
    ControlWindow::runFor(0.1);
    const int dark = lineContrast();
    ASSERT_TRUE(lightTrack);
    ASSERT_NE(slider->trackLayer()->cachedContents(), nullptr);
    EXPECT_NE(slider->trackLayer()->cachedContents(), lightTrack.get()) << "the track was drawn again";
    QSDUITheme::setCurrentThemeDarkForWindow(false, window->window.get());
    EXPECT_LT(light, -60);
    EXPECT_GT(dark, 60);
}

TEST_F(VerticalSlider, ReadoutAndHighlight) {
    QSDVerticalSlider* slider = host(parameter({{"unit", str("Decibels")}}));
    EXPECT_EQ(slider->readoutLayer()->string()->string(), "5.0dB");
    slider->setFloatValue(-0.0f);
    ControlWindow::runFor(0.5);
    EXPECT_EQ(slider->readoutLayer()->string()->string(), "0.0dB");
    slider->displayTransientBufferValue(NSAttributedString::stringWithAttributes("2.5").get());
    slider->setDisplayingTransientBufferValue(true);
    EXPECT_EQ(slider->readoutLayer()->string()->string(), "2.5");
    QSDTransientBufferDisplayClear(slider);
    EXPECT_EQ(slider->readoutLayer()->string()->string(), "0.0dB");

    // The pill fits the widest of the minimum (+ 1 when the minimum shows a word) and the maximum.
    QSDVerticalSlider* word = host(parameter({{"substituteOffForMinimum", num(1)},
                                              {"minValue", num(0)},
                                              {"maxValue", num(100)},
                                              {"formatString", str("%.0f")}}));
    const double wide = NSAttributedStringSize(word->attributedStringForDisplayValue(100).get()).width;
    EXPECT_EQ(word->pillLayer()->bounds().size.width, wide + 6);

    slider = host(parameter({{"horizontal", num(1)}}), {200, 60});
    const CATransform3D rotated = CATransform3DMakeRotation(0.767944870877505, 0, 0, 1);
    EXPECT_EQ(slider->pillLayer()->transform(), rotated);
    EXPECT_EQ(slider->readoutBorder()->opacity(), 0);
    EXPECT_EQ(slider->readoutBorder()->transform(), CATransform3DScale(rotated, 0.5, 0.5, 1));
    slider->setHighlit(true);
    EXPECT_EQ(slider->readoutBorder()->opacity(), 1);
    EXPECT_EQ(slider->readoutBorder()->transform(), rotated);
    EXPECT_NE(slider->readoutBorder()->animationForKey(QSDFocusBorder::kPhaseShiftKey), nullptr);
}

// A badge never reaches past its slider, so the badges of neighbouring sliders never meet: where the
// widest value needs more room than the slider has, the badge is as wide as the slider (an even
// width, centred on the handle) and every value, typed figures too, is written smaller, at one size.
TEST_F(VerticalSlider, BadgeNarrowedToItsSliderWritesEveryValueSmaller) {
    const auto wideValues = parameter({{"unit", str("Hertz")},
                                       {"minValue", num(20)},
                                       {"maxValue", num(20000)},
                                       {"formatString", str("%.0f")},
                                       {"initialValue", num(5000)}});
    const double natural = host(wideValues, {120, 200}, 5000)->pillLayer()->bounds().size.width;
    const struct {
        CGFloat width, pill;
        bool smaller;
    } cases[] = {{120, natural, false}, {natural + 2, natural, false}, {41, 40, true}, {30, 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        QSDVerticalSlider* slider = host(wideValues, {c.width, 200}, 5000);
        CALayer* pill = slider->pillLayer();
        EXPECT_EQ(pill->bounds().size.width, c.pill);
        EXPECT_GE(CGRectGetMinX(pill->convertRectToLayer(pill->bounds(), slider->layer())), 0);
        EXPECT_EQ(slider->readoutFontSize() < 16, c.smaller);
        for (const float v : {20.0f, 5000.0f, 20000.0f}) {
            const Ref<NSAttributedString> text = slider->attributedStringForDisplayValue(v);
            EXPECT_LE(NSAttributedStringSize(text.get()).width, c.pill - 6) << v;
            EXPECT_EQ(dynamic_cast<NSFont*>(text->runs().front().attributes.at(NSFontAttributeName).get())->pointSize(),
                      slider->readoutFontSize());
        }
        slider->displayTransientBufferValue(
            QSDVerticalSlider::formattedReadoutStringForValueSuffixFontSize("12345", "", 16).get());
        EXPECT_LE(NSAttributedStringSize(slider->readoutLayer()->string().get()).width, c.pill - 6);
    }
    // A horizontal slider's badge stands turned, across the track: it keeps its width.
    QSDVerticalSlider* lying =
        host(parameter({{"horizontal", num(1)}, {"unit", str("Hertz")}, {"maxValue", num(20000)}}), {200, 30});
    EXPECT_EQ(lying->readoutFontSize(), 16);
}

}  // namespace
