// What the six shipped editors draw, laid out on their real effects at their fixed sizes: every
// control's drawing (a slider's readout badge wherever its handle can go, a toggle's words and
// selection box, a cycle control's value, each label image's visible pixels) stays inside its clump
// and the body's inset, keeps clear of every other control's drawing and of the clump's name, and
// every readout badge holds its widest value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QSDEditorHarness.h"
#include "controls/QSDCycleControl.h"
#include "controls/QSDToggleControl.h"
#include "controls/QSDVerticalSlider.h"
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"
#include "panels/QSDClumpView.h"
#include "panels/QSDClumpsView.h"
#include "panels/QSDPowerBox.h"

namespace {

using qsd::test::EditorCase;
using qsd::test::editorCases;
using qsd::test::OpenEditor;
using qsd::test::runFor;

// The least room between two things drawn by different controls, in points.
constexpr CGFloat kClearance = 2;

// One thing a control draws, in its clumps view's coordinates.
struct Ink {
    std::string what;   // for messages: the control's codename and the part
    const void* owner;  // the control (or clump) that draws it
    NSRect rect;
};

std::string text(NSRect r) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buffer;
}

CGFloat gapBetween(NSRect a, NSRect b) {
    return std::max({CGRectGetMinX(b) - CGRectGetMaxX(a), CGRectGetMinX(a) - CGRectGetMaxX(b),
                     CGRectGetMinY(b) - CGRectGetMaxY(a), CGRectGetMinY(a) - CGRectGetMaxY(b)});
}

