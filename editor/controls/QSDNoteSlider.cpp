/*
 * Builds one text layer per cue symbol of the parameter, each placed by its relative position
 * scaled into the available rect, plus a rounded selection layer and the inherited highlight above
 * them. The value is read as a symbol index: setFloatValue restyles every symbol and moves the
 * selection and highlight to the chosen symbol's column. Presses and drags hit-test the symbol
 * frames and set and report the index only when it changes. The symbol layers keep their contents
 * scale in step with the window's backing scale.
 */
#include "controls/QSDNoteSlider.h"

#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <QuartzCore/CATransaction.h>

#include <cmath>

#include "drawing/QSDUITheme.h"

namespace {

// Positions are scaled over the width less one 30-point cell, but each layer is only 26 wide, so
// the rightmost symbol ends 4 points inside the available rect; cells are 40 high.
constexpr double kCellWidth = 30, kDrawnWidth = 26, kCellHeight = 40;

// The relative place of symbol i: from "cueSymbolPositions" when it gives one, else along a row.
CGPoint relativePosition(const QSDParameter* p, size_t i, size_t count) {
    NSArray* positions = p->cueSymbolPositions();
    if (positions && i < positions->count()) {
        const auto* pair = dynamic_cast<const NSArray*>(positions->objectAtIndex(i));
        if (pair && pair->count() >= 2) {
            const double x = QSDDoubleValue(pair->objectAtIndex(0)), y = QSDDoubleValue(pair->objectAtIndex(1));
            // A pair with a non-finite coordinate falls back to the row placement, as does a
            // missing or short pair.
            if (std::isfinite(x) && std::isfinite(y)) return CGPointMake(x, y);
        }
    }
    // With four symbols and no positions, i = 0..3 gives x = 0, 1/3, 2/3 and 1; a single symbol
    // sits at 0, so there is no division by zero.
    return CGPointMake(count > 1 ? (double)i / (count - 1) : 0, 0);
}

}  // namespace

QSDNoteSlider::QSDNoteSlider(NSRect frame, QSDParameter* parameter) : QSDFloatControl(frame, parameter) {
    const CGRect A = availableRect();
    Ref<NSColor> colour = QSDColorOfParameter(parameter);
    const CGFloat scale = NSScreen::mainScreen()->backingScaleFactor();
    const NSAttributes attributes = {{NSFontAttributeName, QSDUITheme::theme()->iconFontOfSize(32)},
                                     {NSForegroundColorAttributeName, colour}};
    // Actions are disabled so the new layers appear in place at once instead of animating from
    // their defaults.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    const auto& symbols = parameter ? parameter->cueSymbols() : std::nullopt;
    const size_t count = symbols ? symbols->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const CGPoint f = relativePosition(parameter, i, count);
        Ref<CATextLayer> symbol = CATextLayer::layer();
        symbol->setString(NSAttributedString::stringWithAttributes((*symbols)[i], attributes).get());
        symbol->setAlignmentMode(kCAAlignmentCenter);
        symbol->setBorderColor(colour->colorWithAlphaComponent(0.2)->cgColorValue());
        symbol->setContentsScale(scale);
        // Example: an available width of 200 and f.x = 0.5 puts the left edge at origin.x + 85;
        // f.y scales over the height less 40 in the same way.
        symbol->setFrame(
            NSIntegralRect(CGRectMake(A.origin.x + (A.size.width - kCellWidth) * f.x,
                                      A.origin.y + (A.size.height - kCellHeight) * f.y, kDrawnWidth, kCellHeight)));
        // Index 0 keeps each symbol beneath the selection and highlight, which are added on top
        // afterwards.
        layer()->insertSublayerAtIndex(symbol.get(), 0);
        _symbols.push_back(symbol);
    }
    _selection = CALayer::layer();
    _selection->setOpacity(0);
    _selection->setBorderWidth(2);
    _selection->setBorderColor(colour->colorWithAlphaComponent(0.4)->cgColorValue());
    _selection->setCornerRadius(8);
    _selection->setBackgroundColor(NSColor::clearColor()->cgColorValue());
    // Without symbols the selection stands where the first one would.
    positionSelectionWithReferenceFrame(_symbols.empty() ? CGRectMake(A.origin.x, A.origin.y, kDrawnWidth, kCellHeight)
                                                         : _symbols.front()->frame());
    layer()->addSublayer(_selection.get());
    layer()->addSublayer(highlight());
    CATransaction::commit();
    // Re-applying the current value styles the symbols and moves the selection to the chosen one
    // now that they exist.
    setFloatValue(floatValue());
}

