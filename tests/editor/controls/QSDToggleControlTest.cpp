// The toggle: the cells' layout, the two-valued toggle's quick click (flip) against a held press
// (select the word under it), drags, three values selecting at the press, the one-word switch,
// and a release that always ends its press.
#include <gtest/gtest.h>

#include <CoreText/CTFont.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDToggleControl.h"

namespace {

using namespace qsd::test;

Ref<QSDParameter> toggle(std::vector<std::string> words, const char* unit = "Indexed") {
    return parameter({{"unit", str(unit)},
                      {"minValue", num(0)},
                      {"maxValue", num((double)words.size() - 1 + (words.size() == 1))},
                      {"initialValue", num(0)},
                      {"granularity", num(1)},
                      {"controlType", str("Toggle")},
                      {"stringValues", strs(words)}});
}

CGFloat textWidth(CATextLayer* layer) { return std::ceil(NSAttributedStringSize(layer->string().get()).width); }

class ToggleControl : public ::testing::Test {
protected:
    QSDToggleControl* host(Ref<QSDParameter> p, CGFloat width = 120, CGFloat height = 30) {
        return hostWindow.host(make<QSDToggleControl>(NSMakeRect(0, 0, width, height), p.get()));
    }
    // The middle of word i, in the control's coordinates.
    static NSPoint middleOf(QSDToggleControl* control, size_t i) {
        const CGRect cell = control->values().at(i)->frame();
        return NSMakePoint(CGRectGetMidX(cell), CGRectGetMidY(cell));
    }
    QSDScopedManualClock clock;
    ControlWindow hostWindow{160, 40};
};

TEST_F(ToggleControl, CellsAreTheWordsWithRoomAroundThem) {
    QSDToggleControl* two = host(toggle({"Off", "On"}));
    const auto& v = two->values();
    ASSERT_EQ(v.size(), 2u);
    // Two values: the cells fill the block exactly, centred in the control.
    EXPECT_EQ(v[0]->frame().size.width, textWidth(v[0]) + 16);
    EXPECT_EQ(v[1]->frame().size.width, textWidth(v[1]) + 16);
    EXPECT_EQ(CGRectGetMinX(v[1]->frame()), CGRectGetMaxX(v[0]->frame()));
    EXPECT_NEAR(CGRectGetMinX(v[0]->frame()) + CGRectGetMaxX(v[1]->frame()), 120, 1);

    // Three values: every word keeps its room, so neighbouring words and the box never touch, and
    // the block stays centred.
    Ref<QSDToggleControl> three =
        make<QSDToggleControl>(NSMakeRect(0, 0, 300, 30), toggle({"Low", "Mid", "High"}).get());
    const auto& w = three->values();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(w[i]->frame().size.width, textWidth(w[i]) + 16) << i;
    EXPECT_EQ(CGRectGetMinX(w[2]->frame()), CGRectGetMaxX(w[1]->frame()));
    EXPECT_NEAR(CGRectGetMinX(w[0]->frame()) + CGRectGetMaxX(w[2]->frame()), 300, 1);
    // Bottom to top: the words (the last lowest), the outline, the box.
    const auto& layers = three->layer()->sublayers();
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_EQ(layers[0].get(), w[2].get());
    EXPECT_EQ(layers[2].get(), w[0].get());
    EXPECT_EQ(layers[3].get(), three->highlight());
    EXPECT_EQ(layers[4].get(), three->selected());
}

TEST_F(ToggleControl, SelectionBoxesTheWordOfTheValue) {
    QSDToggleControl* control = host(toggle({"Perceptual", "Flat"}));
    control->setFloatValue(1);
    const CGRect cell = control->values()[1]->frame();
    EXPECT_EQ(control->values()[1]->opacity(), 1);
    EXPECT_NEAR(control->values()[0]->opacity(), 0.6, 1e-6);
    const CGRect box = control->selected()->frame();
    EXPECT_EQ(box, CGRectMake(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height + 4));
    EXPECT_EQ(control->selected()->cornerRadius(), box.size.height / 2);
    EXPECT_EQ(control->highlight()->frame(), CGRectInset(box, -2, -2));
    // A value between words selects none; the box stays.
    control->setFloatValue(0.5f);
    EXPECT_NEAR(control->values()[0]->opacity(), 0.6, 1e-6);
    EXPECT_NEAR(control->values()[1]->opacity(), 0.6, 1e-6);
    EXPECT_EQ(control->selected()->frame(), box);
}

// A press held for `hold` seconds on word `on`, dragged to word `dragTo` (if any), released.
struct Gesture {
    const char* name;
    float start;
    size_t on;
    double hold;
    int dragTo;
    float expected;
    size_t actions;
};

TEST_F(ToggleControl, TwoValuesQuickClickFlipsAndHoldSelects) {
    const Gesture cases[] = {
        {"quick click on the selected word flips", 0, 0, 0.1, -1, 1, 1},
        {"quick click on the other word flips", 0, 1, 0.1, -1, 1, 1},
        {"quick click when on flips off", 1, 1, 0.05, -1, 0, 1},
        {"hold on the other word selects it", 0, 1, 0.25, -1, 1, 1},
        {"hold on the selected word keeps it", 0, 0, 0.25, -1, 0, 1},
        {"drag onto the other word selects it, no flip back", 0, 0, 0.05, 1, 1, 1},
        {"drag back onto the selected word keeps it", 1, 1, 0.05, 1, 1, 1},
    };
    for (const Gesture& g : cases) {
        Ref<QSDToggleControl> fresh = make<QSDToggleControl>(NSMakeRect(0, 0, 120, 30), toggle({"Off", "On"}).get());
        QSDToggleControl* control = hostWindow.host(fresh);
        control->setFloatValue(g.start);
        hostWindow.recorder->clear();
        const NSPoint at = middleOf(control, g.on);
        hostWindow.press(at.x, at.y);
        ControlWindow::runFor(g.hold);
        NSPoint end = at;
        if (g.dragTo >= 0) {
            end = middleOf(control, (size_t)g.dragTo);
            hostWindow.drag(end.x, end.y + 20);  // the height does not matter
        }
        hostWindow.release(end.x, end.y);
        ControlWindow::runFor(0.5);  // nothing left to happen
        EXPECT_EQ(control->floatValue(), g.expected) << g.name;
        EXPECT_EQ(hostWindow.recorder->sent.size(), g.actions) << g.name;
        EXPECT_EQ(hostWindow.recorder->began, 1) << g.name;
        EXPECT_EQ(hostWindow.recorder->ended, 1) << g.name;
        control->removeFromSuperview();
    }
}

TEST_F(ToggleControl, TwoQuickClicksFlipTwice) {
    // Each release ends its own press: the first press's pending hold does not act during the second.
    QSDToggleControl* control = host(toggle({"Off", "On"}));
    const NSPoint on = middleOf(control, 1);
    hostWindow.click(on.x, on.y);
    ControlWindow::runFor(0.1);
    hostWindow.press(on.x, on.y);
    ControlWindow::runFor(0.15);  // the first press's 0.2 s have passed, the second's not
    hostWindow.release(on.x, on.y);
    ControlWindow::runFor(0.5);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_EQ(hostWindow.recorder->sent, (std::vector<float>{1, 0}));
}

TEST_F(ToggleControl, ThreeValuesSelectAtThePress) {
    QSDToggleControl* control = host(toggle({"Low", "Mid", "High"}), 200);
    const NSPoint high = middleOf(control, 2);
    hostWindow.press(high.x, high.y);
    EXPECT_EQ(control->floatValue(), 2);
    const NSPoint low = middleOf(control, 0);
    hostWindow.drag(low.x, low.y);
    EXPECT_EQ(control->floatValue(), 0);
    hostWindow.release(low.x, low.y);
    EXPECT_EQ(control->floatValue(), 0);  // no flip with three values
    EXPECT_EQ(hostWindow.recorder->sent, (std::vector<float>{2, 0}));

    // Outside every cell: nothing changes, but the action still goes.
    hostWindow.recorder->clear();
    hostWindow.click(2, 15);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_EQ(hostWindow.recorder->sent, (std::vector<float>{0}));
}

TEST_F(ToggleControl, OneWordIsTheWholeSwitch) {
    QSDToggleControl* control = host(toggle({"Mono"}, "Boolean"), 120);
    ASSERT_TRUE(control->isSingleWord());
    CATextLayer* word = control->values()[0].get();
    const CGRect cell = word->frame();
    EXPECT_EQ(cell.size.width, textWidth(word) + 16);
    EXPECT_NEAR(CGRectGetMidX(cell), 60, 1);
    // Off: the word plain and faded, no box; on: boxed and clear.
    EXPECT_NEAR(word->opacity(), 0.6, 1e-6);
    EXPECT_EQ(control->selected()->opacity(), 0);
    const struct {
        const char* name;
        double hold;
        bool drag;
        float expected;
    } clicks[] = {{"quick click", 0.05, false, 1},
                  {"long press", 0.6, false, 0},
                  {"press and drag", 0.05, true, 1},
                  {"quick click again", 0.05, false, 0}};
    for (const auto& c : clicks) {
        hostWindow.recorder->clear();
        hostWindow.press(CGRectGetMinX(cell) + 3, 15);  // anywhere on it, the edge included
        ControlWindow::runFor(c.hold);
        if (c.drag) hostWindow.drag(CGRectGetMaxX(cell) - 3, 15);
        hostWindow.release(CGRectGetMinX(cell) + 3, 15);
        ControlWindow::runFor(0.5);
        EXPECT_EQ(control->floatValue(), c.expected) << c.name;
        EXPECT_EQ(hostWindow.recorder->sent, std::vector<float>{c.expected}) << c.name;
        EXPECT_EQ(control->selected()->opacity(), c.expected) << c.name;
        EXPECT_EQ(word->opacity(), c.expected ? 1.0f : 0.6f) << c.name;
    }
    // Boxed around the whole cell.
    control->setFloatValue(1);
    EXPECT_EQ(control->selected()->frame(),
              CGRectMake(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height + 4));
}

TEST_F(ToggleControl, WordsAreNeverClipped) {
    // Narrower than its words (PX9's stereo link in its column, a one-word switch): each word keeps
    // a cell wider than itself, the cells side by side and centred on the control as a block.
    const struct {
        std::vector<std::string> words;
        const char* unit;
        CGFloat width;
    } cases[] = {
        {{"Polarity"}, "Boolean", 30}, {{"Off", "On"}, "Indexed", 40}, {{"Left/Right", "Mid/Side"}, "Indexed", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0]);
        QSDToggleControl* control = host(toggle(c.words, c.unit), c.width);
        const auto& words = control->values();
        ASSERT_EQ(words.size(), c.words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_GE(words[i]->frame().size.width, textWidth(words[i]) + 8);
            if (i > 0) EXPECT_EQ(CGRectGetMinX(words[i]->frame()), CGRectGetMaxX(words[i - 1]->frame()));
        }
        EXPECT_NEAR((CGRectGetMinX(words.front()->frame()) + CGRectGetMaxX(words.back()->frame())) / 2, c.width / 2, 1);
        EXPECT_FALSE(control->layer()->masksToBounds());
    }
}

