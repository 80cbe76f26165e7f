/*
 * Shows a numeric parameter as a pill (the inherited background layer) with a darker bar clipped
 * inside it, whose length along the control's axis is the value's fraction of its range, and two
 * glyph triangles beyond the pill's ends. Every value change goes through setFloatValue, which
 * resizes the bar and fades the triangles; the triangles are placed again whenever the readout is
 * typeset. A drag begins at mouse down, which records the start point and fraction and pushes the
 * axis's resize cursor; each drag event adds its scaled travel to a running offset; the release or
 * destruction pops the cursor. Typed text is typeset in a slightly translucent pill.
 */
#include "controls/QSDNumberControl.h"

#include <AppKit/NSCursor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <QuartzCore/CATransaction.h>

#include <algorithm>
#include <cmath>

#include "controls/QSDVerticalSlider.h"
#include "drawing/QSDUITheme.h"

namespace {
// Point size of the triangle glyphs and the largest side of each triangle's frame.
constexpr CGFloat kTriangleSize = 8;
constexpr CGFloat kReadoutSize = 14;
// Icon-font glyphs: the step triangles up, down, right and left.
constexpr const char* kArrowUp = "\xEE\x84\x92";     // U+E112
constexpr const char* kArrowDown = "\xEE\x84\x93";   // U+E113
constexpr const char* kArrowRight = "\xEE\x84\x94";  // U+E114
constexpr const char* kArrowLeft = "\xEE\x84\x95";   // U+E115

// The value's place in its range, within 0 and 1 (an empty range or a value that has none: 0).
float fractionOf(const QSDParameter* parameter, float value) {
    // Without a parameter the fraction is 0; a non-finite result also gives 0, and anything
    // outside is clamped, so 1.3 becomes 1.
    const float f = parameter ? parameter->percentageFromFloatValue(value) : 0;
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}
}  // namespace

QSDNumberControl::QSDNumberControl(NSRect frame, QSDParameter* parameter)
    : QSDCycleControl(frame, parameter, DeferredLayout{}) {
    layOutCycleControl();
    bg()->setOpacity(1);  // the pill shows in every style
    _range = 100;
    _horizontal = parameter && parameter->horizontal();
    _ind = CALayer::layer();
    _ind->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(0, 0.3)->cgColorValue());
    // With the anchor at the origin corner, animated size changes grow and shrink the bar from the
    // pill's left or bottom edge.
    _ind->setAnchorPoint(CGPointZero);
    // Masking clips the bar to the pill's outline.
    bg()->setMasksToBounds(true);
    bg()->addSublayer(_ind.get());
    Ref<NSColor> colour = QSDColorOfParameter(parameter);
    _inc = triangleForSymbolColorSize(_horizontal ? kArrowRight : kArrowUp, colour.get(), kTriangleSize);
    _dec = triangleForSymbolColorSize(_horizontal ? kArrowLeft : kArrowDown, colour.get(), kTriangleSize);
    layer()->addSublayer(_inc.get());
    layer()->addSublayer(_dec.get());
    // Applying the current value sizes the bar and sets the triangles' opacity now that all layers
    // exist.
    setFloatValue(floatValue());
}

QSDNumberControl::~QSDNumberControl() { endDrag(); }

Ref<NSAttributedString> QSDNumberControl::attributedStringForTriangleColorSize(const std::string& symbol,
                                                                               NSColor* color, CGFloat size) {
    NSAttributes attributes{{NSParagraphStyleAttributeName, NSParagraphStyle::centeredParagraphStyle()}};
    // Without an icon font the font attribute is left out.
    if (Ref<NSFont> font = QSDUITheme::theme()->iconFontOfSize(size)) attributes[NSFontAttributeName] = font;
    // Alpha is forced to 1 so a translucent parameter colour still gives solid triangles.
    if (color) attributes[NSForegroundColorAttributeName] = color->colorWithAlphaComponent(1.0);
    return NSAttributedString::stringWithAttributes(symbol, std::move(attributes));
}

Ref<CATextLayer> QSDNumberControl::triangleForSymbolColorSize(const std::string& symbol, NSColor* color, CGFloat size) {
    Ref<CATextLayer> triangle = CATextLayer::layer();
    triangle->setAlignmentMode(kCAAlignmentCenter);
    triangle->setContentsScale(NSScreen::mainScreen()->backingScaleFactor());
    triangle->setString(attributedStringForTriangleColorSize(symbol, color, size).get());
    return triangle;
}

Ref<NSAttributedString> QSDNumberControl::attributedStringForFloatValue(float value) {
    std::string text, suffix;
    // Without a parameter, text and suffix stay empty.
    if (parameter()) parameter()->valueString(&text, &suffix, value);
    return QSDVerticalSlider::formattedReadoutStringForValueSuffixFontSize(text, suffix, kReadoutSize);
}

