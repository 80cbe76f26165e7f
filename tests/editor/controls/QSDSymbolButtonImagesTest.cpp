// Pictures of the symbol button: the preset bar's undo and redo on the editor's ground, the power
// box's buttons on its coloured ground, selected and disabled, in both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDSymbolButton.h"

namespace {

using namespace qsd::test;

constexpr const char *kBook = "\xEE\x84\x85", *kLogo = "\xEE\x84\x8F", *kUndo = "\xEE\x84\x90", *kRedo = "\xEE\x84\x91",
                     *kGear = "\xEE\x84\x98";

// The power box's three buttons on its ground; `setup` on each.
void powerBox(ControlWindow& w, const std::function<void(QSDSymbolButton*, int)>& setup) {
    Ref<NSColor> ground = NSColor::colorWithCalibratedRedGreenBlueAlpha(0x4E / 255.0, 0x8A / 255.0, 0x5B / 255.0, 1);
    addGround(w, ground.get(), CGRectMake(0, 0, 130, 40));
    Ref<NSColor> white = NSColor::colorWithCalibratedWhiteAlpha(1.0, 0.9);
    int i = 0;
    for (const char* glyph : {kGear, kBook, kLogo}) {
        QSDSymbolButton* button =
            place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 40, 30), glyph, 22, white.get()), 5 + 40 * i, 5);
        if (setup) setup(button, i);
        ++i;
    }
}

TEST(SymbolButtonImages, Variants) {
    expectVariantImages("QSDSymbolButton", "buttons", 200, 40, [](ControlWindow& w) {
        powerBox(w, {});
        place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 27, 30), kUndo, 15, nullptr), 143, 5);
        place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 27, 30), kRedo, 15, nullptr), 170, 5);
    });
    expectVariantImages("QSDSymbolButton", "selected", 200, 40, [](ControlWindow& w) {
        powerBox(w, [](QSDSymbolButton* b, int i) { b->setSelected(i == 0); });
        place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 30, 30), kGear, 15, nullptr), 150, 5)->setSelected(true);
    });
    expectVariantImages("QSDSymbolButton", "disabled", 200, 40, [](ControlWindow& w) {
        powerBox(w, [](QSDSymbolButton* b, int i) { b->setEnabled(i != 1); });
        place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 27, 30), kUndo, 15, nullptr), 143, 5)->setEnabled(false);
        place(w, make<QSDSymbolButton>(NSMakeRect(0, 0, 27, 30), kRedo, 15, nullptr), 170, 5);
    });
}

}  // namespace
