/*
 * Draws an icon button with two sublayers: the spotlight circle behind and the glyph text layer in
 * front. The constructor sizes the spotlight and draws the glyph through resetGlyphColor, which
 * remembers the glyph so a theme change can redraw it. Only buttons without their own colour
 * observe theme changes. Selection shows the spotlight, flash blinks it, and a press pulses the
 * glyph and sends the action at once.
 */
#include "controls/QSDSymbolButton.h"

#include <AppKit/NSScreen.h>
#include <CoreText/CTFont.h>

#include <algorithm>
#include <cmath>

#include "controls/QSDCycleControl.h"
#include "drawing/QSDUITheme.h"

QSDSymbolButton::QSDSymbolButton(NSRect frame, const std::string& glyph, CGFloat size, NSColor* color)
    : NSControl(frame), _size(size), _color(color), _glyph(CATextLayer::layer()), _spotlight(CALayer::layer()) {
    // Bounds are not clipped, so the spotlight, raised a point, is not cut at the edge.
    layer()->setMasksToBounds(false);

    // The spotlight: the largest circle centred in the bounds, one point up.
    const CGRect b = bounds();
    const CGFloat w = std::floor(b.size.width), h = std::floor(b.size.height);
    const CGFloat x = std::floor(b.origin.x), y = std::floor(b.origin.y);
    const CGFloat side = std::min(w, h);
    // The square is centred along the longer side. For a 30 × 24 frame it is 24 × 24 starting 3
    // points in, and its corner radius of 12 makes it a circle.
    const CGRect square = w > h ? CGRectMake(x + std::floor((w - side) / 2), y, side, side)
                                : CGRectMake(x, y + std::floor((h - side) / 2), side, side);
    _spotlight->setFrame(CGRectIntegral(CGRectOffset(square, 0, 1)));
    _spotlight->setCornerRadius(std::floor(side / 2));
    // The spotlight stays hidden until setSelected or flash shows it.
    _spotlight->setOpacity(0);
    colourSpotlight();

    _glyph->setBackgroundColor(NSColor::clearColor()->cgColorValue());
    _glyph->setAlignmentMode(kCAAlignmentCenter);
    // Matching the main screen's scale keeps the glyph sharp on high-resolution displays.
    _glyph->setContentsScale(NSScreen::mainScreen()->backingScaleFactor());
    resetGlyphColor(glyph, nullptr);

    layer()->addSublayer(_spotlight.get());
    layer()->addSublayer(_glyph.get());
    if (!_color)
        NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
            this, QSD_SELECTOR(QSDSymbolButton, themeDidChange), QSDUIThemeUpdatedNotification, nullptr);
}

QSDSymbolButton::~QSDSymbolButton() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

Ref<NSColor> QSDSymbolButton::glyphColour() const {
    return _color ? _color : Ref<NSColor>(QSDUITheme::theme()->textColor());
}

void QSDSymbolButton::colourSpotlight() {
    // A fixed-colour button always gets the dark spotlight (black at 0.4). Only a theme-coloured
    // button in the dark theme gets white at 0.25.
    const bool light = _color || !QSDUITheme::theme()->isDark();
    _spotlight->setBackgroundColor(light ? NSColor::colorWithCalibratedWhiteAlpha(0, 0.4)->cgColorValue()
                                         : NSColor::colorWithCalibratedWhiteAlpha(1, 0.25)->cgColorValue());
}

void QSDSymbolButton::resetGlyphColor(const std::string& glyph, NSColor* color) {
    // The glyph is recorded so that themeDidChange can redraw it in the new theme's colour.
    _shown = glyph;
    NSAttributes attributes{{NSParagraphStyleAttributeName, NSParagraphStyle::centeredParagraphStyle()},
                            {NSForegroundColorAttributeName, color ? Ref<NSColor>(color) : glyphColour()}};
    if (Ref<NSFont> font = QSDUITheme::theme()->iconFontOfSize(_size)) attributes[NSFontAttributeName] = font;
    Ref<NSAttributedString> text = NSAttributedString::stringWithAttributes(glyph, std::move(attributes));
    const CGRect b = bounds();
    // The glyph strip is capped at the bounds' height and centred vertically, then rounded to
    // whole points.
    const CGFloat height = std::min(NSAttributedStringSize(text.get()).height, b.size.height);
    _glyph->setFrame(
        CGRectIntegral(CGRectMake(b.origin.x, b.origin.y + (b.size.height - height) / 2, b.size.width, height)));
    _glyph->setString(text.get());
}

void QSDSymbolButton::themeDidChange(NSNotification*) {
    resetGlyphColor(_shown, nullptr);
    colourSpotlight();
}

void QSDSymbolButton::setEnabled(bool enabled) {
    NSControl::setEnabled(enabled);
    _glyph->setOpacity(enabled ? 1.0f : 0.2f);
}

void QSDSymbolButton::setSelected(bool selected) {
    _selected = selected;
    _spotlight->setOpacity(selected ? 1 : 0);
}

void QSDSymbolButton::flash() {
    // Removing the running animation first lets a second flash start over from the beginning.
    _spotlight->removeAnimationForKey(kFlashKey);
    Ref<CABasicAnimation> flash = QSDThereAndBackAnimation("opacity", 0.0, 1.0, 0.125);
    _spotlight->addAnimationForKey(flash.get(), kFlashKey);
}

void QSDSymbolButton::mouseDown(NSEvent*) {
    if (!isEnabled()) return;
    // Keeps the button alive while its action runs, since the action may remove it from its view.
    Ref<QSDSymbolButton> keep(this);
    _glyph->addAnimationForKey(QSDCycleControl::standardPulse().get(), QSDCycleControl::kPulseKey);
    sendActionTo(action(), target());
}
