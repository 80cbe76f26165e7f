// Where the editor draws each label image of a configuration, at the editor's fixed frame: the
// clump labels and tagged labels in their clump's layout, the parameter labels in their control's
// label frame. Every place comes from the editor's own layout code (the controller's areas and
// clump grids, the clump view's grid, the parameter control's label frame).
//
// The power box lays its controls out in a 54-point-wide panel; its labels are bounded by that
// width less the control margins (50 x 18 points), and its clump label is never drawn.
#pragma once
#include <Foundation/NSGeometry.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controller/QSDGenericLayout.h"
#include "controls/QSDParameterControl.h"
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDPluginLayout.h"
#include "model/QSDConfig.h"
#include "panels/QSDClumpView.h"

namespace qsd::test {

struct LabelPlace {
    std::string what;                 // "clump Compressor", "parameter CompressionAmount", "tag in of clump X"
    std::optional<std::string> text;  // the label text of the configuration, none when absent
    NSRect rect;                      // where it is drawn; the zero rectangle when it never is
};

const NSRect kPowerBoxLabelBound = NSMakeRect(0, 0, 50, 18);

inline bool focusable(const QSDParameter* p) { return p->controlType() != QSDControlTypePreset; }

// The label frame of a parameter control of the given size (its own coordinates).
inline NSRect parameterLabelRect(const QSDParameter* p, CGSize size) {
    NSRect label, control;
    QSDParameterControl::interiorFramesForParameter(*p, NSMakeRect(0, 0, size.width, size.height), &label, &control);
    return label;
}

inline std::vector<LabelPlace> labelPlaces(const QSDConfig& config, CGSize editor) {
    std::vector<LabelPlace> places;
    const NSRect areas = QSDGenericLayout::layoutForBounds(NSMakeRect(0, 0, editor.width, editor.height)).rBody;
    const NSRect body = NSMakeRect(0, 0, areas.size.width, areas.size.height);
    Ref<QSDPluginLayout> main = QSDGenericLayout::clumpsLayout(config, body, false);
    Ref<QSDPluginLayout> advanced = QSDGenericLayout::clumpsLayout(config, body, true);
    for (const auto& clump : config.clumps()) {
        const std::string name = clump->name().value_or("?");
        if (clump->clumpType() == QSDClumpTypePowerBox) {
            places.push_back({"clump " + name, clump->label(), NSZeroRect});
            for (const auto& p : clump->parameters())
                if (focusable(p))
                    places.push_back({"parameter " + p->codesafeName().value_or("?"), p->label(), kPowerBoxLabelBound});
            continue;
        }
        const NSRect frame =
            (clump->clumpType() == QSDClumpTypeAdvanced ? advanced : main)->frameForIndex(clump->cid());
        Ref<QSDPluginLayout> layout = QSDClumpView::layoutForClumpInRect(
            clump.get(), QSDClumpView::useableRectForClumpInBounds(
                             clump.get(), NSMakeRect(0, 0, frame.size.width, frame.size.height)));
        places.push_back({"clump " + name, clump->label(), layout->frameLabeled("x")});
        if (const NSDictionary* tags = clump->taggedLabels())
            for (const auto& [tag, value] : tags->entries()) {
                const auto* text = dynamic_cast<const NSString*>(value.get());
                places.push_back({"tag " + tag + " of clump " + name,
                                  text ? std::optional<std::string>(text->string()) : std::nullopt,
                                  layout->frameLabeled(tag)});
            }
        for (const auto& p : clump->parameters()) {
            if (!focusable(p)) continue;
            const NSRect control = p->displacedFrame() ? p->displacedRect() : layout->frameForIndex(p->indexInClump());
            places.push_back(
                {"parameter " + p->codesafeName().value_or("?"), p->label(), parameterLabelRect(p, control.size)});
        }
    }
    return places;
}

// The label decodes to an even-sized image of dark ink on transparent that, drawn at half size,
// lies inside its rectangle.
inline void expectLabelFits(const LabelPlace& place) {
    SCOPED_TRACE(place.what);
    ASSERT_TRUE(place.text) << "no label";
    Ref<NSImage> image = QSDImageFromBase64String(*place.text);
    ASSERT_TRUE(image) << "does not decode";
    const size_t w = image->cgImage()->width(), h = image->cgImage()->height();
    EXPECT_EQ(w % 2, 0u) << w;
    EXPECT_EQ(h % 2, 0u) << h;
    size_t inked = 0, clear = 0;
    double darkness = 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const auto p = image->cgImage()->rgbaAt(x, y);
            clear += p[3] == 0;
            if (p[3] > 128) {
                ++inked;
                darkness += (p[0] + p[1] + p[2]) / 3.0;
            }
        }
    EXPECT_GT(inked, w * h / 20) << "little ink";
    EXPECT_GT(clear, w * h / 3) << "not on transparent";
    if (inked) {
        EXPECT_LT(darkness / inked, 60) << "ink is not dark";
    }
    if (CGRectIsEmpty(place.rect)) return;  // never drawn
    const NSRect drawn = SituatedRectInsideRectForImage(image, place.rect);
    EXPECT_EQ(drawn.size, CGSizeMake(w / 2, h / 2));
    EXPECT_TRUE(CGRectContainsRect(place.rect, drawn))
        << w / 2 << " x " << h / 2 << " points in " << place.rect.size.width << " x " << place.rect.size.height;
}

}  // namespace qsd::test