TEST_F(ToggleControl, WordsTakeTheThemesTextColourInTheDarkTheme) {
    // Made in the light theme: the words wear the parameter's colour; after a change to the dark
    // theme the wrapper sets the value again and they take the dark theme's text colour.
    QSDToggleControl* control = host(toggle({"Off", "On"}));
    auto wordColour = [&](size_t i) {
        return dynamic_cast<NSColor*>(
            control->values()[i]->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
    };
    ASSERT_NE(wordColour(0), nullptr);
    EXPECT_NEAR(wordColour(0)->blueComponent(), 0xD0 / 255.0, 1e-3);
    QSDUITheme::setCurrentThemeDarkForWindow(true, hostWindow.window.get());
    control->setFloatValue(control->floatValue());
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(wordColour(i), nullptr);
        EXPECT_EQ(wordColour(i)->redComponent(), 1.0);
        EXPECT_EQ(wordColour(i)->blueComponent(), 1.0);
    }
    QSDUITheme::setCurrentThemeDarkForWindow(false, hostWindow.window.get());
    control->setFloatValue(control->floatValue());
    EXPECT_NEAR(wordColour(1)->blueComponent(), 0xD0 / 255.0, 1e-3);
}

TEST_F(ToggleControl, NoWordsShowsNothingAndDoesNotFail) {
    QSDToggleControl* control = host(parameter({{"controlType", str("Toggle")}, {"maxValue", num(1)}}));
    EXPECT_TRUE(control->values().empty());
    hostWindow.click(60, 15);
    ControlWindow::runFor(0.5);
    control->setFloatValue(1);
    EXPECT_EQ(control->floatValue(), 1);
}

