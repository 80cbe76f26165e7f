// The focus outline: its dash pattern fits the outline whatever its size, and the marching dashes
// run only while it shows.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/QSDFocusBorder.h"

namespace {

// Returns the marching-dash animation, or null while none is attached.
const CABasicAnimation* phaseShift(const QSDFocusBorder* border) {
    return dynamic_cast<const CABasicAnimation*>(border->animationForKey(QSDFocusBorder::kPhaseShiftKey));
}

// A fresh outline is hidden, 2 points wide, dashed 3 on and 2 off, and not animated. A colour set
// at alpha 1 is kept at alpha 1 but stroked at 0.7.
TEST(QSDFocusBorder, StartsHiddenWithPlainDashes) {
    Ref<QSDFocusBorder> border = QSDFocusBorder::layer();
    EXPECT_EQ(border->opacity(), 0);
    EXPECT_EQ(border->lineWidth(), 2.0);
    EXPECT_EQ(border->lineCap(), kCALineCapButt);
    EXPECT_EQ(border->lineJoin(), kCALineJoinRound);
    EXPECT_EQ(border->lineDashPattern(), (std::vector<double>{3, 2}));
    EXPECT_EQ(phaseShift(border.get()), nullptr);
    border->setStrokeNSColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1).get());
    EXPECT_NEAR(CGColorGetAlpha(border->strokeColor()), 0.7, 1e-6);
    EXPECT_EQ(border->strokeNSColor()->alphaComponent(), 1);
}

// For 100 by 20 with rounding 10, the ends are half circles: 2×(100−20) + 2π×10 ≈ 222.83. That
// holds 45 periods of about 4.952 each, split 3:2 into 2.971 and 1.981, and two periods make the
// 9.90 the phase moves in 2 s, repeating without end.
TEST(QSDFocusBorder, DashesCloseTheOutlineAndMoveTwoPeriodsInTwoSeconds) {
    Ref<QSDFocusBorder> border = QSDFocusBorder::layer();
    border->updateWithFrameRounding(CGRectMake(5, 7, 100, 20), 10);
    EXPECT_EQ(border->frame(), CGRectMake(5, 7, 100, 20));
    border->setOpacity(1);
    EXPECT_NEAR(border->perimeter(), 222.83, 0.01);
    ASSERT_EQ(border->lineDashPattern().size(), 2u);
    EXPECT_NEAR(border->lineDashPattern()[0], 2.971, 0.001);
    EXPECT_NEAR(border->lineDashPattern()[1], 1.981, 0.001);
    const CABasicAnimation* animation = phaseShift(border.get());
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->keyPath, "lineDashPhase");
    EXPECT_EQ(std::get<double>(animation->fromValue), 0);
    EXPECT_NEAR(std::get<double>(animation->toValue), 9.90, 0.01);
    EXPECT_EQ(animation->duration, 2.0);
    EXPECT_GT(animation->repeatCount, 1e30);
}

// Showing an outline that already shows adds no second animation. Hiding removes every animation,
// whether opacity is set directly or by key.
TEST(QSDFocusBorder, ShowingTwiceKeepsOneAnimationAndHidingRemovesIt) {
    Ref<QSDFocusBorder> border = QSDFocusBorder::layer();
    border->updateWithFrameRounding(CGRectMake(0, 0, 40, 30), 6);
    border->setOpacity(1);
    border->setOpacity(1);
    EXPECT_EQ(border->animationKeys(), std::vector<std::string>{QSDFocusBorder::kPhaseShiftKey});
    border->setOpacity(0);
    EXPECT_FALSE(border->hasAnimations());
    // Through key-value access too (an animation or a generic caller setting "opacity").
    border->setValueForKey(1.0, "opacity");
    EXPECT_NE(phaseShift(border.get()), nullptr);
    border->setValueForKey(0.0, "opacity");
    EXPECT_FALSE(border->hasAnimations());
}

// A tiny or empty outline still gets at least one finite dash period; a scaled one keeps the
// pattern of its own (unscaled) path, so a half-size outline has no seam.
TEST(QSDFocusBorder, PatternIsFiniteForTinyOutlinesAndComesFromTheBounds) {
    // Zero-size, flat and sub-point outlines must still give finite, positive dash lengths and a
    // finite phase target.
    struct Case {
        CGRect frame;
        double rounding;
    } cases[] = {{{0, 0, 0, 0}, 0}, {{0, 0, 1, 0.2}, 0}, {{0, 0, 2, 0}, 0.5}, {{3, 3, 0.4, 0.4}, 8}};
    for (const Case& c : cases) {
        Ref<QSDFocusBorder> border = QSDFocusBorder::layer();
        border->updateWithFrameRounding(c.frame, c.rounding);
        border->setOpacity(1);
        for (double length : border->lineDashPattern()) {
            EXPECT_TRUE(std::isfinite(length)) << c.frame.size.width;
            EXPECT_GT(length, 0);
        }
        ASSERT_NE(phaseShift(border.get()), nullptr);
        EXPECT_TRUE(std::isfinite(std::get<double>(phaseShift(border.get())->toValue)));
    }
    Ref<QSDFocusBorder> plain = QSDFocusBorder::layer(), scaled = QSDFocusBorder::layer();
    // Both outlines get the same frame and rounding before one is scaled, so any pattern
    // difference would come from the scale.
    for (QSDFocusBorder* border : {plain.get(), scaled.get()}) border->updateWithFrameRounding({0, 0, 72, 24}, 6);
    scaled->setTransform(CATransform3DMakeScale(0.5, 0.5, 1));
    plain->setOpacity(1);
    scaled->setOpacity(1);
    EXPECT_EQ(scaled->lineDashPattern(), plain->lineDashPattern());
    const double period = plain->lineDashPattern()[0] + plain->lineDashPattern()[1];
    const double periods = plain->perimeter() / period;
    // The perimeter holds a whole number of dash periods, so the dashes meet without a seam.
    EXPECT_NEAR(periods, std::round(periods), 1e-9);
}

}  // namespace
