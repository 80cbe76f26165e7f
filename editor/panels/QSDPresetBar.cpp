/*
 * Lays out the bottom bar: two 54-point side strips, each halved into button frames, and a chooser
 * centred in the middle. setDirty passes the dirty flag to the chooser when it is a cycle control.
 * drawRect draws the dashed top edge.
 */
#include "panels/QSDPresetBar.h"

#include <AppKit/NSGraphicsContext.h>

#include <algorithm>
#include <cmath>

#include "controls/QSDCycleControl.h"

namespace {
constexpr CGFloat kSideWidth = 54;
constexpr CGFloat kChooserWidth = 240;
constexpr CGFloat kGlyphSize = 15;

// Splits a side strip (lowered by a point, so the glyphs sit on the chooser's baseline) into two
// halves for two buttons.
void halves(NSRect strip, NSRect* left, NSRect* right) {
    strip = NSOffsetRect(strip, 0, -1);
    // Example: a 54-point strip splits 27/27; a 53-point one splits floor(26.5) = 26 on the left
    // and 27 on the right.
    NSDivideRect(strip, left, right, std::min(std::floor(strip.size.width * 0.5), strip.size.width), NSMinXEdge);
}
}  // namespace

QSDPresetBar::QSDPresetBar(NSRect frame, QSDPresets* presets) : NSView(frame) {
    NSRect left, rest, right, middle;
    // The std::min caps keep the divisions valid when the bar is narrower than the side strips.
    NSDivideRect(bounds(), &left, &rest, std::min(kSideWidth, bounds().size.width), NSMinXEdge);
    NSDivideRect(rest, &right, &middle, std::min(kSideWidth, rest.size.width), NSMaxXEdge);

    NSRect undoFrame, redoFrame, moreFrame, saveFrame;
    halves(left, &undoFrame, &redoFrame);
    halves(right, &moreFrame, &saveFrame);

    if (presets) {
        // Example: bounds 600 wide leave a middle of 492 starting at 54, so the chooser is 240
        // wide at x = 54 + 246 − 120 = 180.
        const CGFloat w = std::min(kChooserWidth, middle.size.width);
        const NSRect chooser =
            NSMakeRect(middle.origin.x + middle.size.width * 0.5 - w * 0.5, middle.origin.y, w, middle.size.height);
        _presetControl = make<QSDParameterControl>(chooser, NSZeroRect, presets);
    }
    // No colour of their own: the glyphs take the theme's text colour, as the rest of the editor.
    _undo = make<QSDSymbolButton>(undoFrame, kUndoGlyph, kGlyphSize, nullptr);
    _redo = make<QSDSymbolButton>(redoFrame, kRedoGlyph, kGlyphSize, nullptr);
    _save = make<QSDSymbolButton>(saveFrame, kSaveGlyph, kGlyphSize, nullptr);
    _more = make<QSDSymbolButton>(moreFrame, kMoreGlyph, kGlyphSize, nullptr);

    if (_presetControl) addSubview(_presetControl.get());
    addSubview(_undo.get());
    addSubview(_redo.get());
}

void QSDPresetBar::setDirty(bool dirty) {
    // A repeated value is ignored. The flag is stored even without a chooser, and a chooser that
    // is not a cycle control shows nothing.
    if (dirty == _dirty) return;
    _dirty = dirty;
    if (!_presetControl) return;
    if (auto* chooser = dynamic_cast<QSDCycleControl*>(_presetControl->primaryControl())) chooser->setInaccurate(dirty);
}

void QSDPresetBar::drawRect(NSRect) {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    const NSRect b = bounds();
    CGContextSaveGState(c);
    // A 4-on, 1-off dash in light grey along the max-Y edge of the bounds.
    CGContextSetGrayStrokeColor(c, 0.7, 1);
    const CGFloat dash[] = {4, 1};
    CGContextSetLineDash(c, 0, dash, 2);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, NSMinX(b), NSMaxY(b));
    CGContextAddLineToPoint(c, NSMaxX(b), NSMaxY(b));
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}
