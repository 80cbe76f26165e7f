/*
 * Builds the power box: a coloured side panel whose usable area, power strip and button column are
 * computed from its bounds, then filled with icon buttons and a logo stamp. The constructor
 * computes the strip and button area; setUp, which must follow, runs the clump view's set-up and
 * then lays out the buttons; powerBoxWithFrameClumpHasAdvanced does both in order. setMetadata
 * supplies the fill colour and, on its first non-null call, the logo stamp. drawRect paints the
 * colour, a shadowed left separator and a hairline in the power strip.
 */
#include "panels/QSDPowerBox.h"

#include <AppKit/NSGraphicsContext.h>

#include <algorithm>

#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDPluginLayout.h"
#include "drawing/QSDUITheme.h"

// Example: rect 80×400 at the origin with advanced controls is inset to x 4, width 72; the lowest
// 198 points are kept, giving (4, 0, 72, 198), then lifted to (4, 8, 72, 198).
NSRect QSDPowerBoxUseableRect(NSRect rect, bool hasAdvanced) {
    const NSRect r = NSInsetRect(rect, 4, 0);
    const float height = std::min(hasAdvanced ? 198.0f : 164.0f, (float)r.size.height);
    NSRect slice, remainder;
    NSDivideRect(r, &slice, &remainder, height, NSMinYEdge);
    return NSOffsetRect(NSIntegralRect(slice), 0, 8);
}

// The zero-offset shadow with blur 4 spreads the line's darkness to both sides. Saving and
// restoring the state keeps the shadow and stroke settings out of the caller's later drawing.
void QSDFillGenericHeaderFooterOnEdge(CGContextRef context, int edge, CGRect rect) {
    CGPoint points[2];
    CGRectEdgeAsTwoPoints(static_cast<CGRectEdge>(edge), &points[0], &points[1], rect);
    CGContextSaveGState(context);
    CGContextSetShadowWithColor(context, CGSizeMake(0, 0), 4, QSDCGColor(NSColor::blackColor()));
    Ref<NSColor> line = QSDUITheme::theme()->backgroundColor()->colorWithAlphaComponent(0.8);
    CGContextSetStrokeColorWithColor(context, QSDCGColor(line.get()));
    CGContextSetLineWidth(context, 2);
    CGContextStrokeLineSegments(context, points, 2);
    CGContextRestoreGState(context);
}

// setUp runs right after construction because it calls the overridden setUp, which needs the strip
// computed by the constructor.
Ref<QSDPowerBox> QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(NSRect frame, QSDClump* clump, bool hasAdvanced) {
    Ref<QSDPowerBox> box = make<QSDPowerBox>(frame, clump, hasAdvanced);
    box->setUp();
    return box;
}

// The strip is computed here, before setUp, because the base set-up asks frameForParameter for the
// global controls and must find _rPower ready. Example: usable (4, 8, 72, 198) gives _rPower (4,
// 144, 72, 62) and button area (4, 8, 72, 136).
QSDPowerBox::QSDPowerBox(NSRect frame, QSDClump* clump, bool hasAdvanced)
    : QSDClumpView(frame, clump), _hasAdvanced(hasAdvanced) {
    const NSRect u = QSDPowerBoxUseableRect(bounds(), hasAdvanced);
    NSDivideRect(u, &_rPower, &_buttonArea, std::min<CGFloat>(kPowerStripHeight, u.size.height), NSMaxYEdge);
}

QSDPowerBox::~QSDPowerBox() = default;