CGRect QSDNoteSlider::availableRect() const { return CGRectOffset(CGRectInset(bounds(), 6, 40), 2, 0); }

int QSDNoteSlider::selectedIndex() const {
    if (_symbols.empty()) return -1;
    // Truncation means 2.7 selects symbol 2.
    const float v = std::trunc(floatValue());
    // A value beyond the symbols (or not a number) shows the nearest one.
    if (!(v > 0)) return 0;
    // Example: with 3 symbols, a value of 5 shows index 2.
    return (int)std::min<float>(v, (float)(_symbols.size() - 1));
}

void QSDNoteSlider::setFloatValue(float value) {
    QSDFloatControl::setFloatValue(value);
    if (_symbols.empty()) return;
    const int selected = selectedIndex();
    for (size_t i = 0; i < _symbols.size(); ++i) {
        CATextLayer* symbol = _symbols[i].get();
        const bool chosen = (int)i == selected;
        // Every property is set on every symbol, so one that was chosen before loses its tint and
        // square corners.
        symbol->setBorderWidth(1);
        symbol->setCornerRadius(chosen ? 0 : 4);
        symbol->setOpacity(chosen ? 1.0f : 0.6f);
        symbol->setBackgroundColor(chosen
                                       ? QSDColorOfParameter(parameter())->colorWithAlphaComponent(0.3)->cgColorValue()
                                       : NSColor::clearColor()->cgColorValue());
    }
    // selected is never -1 here, as the list was checked for being non-empty.
    positionSelectionWithReferenceFrame(_symbols[(size_t)selected]->frame());
}

void QSDNoteSlider::positionSelectionWithReferenceFrame(CGRect r) {
    const CGRect column = CGRectInset(availableRect(), 0, -10);
    // One point wider than the symbol on each side and as tall as the available rect plus 10 above
    // and below, so it encloses the whole column whatever row the symbol sits in.
    const CGRect frame = CGRectMake(r.origin.x - 1, column.origin.y, r.size.width + 2, column.size.height);
    _selection->setFrame(frame);
    // Rounding 8 matches the selection layer's corner radius.
    animateHighlightToFramePositionRoundingInset(frame, CGPointZero, 8, false);
}

void QSDNoteSlider::setHighlit(bool highlit) {
    QSDFloatControl::setHighlit(highlit);
    highlight()->setOpacity(highlit ? 1 : 0);
}

void QSDNoteSlider::selectIndexFromEvent(NSEvent* event, bool columnOnly) {
    const NSPoint pt = convertPointFromView(event->locationInWindow(), nullptr);
    int hit = -1;
    for (size_t i = 0; i < _symbols.size(); ++i) {
        const CGRect frame = _symbols[i]->frame();
        // In column mode the point's y is replaced by the frame's own bottom edge, so only x
        // decides the hit.
        const CGPoint test = columnOnly ? CGPointMake(pt.x, frame.origin.y) : pt;
        if (CGRectContainsPoint(frame, test)) hit = (int)i;  // overlapping frames: the last one wins
    }
    // Only a change is sent: a press between symbols, or on the one already chosen, does nothing.
    if (hit < 0 || (float)hit == floatValue()) return;
    setFloatValue((float)hit);
    reportInterfaceInitiatedValueChange();
}

void QSDNoteSlider::handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities) {
    selectIndexFromEvent(event);
}

void QSDNoteSlider::handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities g) {
    // Only a drag with fine granularity tests by column; a press always tests the exact point.
    selectIndexFromEvent(event, g.granIs == QSDGranularityFine);
}

void QSDNoteSlider::viewDidChangeBackingProperties() {
    QSDFloatControl::viewDidChangeBackingProperties();
    // Without a window the main screen's scale is used.
    const CGFloat scale = window() ? window()->backingScaleFactor() : NSScreen::mainScreen()->backingScaleFactor();
    for (const auto& symbol : _symbols) symbol->setContentsScale(scale);
}