// The value is ignored: the pill always has the parameter's colour.
Ref<NSColor> QSDNumberControl::backgroundColorForFloatValue(float) { return QSDColorOfParameter(parameter()); }

void QSDNumberControl::typesetAttributedStringValueBackgroundColor(const NSAttributedString* text,
                                                                   NSColor* background) {
    QSDCycleControl::typesetAttributedStringValueBackgroundColor(text, background);
    // The pill's frame can change with the text, so the triangles are placed again after every
    // typeset.
    placeTriangles();
}

void QSDNumberControl::placeTriangles() {
    // Returns early while the constructor has not yet made both triangles.
    if (!_inc || !_dec) return;  // still being made
    const CGRect pill = bg()->frame();
    CGRect inc, dec;
    if (_horizontal) {
        // Horizontal: a strip up to 10 high reaches 14 points beyond each side of the pill; inc
        // takes its right end, dec its left. Example: a pill 60 wide at x 20 gives a strip from 6
        // to 94, inc from 86 to 94 and dec from 6 to 14.
        const CGRect around = CGRectInset(pill, -14, 0);
        const CGFloat height = std::min<CGFloat>(10, around.size.height);
        const CGRect strip =
            CGRectMake(around.origin.x, around.origin.y + (around.size.height - height) / 2, around.size.width, height);
        const CGFloat width = std::min(kTriangleSize, strip.size.width);
        inc = CGRectMake(CGRectGetMaxX(strip) - width, strip.origin.y, width, height);
        dec = CGRectMake(strip.origin.x, strip.origin.y, width, height);
    } else {
        // Vertical: the pill grows 12 above and below and moves up 1; a column up to 8 wide
        // centred on it holds inc at its top and dec at its bottom.
        const CGRect around = CGRectOffset(CGRectInset(pill, 0, -12), 0, 1);
        const CGFloat width = std::min(kTriangleSize, around.size.width);
        const CGRect column =
            CGRectMake(around.origin.x + (around.size.width - width) / 2, around.origin.y, width, around.size.height);
        const CGFloat height = std::min(kTriangleSize, column.size.height);
        inc = CGRectMake(column.origin.x, CGRectGetMaxY(column) - height, width, height);
        dec = CGRectMake(column.origin.x, column.origin.y, width, height);
    }
    // Frames are rounded outward to whole points.
    _inc->setFrame(CGRectIntegral(inc));
    _dec->setFrame(CGRectIntegral(dec));
}

void QSDNumberControl::willUpdateHighlightWithFramePositionRoundingInset(CGRect frame, CGPoint position,
                                                                         double rounding, bool inset) {
    // The highlight is drawn 1 point narrower on each side than asked.
    QSDCycleControl::willUpdateHighlightWithFramePositionRoundingInset(CGRectInset(frame, 1, 0), position, rounding,
                                                                       inset);
}

float QSDNumberControl::triangleOpacityAtFraction(float f) {
    f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    // cos(pi/2) is a hair below zero in single precision: clamped, the triangle really vanishes at
    // its end instead of taking the square root of a negative number.
    const float c = std::max(0.0f, std::cos(f * (float)M_PI / 2));
    // Example: f = 0.5 gives cos 0.707, root 0.841, doubled 1.68, capped to 1; f = 0.95 gives cos
    // 0.078, root 0.28, so about 0.56.
    return std::min(1.0f, 2 * std::sqrt(c));
}

void QSDNumberControl::showFraction() {
    const float f = fractionOf(parameter(), floatValue());
    CATransaction::begin();
    // Bar and triangle changes animate over an eighth of a second.
    CATransaction::setAnimationDuration(0.125);
    const CGRect pill = bg()->bounds();
    CGRect bar = pill;
    if (_horizontal)
        bar.size.width = std::min(std::floor(f * pill.size.width), pill.size.width);
    else
        bar.size.height = std::min(std::floor(f * pill.size.height), pill.size.height);
    _ind->setFrame(bar);
    if (_inc && _dec) {
        // Both triangles are hidden while interaction is prevented; otherwise inc fades as the
        // value nears the top and dec as it nears the bottom.
        _inc->setOpacity(preventInteraction() ? 0 : triangleOpacityAtFraction(f));
        _dec->setOpacity(preventInteraction() ? 0 : triangleOpacityAtFraction(1 - f));
    }
    CATransaction::commit();
}

void QSDNumberControl::setFloatValue(float value) {
    QSDCycleControl::setFloatValue(value);
    // Skipped until the constructor has made the bar.
    if (_ind) showFraction();
}