void QSDPowerBox::setUp() {
    QSDClumpView::setUp();
    layer()->setMasksToBounds(true);
    layer()->setOpaque(true);  // drawRect fills all of it with an opaque colour first
    // The button column from the bottom: logo, an empty row, book, then the gear with advanced
    // controls; each row an equal share by the divide rule.
    const int rows = _hasAdvanced ? 4 : 3;
    NSRect column, unused;
    NSDivideRect(_buttonArea, &column, &unused, std::min<CGFloat>(34.0 * rows, _buttonArea.size.height), NSMinYEdge);
    std::vector<NSRect> frames;
    NSRect rest = column;
    // The loop cuts rows − 1 slices and the remainder becomes the last row, so frames holds
    // exactly `rows` entries. frames[3] is read only when there are four rows. frames[1] stays
    // empty.
    for (int row = 0; row + 1 < rows; ++row) {
        NSRect slice;
        QSDDivideRect(rest, &slice, &rest, 1.0 / (rows - row), CGRectMinYEdge);
        frames.push_back(slice);
    }
    frames.push_back(rest);
    _logo = btnWithFrameGlyph(frames[0], kLogoGlyph);
    _book = btnWithFrameGlyph(frames[2], kBookGlyph);
    if (_hasAdvanced) _gear = btnWithFrameGlyph(frames[3], kGearGlyph);
}

Ref<QSDSymbolButton> QSDPowerBox::btnWithFrameGlyph(NSRect frame, const std::string& glyph) {
    Ref<NSColor> white = NSColor::colorWithCalibratedWhiteAlpha(1, 0.9);
    Ref<QSDSymbolButton> button = make<QSDSymbolButton>(frame, glyph, 22, white.get());
    addSubview(button.get());
    return button;
}

NSRect QSDPowerBox::rPluginLogo() const {
    NSRect top, rest;
    const NSRect b = bounds();
    NSDivideRect(b, &top, &rest, QSDDivideAmount(b.size.width, b.size.height), NSMaxYEdge);
    return NSOffsetRect(NSInsetRect(top, 6, 6), 0, 2);
}

// Later calls only change the colour; the stamp keeps the metadata it was given first. A null
// metadata fills black but makes no stamp.
void QSDPowerBox::setMetadata(QSDMetadata* metadata) {
    _metadata = metadata;
    setNeedsDisplay(true);  // the fill is the metadata's colour
    if (_logoStamp || !metadata) return;
    Ref<NSImage> logo = make<QSDBase64Decoder>(metadata->logo().value_or(""))->image();
    // Placed one point right of the logo rectangle.
    _logoStamp = make<QSDLogoStamp>(NSOffsetRect(rPluginLogo(), 1, 0), logo.get());
    _logoStamp->setMetadata(metadata);
    addSubview(_logoStamp.get());
}

NSRect QSDPowerBox::frameForParameter(const QSDParameter* parameter) const {
    // A null parameter falls through to the clump's layout.
    if (parameter && parameter->scope() == QSDParameterScopeGlobal) return _rPower;
    return QSDClumpView::frameForParameter(parameter);
}

NSRect QSDPowerBox::useableRect() const { return QSDPowerBoxUseableRect(bounds(), _hasAdvanced); }

void QSDPowerBox::themeUpdated(NSNotification*) { setNeedsDisplay(true); }

NSMenu* QSDPowerBox::menuForEvent(NSEvent*) {
    // The menu is rebuilt from the current metadata on every secondary click and held in
    // _aboutMenu so it outlives this call while it shows.
    _aboutMenu = QSDLogoStamp::menuForMetadata(_metadata.get());
    return _aboutMenu.get();
}

void QSDPowerBox::drawRect(NSRect) {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    // No metadata (or none left) fills black, as a metadata without a colour does.
    const QSDConfigColour colour = _metadata ? _metadata->color() : QSDConfigColour{};
    // Alpha is forced to 1 so the whole layer is covered, as the opaque flag set in setUp
    // requires.
    CGContextSetRGBFillColor(context, colour.red, colour.green, colour.blue, 1.0);
    CGContextFillRect(context, bounds());
    QSDFillGenericHeaderFooterOnEdge(context, CGRectMinXEdge, bounds());
    // A hairline 8 points above the bottom of the power strip.
    const NSRect line = NSOffsetRect(NSInsetRect(_rPower, 4, 0), 0, 8);
    Ref<NSColor> hairline = QSDUITheme::theme()->backgroundColor()->colorWithAlphaComponent(0.4);
    CGContextSetFillColorWithColor(context, QSDCGColor(hairline.get()));
    CGContextFillRect(context, CGRectMake(line.origin.x, line.origin.y, line.size.width, 0.5));
}
