/*
 * Draws the preset bar's chooser on the cycle control's layer. The constructor lays out the name,
 * then adds the two arrow text layers and, at their inner edges, two thin dividers. A theme change
 * recolours all four in a grey that the dark theme mirrors. A press only records whether it was
 * accepted, and its release does the work. On an arrow the release steps the value, reports the
 * change and pulses the control; anywhere else it tells the delegate the tap meant nothing.
 */
#include "controls/QSDPresetControl.h"

#include <AppKit/NSEvent.h>

#include <algorithm>
#include <utility>

#include "controls/QSDNumberControl.h"
#include "drawing/QSDUITheme.h"

namespace {
constexpr const char* kArrowRight = "\xEE\x84\x94";  // U+E114: next
constexpr const char* kArrowLeft = "\xEE\x84\x95";   // U+E115: previous
constexpr CGFloat kArrowSize = 10;
constexpr CGFloat kHitSlop = 20;  // an arrow answers this far above and below itself

// A grey of the light theme, mirrored in the dark one so that it keeps its contrast.
Ref<NSColor> themedGrey(CGFloat white) {
    return NSColor::colorWithCalibratedWhiteAlpha(QSDUITheme::theme()->isDark() ? 1 - white : white, 1.0);
}
}  // namespace

// The base is built with deferred layout, so the name is laid out here before the arrows. The
// dividers come last because their x comes from the finished arrow frames.
QSDPresetControl::QSDPresetControl(NSRect frame, QSDParameter* parameter)
    : QSDCycleControl(frame, parameter, DeferredLayout{}) {
    layOutCycleControl();
    _dec = addCrementerWithGlyphEdge(kArrowLeft, CGRectMinXEdge);
    _inc = addCrementerWithGlyphEdge(kArrowRight, CGRectMaxXEdge);
    _dividerDec = addDividerWithX(CGRectGetMaxX(_dec->frame()));
    _dividerInc = addDividerWithX(CGRectGetMinX(_inc->frame()));
}

Ref<CATextLayer> QSDPresetControl::addCrementerWithGlyphEdge(const std::string& glyph, CGRectEdge edge) {
    Ref<CATextLayer> arrow = QSDNumberControl::triangleForSymbolColorSize(glyph, themedGrey(0.3).get(), kArrowSize);
    CGRect column, rest;
    // Each arrow gets a column up to 44 points wide at its edge. For a 200 × 30 control that is 44
    // × 30, and the 12-point glyph strip starts 9 points up.
    CGRectDivide(bounds(), &column, &rest, std::min<CGFloat>(44, bounds().size.width), edge);
    const CGFloat height = std::min<CGFloat>(12, column.size.height);
    arrow->setFrame(
        CGRectMake(column.origin.x, column.origin.y + (column.size.height - height) / 2, column.size.width, height));
    layer()->addSublayer(arrow.get());
    return arrow;
}

Ref<CALayer> QSDPresetControl::addDividerWithX(CGFloat x) {
    Ref<CALayer> divider = CALayer::layer();
    // The divider is inset 6 points at top and bottom, so a 30-point control gets an 18-point
    // line. Controls 12 points tall or less get a zero height rather than a negative one.
    divider->setFrame(CGRectMake(x, 6, 0.5, std::max<CGFloat>(0, bounds().size.height - 12)));
    divider->setBackgroundColor(themedGrey(0.7)->cgColorValue());
    layer()->addSublayer(divider.get());
    return divider;
}

void QSDPresetControl::colourArrowsAndDividers() {
    // Rebuilds each arrow's attributed string from the glyph it already shows, so only the colour
    // changes.
    for (CATextLayer* arrow : {_inc.get(), _dec.get()})
        arrow->setString(QSDNumberControl::attributedStringForTriangleColorSize(arrow->string()->string(),
                                                                                themedGrey(0.3).get(), kArrowSize)
                             .get());
    for (CALayer* divider : {_dividerInc.get(), _dividerDec.get()})
        divider->setBackgroundColor(themedGrey(0.7)->cgColorValue());
}

void QSDPresetControl::themeDidChange(NSNotification* notification) {
    // The base handles the theme first, then the arrows and dividers, which the base does not own,
    // are recoloured.
    QSDCycleControl::themeDidChange(notification);
    colourArrowsAndDividers();
}

Ref<NSAttributedString> QSDPresetControl::attributedStringForStringValueColor(const std::string& text, NSColor* color) {
    NSAttributes attributes{{NSForegroundColorAttributeName, Ref<NSObject>(color)}};
    // If the font cannot be found, the name keeps only its colour attribute.
    if (Ref<NSFont> font = NSFont::fontWithNameSize("HelveticaNeue", defaultTextFontSize))
        attributes[NSFontAttributeName] = font;
    return NSAttributedString::stringWithAttributes(text, std::move(attributes));
}

void QSDPresetControl::handleMouseDownEvent(NSEvent*) {
    // Not a parameter gesture: nothing is reported, and Option does not load the default preset.
    _pressed = !isDisabled();
}

void QSDPresetControl::handleMouseUpEvent(NSEvent* event) {
    // The exchange clears the press flag on every release. A release without an accepted press, or
    // one on a control disabled meanwhile, does nothing.
    if (!std::exchange(_pressed, false) || isDisabled() || !parameter()) return;
    // Keeps the control alive while setting the value and reporting it, which may lead others to
    // drop it.
    Ref<QSDPresetControl> keep(this);
    const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    // The hit areas grow only vertically, by kHitSlop on each side. In a control narrower than 88
    // points the columns overlap, and a click inside both steps to the next preset.
    const bool next = CGRectContainsPoint(CGRectInset(_inc->frame(), 0, -kHitSlop), p);
    const bool previous = CGRectContainsPoint(CGRectInset(_dec->frame(), 0, -kHitSlop), p);
    if (next || previous) {
        setFloatValue(parameter()->floatValueAfter(floatValue(), next));
        reportInterfaceInitiatedValueChange();
        pulse();
    } else if (auto* delegate = floatControlDelegate()) {
        // Holds the delegate object for the duration of the callback, since the delegate reference
        // is weak.
        Ref<NSObject> keepDelegate(this->delegate());
        delegate->floatControlDidTapMeaninglessly(this);
    }
}