TEST_F(ToggleControl, SameValueAgainRedrawsNothing) {
    QSDToggleControl* control = host(toggle({"Low", "Mid", "High"}), 200);
    control->setFloatValue(1);
    ControlWindow::runFor(0.5);
    hostWindow.window->displayIfNeeded();
    ASSERT_FALSE(hostWindow.window->viewsNeedDisplay());
    control->setFloatValue(1);
    EXPECT_FALSE(hostWindow.window->viewsNeedDisplay());
}

TEST_F(ToggleControl, ReleaseEndsAHoldThatHasNotActed) {
    QSDToggleControl* control = host(toggle({"Off", "On"}));
    const NSPoint on = middleOf(control, 1);
    hostWindow.press(on.x, on.y);
    control->setPreventInteraction(true);  // disabled meanwhile
    hostWindow.release(on.x, on.y);
    ControlWindow::runFor(0.5);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_TRUE(hostWindow.recorder->sent.empty());
    EXPECT_EQ(hostWindow.recorder->began, 1);
    EXPECT_EQ(hostWindow.recorder->ended, 1);
    // Disabled: presses do nothing and the arrow keys leave it alone.
    hostWindow.click(on.x, on.y);
    EXPECT_FALSE(control->incrementWithArrowGranularity(QSDRightArrowKey, QSDGranularityNormal));
    EXPECT_EQ(control->floatValue(), 0);
}

}  // namespace