void QSDNumberControl::setPreventInteraction(bool prevent) {
    QSDCycleControl::setPreventInteraction(prevent);
    // Hidden while disabled; otherwise as the value has them (an end's triangle stays gone).
    if (_ind) showFraction();
    // The cursor rects are rebuilt so resetCursorRects picks the pill's cursor again.
    if (window()) window()->invalidateCursorRectsForView(this);
}

NSCursor* QSDNumberControl::dragCursor() const {
    return _horizontal ? NSCursor::resizeLeftRightCursor() : NSCursor::resizeUpDownCursor();
}

void QSDNumberControl::resetCursorRects() {
    addCursorRect(bg()->frame(), isDisabled() ? NSCursor::arrowCursor() : dragCursor());
}

float QSDNumberControl::diffMultForGranularityFloatValue(QSDGranularity granularity, float value) const {
    const QSDParameter* p = parameter();
    // Every granularity but fine keeps the normal speed.
    if (granularity != QSDGranularityFine || !p) return 1;
    const float step = p->granularityValueForType(QSDGranularityFine, value);
    const float span = p->maxValue() - p->minValue();
    // An unusable step or range just slows the drag to a sixth.
    if (!(step > 0) || !(span > 0)) return 1.0f / 6;
    float k = 1;
    if (p->logarithmic()) {
        // One fine step takes the same travel anywhere on a logarithmic scale.
        const float logarithmic = span / ((std::log(p->maxValue()) - std::log(p->minValue())) * value);
        if (std::isfinite(logarithmic) && logarithmic > 0) k = logarithmic;
    }
    // Hertz: the effective step is at least 10 below 10000 and 100 from there on, so with a step
    // of 1 the fine drag runs 10 or 100 times faster.
    if (p->unit() == QSDParameterUnitHertz) k *= std::max(step, value < 10000 ? 10.0f : 100.0f) / step;
    // When the range holds at least 100 fine steps this gives one step per 9 points: span 1000,
    // step 1 gives 100/1000/6 ≈ 0.0167, and 0.0167/150 of the range per point is 1/9 unit. Fewer
    // steps cap at a sixth.
    return k * std::min(_range / (span / step), 1.0f) / 6;
}

void QSDNumberControl::handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities) {
    const NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
    // Only the coordinate along the axis is used.
    _startPoint = _horizontal ? point.x : point.y;
    _startValue = floatValue();
    // _diffWas is the running fraction offset since the press.
    _diffWas = 0;
    // Fraction at the press; every drag event adds to it.
    _startPercentage = fractionOf(parameter(), _startValue);
    // The resize cursor stays for the whole drag, also where the pointer leaves the control.
    if (!_cursorPushed) {
        if (window()) window()->disableCursorRects();
        dragCursor()->push();
        _cursorPushed = true;
    }
}

void QSDNumberControl::handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities granularities) {
    const QSDParameter* p = parameter();
    if (!p) return;
    const QSDGranularity granularity = (QSDGranularity)granularities.granIs;
    const NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
    const double position = _horizontal ? point.x : point.y;
    const double moved = position - _startPoint;
    // Travel since the previous event, times the granularity factor, at 150 points per full range,
    // is added to the offset so far. Example: normal granularity, 30 points along the axis adds
    // 0.2 of the range.
    float m = (float)(diffMultForGranularityFloatValue(granularity, floatValue()) * moved / (1.5 * _range)) + _diffWas;
    // Clamped at every event, so turning back after overshooting an end moves the value at once.
    m = std::clamp(m, -_startPercentage, 1 - _startPercentage);
    // The value is rebuilt from the start fraction plus the offset, snapped by the parameter for
    // the granularity.
    setFloatValue(p->normalizedFloatValueFromPercent(_startPercentage + m, granularity));
    reportInterfaceInitiatedValueChange();
    // Each event measures from here with its own factor, so changing granularity mid-drag affects
    // only later movement.
    _startPoint = position;
    _diffWas = m;
}

void QSDNumberControl::handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities) { endDrag(); }

void QSDNumberControl::endDrag() {
    // Returns early when no cursor was pushed, so the release and the destructor can both call it
    // with only one pop.
    if (!_cursorPushed) return;
    _cursorPushed = false;
    NSCursor::pop();
    if (NSWindow* window = this->window()) {
        window->enableCursorRects();
        // The view's cursor rects are rebuilt for wherever the pointer now is.
        window->resetCursorRects();
    }
}

void QSDNumberControl::displayTransientBufferValue(const NSAttributedString* text) {
    // The value passed is ignored; the 0.8 alpha sets the pill apart while typed text is shown.
    typesetAttributedStringValueBackgroundColor(text, backgroundColorForFloatValue(0)->colorWithAlphaComponent(0.8));
}

// Re-applying the current value redraws the control from its value.
void QSDNumberControl::discardTransientBufferValue() { setFloatValue(floatValue()); }