// The part of `image` drawn at `rect` that has visible pixels (the label images carry clear margins).
NSRect visiblePart(const NSImage* image, NSRect rect) {
    const CGImage* pixels = image ? image->cgImage() : nullptr;
    if (!pixels || pixels->width() == 0 || pixels->height() == 0) return NSZeroRect;
    size_t left = pixels->width(), right = 0, top = pixels->height(), bottom = 0;
    for (size_t y = 0; y < pixels->height(); ++y) {
        const uint8_t* row = pixels->data() + y * pixels->bytesPerRow();
        for (size_t x = 0; x < pixels->width(); ++x)
            if (row[4 * x + 3] > 24) {
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
    }
    if (right <= left) return NSZeroRect;
    const CGFloat sx = rect.size.width / (CGFloat)pixels->width(), sy = rect.size.height / (CGFloat)pixels->height();
    return NSMakeRect(rect.origin.x + (CGFloat)left * sx, rect.origin.y + (CGFloat)(pixels->height() - bottom) * sy,
                      (CGFloat)(right - left) * sx, (CGFloat)(bottom - top) * sy);
}

NSRect layerRectIn(CALayer* layer, CGRect rect, NSView* view) { return layer->convertRectToLayer(rect, view->layer()); }

// A vertical slider's badge over the whole track (a horizontal one's along its axis).
NSRect sweptBadge(QSDVerticalSlider* slider, NSView* view) {
    CALayer* pill = slider->pillLayer();
    const NSRect now = layerRectIn(pill, pill->bounds(), view);
    const double at = slider->handleValue();
    const CGFloat down = slider->lowest() - at, up = slider->highest() - at;
    return slider->horizontal() ? NSUnionRect(NSOffsetRect(now, down, 0), NSOffsetRect(now, up, 0))
                                : NSUnionRect(NSOffsetRect(now, 0, down), NSOffsetRect(now, 0, up));
}

// The text of a text layer as drawn: its size, centred across the layer (never wider than it).
NSRect textIn(CATextLayer* text, NSView* view) {
    const Ref<NSAttributedString> string = text->string();
    const CGSize size = string ? NSAttributedStringSize(string.get()) : CGSizeZero;
    const CGRect b = text->bounds();
    const CGFloat w = std::min(size.width, b.size.width), h = std::min(size.height, b.size.height);
    return layerRectIn(text, CGRectMake(CGRectGetMidX(b) - w / 2, CGRectGetMaxY(b) - h, w, h), view);
}

std::vector<Ink> inksOfControl(QSDParameterControl* control, NSView* view) {
    std::vector<Ink> inks;
    const std::string name = control->parameter()->codesafeName().value_or("?");
    if (const auto& label = control->parameter()->label()) {
        const Ref<NSImage> image = QSDImageFromBase64String(*label);
        const NSRect drawn = visiblePart(
            image.get(), SituatedRectInsideRectForImage(image.get(), NSIntegralRect(control->labelFrame())));
        if (!NSIsEmptyRect(drawn))
            inks.push_back({name + "'s label", control, control->convertRectToView(drawn, view)});
    }
    QSDFloatControl* primary = control->primaryControl();
    if (auto* slider = dynamic_cast<QSDVerticalSlider*>(primary)) {
        inks.push_back({name + "'s badge", control, sweptBadge(slider, view)});
    } else if (auto* toggle = dynamic_cast<QSDToggleControl*>(primary)) {
        NSRect words = NSZeroRect;
        for (const Ref<CATextLayer>& word : toggle->values())
            words = NSUnionRect(words, layerRectIn(toggle->layer(), word->frame(), view));
        words.size.height += 4;  // the selection box reaches above the words
        inks.push_back({name + "'s words", control, words});
    } else if (auto* cycle = dynamic_cast<QSDCycleControl*>(primary)) {
        inks.push_back({name + "'s value", control, textIn(cycle->value(), view)});
    }
    return inks;
}

class EachEditorLayout : public ::testing::TestWithParam<EditorCase> {
protected:
    QSDScopedManualClock clock;
};

TEST_P(EachEditorLayout, EveryControlDrawsInsideItsClumpClearOfTheOthers) {
    const EditorCase& e = GetParam();
    OpenEditor editor(e);
    runFor(2);  // the opening animations end
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    struct View {
        QSDClumpsView* view;
        NSRect room;  // where its controls may draw
        std::vector<Ink> inks;
    };
    auto room = [&](QSDClumpsView* view, bool advanced) {
        const CGFloat inset = QSDGenericLayout::clumpsInset(*ui->config(), advanced);
        return NSInsetRect(view->bounds(), inset, inset);
    };
    std::vector<View> views{{ui->clumpsView(), room(ui->clumpsView(), false), {}}};
    if (ui->advClumpsView()) views.push_back({ui->advClumpsView(), room(ui->advClumpsView(), true), {}});

    for (View& v : views)
        for (const Ref<NSView>& subview : v.view->subviews()) {
            auto* clump = dynamic_cast<QSDClumpView*>(subview.get());
            if (!clump || !clump->clump()->label()) continue;
            const Ref<NSImage> image = QSDImageFromBase64String(*clump->clump()->label());
            const NSRect drawn = visiblePart(
                image.get(), SituatedRectInsideRectForImage(image.get(), clump->layout()->frameLabeled("x")));
            v.inks.push_back({"clump " + clump->clump()->name().value_or("?") + "'s name", clump,
                              clump->convertRectToView(drawn, v.view)});
        }

    for (const Ref<QSDParameterControl>& control : ui->parameterControls()) {
        if (dynamic_cast<QSDPowerBox*>(control->clumpView())) continue;
        auto it =
            std::find_if(views.begin(), views.end(), [&](const View& v) { return control->isDescendantOf(v.view); });
        if (it == views.end()) continue;  // the preset bar's
        NSView* clump = control->superview() == it->view ? nullptr : control->clumpView();
        // Clumps meet at the lines drawn between them, which the drawing keeps clear of too.
        const NSRect clumpRect =
            clump ? NSInsetRect(clump->convertRectToView(clump->bounds(), it->view), kClearance, kClearance) : it->room;
        for (const Ink& ink : inksOfControl(control.get(), it->view)) {
            EXPECT_TRUE(CGRectContainsRect(clumpRect, ink.rect))
                << ink.what << " " << text(ink.rect) << " outside its clump " << text(clumpRect);
            EXPECT_TRUE(CGRectContainsRect(it->room, ink.rect))
                << ink.what << " " << text(ink.rect) << " outside the inset " << text(it->room);
            // QSD_DUMP_INKS=1 lists where each thing is drawn, a help when laying out a configuration.
            if (std::getenv("QSD_DUMP_INKS")) std::printf("%s %s\n", ink.what.c_str(), text(ink.rect).c_str());
            it->inks.push_back(ink);
        }
    }

    for (const View& v : views)
        for (size_t i = 0; i < v.inks.size(); ++i)
            for (size_t j = i + 1; j < v.inks.size(); ++j) {
                const Ink &a = v.inks[i], &b = v.inks[j];
                if (a.owner == b.owner) continue;
                EXPECT_GE(gapBetween(a.rect, b.rect), kClearance)
                    << a.what << " " << text(a.rect) << " against " << b.what << " " << text(b.rect);
            }
}

// Each readout badge is as wide as its widest value needs, within its slider.
TEST_P(EachEditorLayout, EveryBadgeHoldsItsWidestValue) {
    const EditorCase& e = GetParam();
    OpenEditor editor(e);
    for (const Ref<QSDParameterControl>& control : editor.ui()->parameterControls()) {
        auto* slider = dynamic_cast<QSDVerticalSlider*>(control->primaryControl());
        if (!slider) continue;
        QSDParameter* p = control->parameter();
        const CGFloat pill = slider->pillLayer()->bounds().size.width;
        for (const float v : {p->minValue(), p->maxValue(), p->initialValue()}) {
            const CGSize text = NSAttributedStringSize(slider->attributedStringForDisplayValue(v).get());
            EXPECT_LE(text.width + 4, pill) << p->codesafeName().value_or("?") << " at " << v;
        }
        if (!slider->horizontal()) EXPECT_LE(pill, slider->bounds().size.width) << p->codesafeName().value_or("?");
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EachEditorLayout, ::testing::ValuesIn(editorCases()),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
