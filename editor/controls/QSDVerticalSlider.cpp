/*
 * A slider control drawn with Core Animation layers. A background layer, drawn through this object
 * as its delegate, shows the track, cue symbols and tickmarks; a handle layer carries a highlight
 * border, a coloured pill and a text readout. configureBackgroundLayer builds these layers and
 * computes the extents _lowest, _highest and _range, which every mapping between parameter
 * percentages and track positions relies on. Mouse and scroll handlers turn pointer positions into
 * values through those mappings. Values that arrive while the mouse is held, or while the handle
 * still glides, are kept as a latent value and retried every kRetryDelay seconds. A change of size
 * rebuilds all layers and keeps the value.
 */
#include "controls/QSDVerticalSlider.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <QuartzCore/CATransaction.h>

#include <cmath>
#include <map>

#include "controls/QSDCycleControl.h"
#include "drawing/QSDUITheme.h"

namespace {

// Thickness of the track band across the slider, in points; trackRect centres it on the middle of
// the track rectangle.
constexpr double kTrackWidth = 28;
// Side of a cue symbol's box along the track; the end boxes are pushed half of it past the track's
// ends.
constexpr double kCueBox = 28;
// Seconds between attempts to apply a latent value.
constexpr double kRetryDelay = 0.1;
// A slider without track length scrolls as if its track were this long.
constexpr double kScrollTrackWhenEmpty = 160;

// Empty text counts as ASCII; any byte with its high bit set (every byte of a multi-byte UTF-8
// character) decides for the theme-chosen font instead of the shared value font.
bool isASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Attributes shared by the readout, the suffix and the cue symbols: the given font and colour with
// a centred paragraph style.
NSAttributes centred(Ref<NSObject> font, NSColor* colour) {
    return {{NSFontAttributeName, font},
            {NSForegroundColorAttributeName, Ref<NSObject>(colour)},
            {NSParagraphStyleAttributeName, NSParagraphStyle::centeredParagraphStyle()}};
}

// The readout's value font and the suffix attributes, made once per process; suffix texts are
// kept as they are first set.
NSFont* valueFont() {
    // A static local is initialised on the first call only, so this font is never replaced
    // afterwards.
    static const Ref<NSFont> font = QSDUITheme::theme()->appropriateFontForValueSizeIconSize("1", 16, 0);
    return font.get();
}

const NSAttributes& valueAttributes() {
    // Built once from valueFont(), so it holds the same font for the life of the process.
    static const NSAttributes attributes = centred(valueFont(), NSColor::whiteColor());
    return attributes;
}

// Text layers set their first line from the top of their bounds, so where the figures stand depends
// on the font's ascent. The anchor goes to the figures' middle instead (a capital's height is about
// 0.717 em in the value font), so they sit in the middle of the pill, also when it is turned.
CGPoint readoutAnchor(CGFloat height, NSFont* font) {
    // Falls back to the layer's centre when there is no font or the height is zero, negative or
    // NaN (the negated comparison also rejects NaN).
    if (!font || !(height > 0)) return CGPointMake(0.5, 0.5);
    // Example: ascender 15, point size 16, height 20 gives round(15 - 5.736 - 10) = -1, so the
    // anchor is (0.5, 0.55).
    const double lift = std::round(font->ascender() - 0.717 * font->pointSize() / 2 - height / 2);
    return CGPointMake(0.5, 0.5 - lift / height);
}

const NSAttributedString* memoizedSuffix(const std::string& suffix) {
    // Keyed by suffix text and never emptied; operator[] inserts a null entry on first lookup,
    // which the test below then fills.
    static std::map<std::string, Ref<NSAttributedString>> suffices;
    Ref<NSAttributedString>& text = suffices[suffix];
    if (!text) {
        // Made once: a 12-point condensed bold face in white at 85% opacity.
        static const NSAttributes attributes = centred(NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", 12),
                                                       NSColor::whiteColor()->colorWithAlphaComponent(0.85).get());
        text = NSAttributedString::stringWithAttributes(suffix, attributes);
    }
    return text.get();
}

// A negative inset enlarges the rectangle, so width grows by 2*dx and height by 2*dy.
CGRect grown(CGRect r, double dx, double dy) { return CGRectInset(r, -dx, -dy); }

}  // namespace

QSDVerticalSlider::QSDVerticalSlider(NSRect frame, QSDParameter* parameter) : QSDFloatControl(frame, parameter) {
    // Without a parameter the slider is vertical.
    _horizontal = parameter && parameter->horizontal();
    // The layers are built from the frame given here; setFrame rebuilds them when the size
    // changes.
    configureBackgroundLayer();
    // The observer is removed again in the destructor.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, QSD_SELECTOR(QSDVerticalSlider, themeDidChange), QSDUIThemeUpdatedNotification, nullptr);
}

// A pending retry keeps the slider alive, so it is cancelled when the slider leaves its window,
// not here.
QSDVerticalSlider::~QSDVerticalSlider() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// ---- Layout ------------------------------------------------------------------------------------

CGSize QSDVerticalSlider::trackOffset() const {
    // A Note slider's track is shifted by minus a quarter of the height, floored; a height of 100
    // gives an offset of -25.
    if (parameter() && parameter()->unit() == QSDParameterUnitNote)
        return CGSizeMake(0, -std::floor(bounds().size.height * 0.25));
    return CGSizeMake(0, 0);
}

// The handle, the track and the tickmarks are all laid out in this rectangle, so they all move
// with the offset.
CGRect QSDVerticalSlider::trackContainingRect() const {
    const CGSize o = trackOffset();
    return CGRectOffset(bounds(), o.width, o.height);
}

void QSDVerticalSlider::configureBackgroundLayer() {
    const CGRect T = trackContainingRect();
    const CGSize o = trackOffset();
    const CGFloat scale = NSScreen::mainScreen()->backingScaleFactor();
    QSDParameter* p = parameter();
    Ref<NSColor> colour = QSDColorOfParameter(p);

    // Actions are disabled so the new layers appear in place, with no implicit animations.
    CATransaction::begin();
    CATransaction::setDisableActions(true);

    // The track.
    _background = CALayer::layer();
    _background->setBackgroundColor(NSColor::clearColor()->cgColorValue());
    // With this object as delegate, drawLayerInContext draws the track; setNeedsDisplay below asks
    // for the first drawing.
    _background->setDelegate(this);
    _background->setFrame(bounds());
    _background->setMasksToBounds(false);
    _background->setOpacity(1);
    _background->setContentsScale(scale);
    _background->setNeedsDisplay();
    layer()->addSublayer(_background.get());

    // The handle's square: at most 24 points, centred across and along the track rectangle.
    const float s = std::min(24.0f, (float)T.size.height);
    CGRect slice, rest;
    // A slice of height s is taken from the bottom edge of the track rectangle.
    NSDivideRect(T, &slice, &rest, std::min((double)s, T.size.height), NSMinYEdge);
    // The slice is centred along the track: for a height of 100, s is 24 and the slice moves from
    // 0..24 to 38..62.
    slice = CGRectOffset(slice, 0, (T.size.height - s) / 2);
    // The square takes the slice's shorter side and is centred along the longer one; a slice 40
    // wide and 24 high gives a 24-point square at x + 8.
    const CGFloat w = QSDFloorSingle(slice.size.width), h = QSDFloorSingle(slice.size.height);
    const CGFloat x = QSDFloorSingle(slice.origin.x), y = QSDFloorSingle(slice.origin.y);
    CGRect square =
        w > h ? CGRectMake(std::floor(x + (w - h) / 2), y, h, h) : CGRectMake(x, std::floor((h - w) / 2 + y), w, w);
    square = NSIntegralRect(square);
    const CGFloat side = square.size.width;

    // The handle: 24 points wider than the square on each side, 4 points lower.
    _readoutBulb = CALayer::layer();
    // Zero alpha: the handle layer itself is invisible and only its sublayers show.
    _readoutBulb->setBackgroundColor(colour->colorWithAlphaComponent(0)->cgColorValue());
    // A 24-point square becomes a handle 72 wide and, after the next line, 20 high.
    CGRect handle = NSIntegralRect(grown(square, 24, 0));
    handle.size.height -= 4;
    _readoutBulb->setBounds(handle);
    const CGPoint centre =
        CGPointMake(o.width + std::floor(T.size.width / 2), o.height + std::floor(T.size.height / 2));
    // The handle starts at the track rectangle's centre; moveToValueAnimate later moves it along
    // one axis only.
    _readoutBulb->setPosition(centre);
    _readoutBulb->setCornerRadius(std::floor(side / 2));
    _readoutBulb->setMasksToBounds(false);
    // The extents are read from the handle's frame, so this call needs the bounds and position set
    // above, and it runs before the bounds grow by 10 points each way below.
    calculateSliderPixelExtents();
    layer()->addSublayer(_readoutBulb.get());

    // The pill, its outline and the text, placed in the handle's own coordinates (which start at
    // its bounds' origin), 2 points above its centre.
    _readoutBg = CALayer::layer();
    _readoutBg->setBackgroundColor(colour->cgColorValue());
    _readoutBg->setAnchorPoint(CGPointMake(0.5, 0.5));
    // The pill starts at the handle's size; sizeReadoutToFitWidestValue gives it its own size
    // next.
    _readoutBg->setBounds(NSIntegralRect(handle));
    _readoutBg->setPosition(centre);
    _readoutBg->setCornerRadius(4);
    _readoutBorder = highlight();
    // Needs _readoutBg and _readoutBorder to exist, and chooses _narrowValueFont, which the
    // readout's anchor below depends on.
    sizeReadoutToFitWidestValue();
    _readoutBg->setShadowColor(NSColor::blackColor()->cgColorValue());
    _readoutBg->setShadowOpacity(0.2f);
    _readoutBg->setShadowRadius(4);
    _readoutBg->setShadowOffset(CGSizeMake(0, 0));
    _readoutBg->setMasksToBounds(false);

    _readout = CATextLayer::layer();
    _readout->setBounds(NSIntegralRect(handle));
    // The anchor is computed for the font the readout will really use, the narrowed one when it
    // exists.
    _readout->setAnchorPoint(
        readoutAnchor(_readout->bounds().size.height, _narrowValueFont ? _narrowValueFont.get() : valueFont()));
    _readout->setPosition(centre);
    _readout->setAlignmentMode(kCAAlignmentCenter);
    // The null action for "contents" stops the text from cross-fading each time it changes.
    _readout->setActions({{"contents", NSNull::null()}});
    _readout->setContentsScale(scale);
    _readoutBg->setContentsScale(scale);

    // Added in this order, so the border lies beneath the pill and the text lies on top.
    _readoutBulb->addSublayer(_readoutBorder.get());
    _readoutBulb->addSublayer(_readoutBg.get());
    _readoutBulb->addSublayer(_readout.get());
    _readoutBulb->setBounds(grown(_readoutBulb->bounds(), 10, 10));
    CATransaction::commit();

    // Puts the handle in its unhighlighted state, without animation.
    fadeInHandle();
    // Cue and tick hit rectangles are placed with the extents just computed, so this call must
    // come last.
    layoutCueRects();
}

void QSDVerticalSlider::calculateSliderPixelExtents() {
    const CGRect handle = _readoutBulb->frame();
    if (_horizontal) {
        // Horizontal example: a 72-wide handle gives _lowest 14, and a 200-wide slider gives
        // _highest 186 and _range 172.
        _lowest = handle.size.width - 58;
        _highest = bounds().size.width - _lowest;
    } else {
        // Vertical: the handle's height is kept free at each end; a 20-high handle in a 200-high
        // slider gives 20..180.
        _lowest = handle.size.height;
        _highest = bounds().size.height - _lowest;
    }
    // A slider too short for its handle has no track length (never a negative one).
    if (!(_highest > _lowest)) _highest = _lowest;
    _range = _highest - _lowest;
}

void QSDVerticalSlider::sizeReadoutToFitWidestValue() {
    QSDParameter* p = parameter();
    if (!p) return;
    // The narrowed fonts are cleared first, so the measurements below are taken with the default
    // 16-point fonts.
    _narrowValueFont = _narrowSuffixFont = nullptr;
    // When either flag is set, the width is measured from one above the minimum rather than from
    // the minimum itself.
    const float lowest =
        (p->showsNegativeInfinity() || p->substituteOffForMinimum()) ? p->minValue() + 1 : p->minValue();
    const CGSize a = NSAttributedStringSize(attributedStringForDisplayValue(lowest).get());
    const CGSize b = NSAttributedStringSize(attributedStringForDisplayValue(p->maxValue()).get());
    const double widest = std::max(a.width, b.width);
    // Six points of padding, three on each side of the widest text.
    double width = widest + 6;
    // A vertical slider's badge stays within the slider, so the badges of neighbouring sliders
    // never meet: where the widest value needs more, every value is written smaller (on half points).
    // (The handle's centre is on a whole point, so the widest badge centred on it is an even width.)
    const double room = 2 * std::floor(bounds().size.width / 2);
    // The room > 12 test keeps room - 6 positive for the font size below.
    if (!_horizontal && width > room && room > 12) {
        // Example: room 44 and widest 50 give floor(32 * 38 / 50) / 2 = 12 points, with a 9-point
        // suffix font.
        const double size = std::floor(2 * 16 * (room - 6) / widest) / 2;
        _narrowValueFont = QSDUITheme::theme()->appropriateFontForValueSizeIconSize("1", size, 0);
        _narrowSuffixFont = NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", size * 12 / 16);
        width = room;
    }
    CGRect pill = _readoutBg->bounds();
    // The pill is the text's line 4 points shorter, but keeps 2 points above and below the figures
    // (the shipped fonts' lines are lower than the platform's, which would cramp them).
    const double figures = valueFont() ? std::round(0.717 * valueFont()->pointSize()) : 12;
    // A 20-point line gives max(16, 15) = 16 points of pill height.
    pill.size = CGSizeMake(width, std::max(std::max(a.height, b.height) - 4, figures + 4));
    _readoutBg->setBounds(pill);
    // The border is given the pill's frame grown by 4 points on every side.
    _readoutBorder->updateWithFrameRounding(grown(_readoutBg->frame(), 4, 4), 6);
}

// 16 points is the default readout size, matching the size passed for the default font.
CGFloat QSDVerticalSlider::readoutFontSize() const { return _narrowValueFont ? _narrowValueFont->pointSize() : 16; }

void QSDVerticalSlider::setFrame(NSRect frame) {
    // Only a change of size rebuilds; a frame that only moves passes straight to the base class.
    const bool resized = frame.size.width != this->frame().size.width || frame.size.height != this->frame().size.height;
    QSDFloatControl::setFrame(frame);
    // Nothing is rebuilt until the layers exist.
    if (!resized || !_background) return;
    // A new size lays the slider out anew, its value kept.
    for (CALayer* old : {_background.get(), _readoutBulb.get()}) old->removeFromSuperlayer();
    // Clearing _setOnce makes the first placement after the rebuild unanimated; clearing the
    // memoized value makes the new text layer receive the readout.
    _setOnce = false;
    _memoizedDisplayValue.reset();
    configureBackgroundLayer();
    // Restores the highlight transforms and the handle's place for the value kept.
    setHighlit(highlit());
    setFloatValue(floatValue());
}

void QSDVerticalSlider::viewDidChangeBackingProperties() {
    QSDFloatControl::viewDidChangeBackingProperties();
    // The window's scale is preferred; the main screen's is used while the slider is in no window.
    const CGFloat scale = window() ? window()->backingScaleFactor() : NSScreen::mainScreen()->backingScaleFactor();
    for (CALayer* l : {_background.get(), (CALayer*)_readout.get(), _readoutBg.get()}) l->setContentsScale(scale);
    // The track is redrawn so its contents match the new scale.
    _background->setNeedsDisplay();
}

void QSDVerticalSlider::viewWillMoveToWindow(NSWindow* window) {
    QSDFloatControl::viewWillMoveToWindow(window);
    // Leaving the window ends whatever gesture ran: no retry keeps the slider alive.
    if (!window) {
        endGesture();
        // Cancels every pending perform request targeting this slider, the latent retry among
        // them.
        NSObject::cancelPreviousPerformRequestsWithTarget(this);
        _latentPending = false;
    }
}

void QSDVerticalSlider::themeDidChange(NSNotification*) { _background->setNeedsDisplay(); }

// ---- Readout -----------------------------------------------------------------------------------

Ref<NSAttributedString> QSDVerticalSlider::attributedStringForDisplayValue(float value) const {
    std::string text, suffix;
    if (parameter()) parameter()->valueString(&text, &suffix, value);
    if (!_narrowValueFont) return formattedReadoutStringForValueSuffixFontSize(text, suffix, 16);
    // Non-ASCII text gets a font chosen by the theme for that text at the narrowed size.
    Ref<NSFont> font = isASCII(text)
                           ? _narrowValueFont
                           : QSDUITheme::theme()->appropriateFontForValueSizeIconSize(text, readoutFontSize(), 0);
    Ref<NSAttributedString> readout =
        NSAttributedString::stringWithAttributes(text, centred(font, NSColor::whiteColor()));
    readout->appendAttributedString(
        NSAttributedString::stringWithAttributes(
            suffix, centred(_narrowSuffixFont, NSColor::whiteColor()->colorWithAlphaComponent(0.85).get()))
            .get());
    return readout;
}

Ref<NSAttributedString> QSDVerticalSlider::formattedReadoutStringForValueSuffixFontSize(const std::string& value,
                                                                                        const std::string& suffix,
                                                                                        double size) {
    Ref<NSAttributedString> text;
    // The size parameter only matters for non-ASCII text; ASCII text uses the shared 16-point
    // value attributes.
    if (isASCII(value))
        text = NSAttributedString::stringWithAttributes(value, valueAttributes());
    else
        text = NSAttributedString::stringWithAttributes(
            value,
            centred(QSDUITheme::theme()->appropriateFontForValueSizeIconSize(value, size, 0), NSColor::whiteColor()));
    // The suffix always comes from the cache, in its fixed 12-point font.
    text->appendAttributedString(memoizedSuffix(suffix));
    return text;
}

void QSDVerticalSlider::setDisplayValueIgnoringMemoized(float value, bool ignoringMemoized) {
    // Skips the rebuild when the same value is already shown; callers pass true when the readout
    // may show something else, as after typed text.
    if (!ignoringMemoized && _memoizedDisplayValue && *_memoizedDisplayValue == value) return;
    _memoizedDisplayValue = value;
    setReadoutString(attributedStringForDisplayValue(value).get());
}

void QSDVerticalSlider::setReadoutString(const NSAttributedString* text) {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Alignment and the null action are set again on each write, inside a transaction without
    // actions.
    _readout->setAlignmentMode(kCAAlignmentCenter);
    _readout->setActions({{"contents", NSNull::null()}});
    _readout->setString(text);
    CATransaction::commit();
}

void QSDVerticalSlider::displayTransientBufferValue(const NSAttributedString* text) {
    // Typed figures stay inside a narrowed badge too.
    if (_narrowValueFont && text) {
        // Typed text is fitted to the pill's width less its 6 points of padding.
        setReadoutString(QSDTextFittedToWidth(text, _readoutBg->bounds().size.width - 6).get());
        return;
    }
    setReadoutString(text);
}

// Forces the readout back to the current value, since the memoized value no longer matches what
// the readout shows.
void QSDVerticalSlider::discardTransientBufferValue() { setDisplayValueIgnoringMemoized(floatValue(), true); }

// ---- Highlight ---------------------------------------------------------------------------------

void QSDVerticalSlider::setHighlit(bool highlit) {
    QSDFloatControl::setHighlit(highlit);
    // The border only shows while highlit.
    _readoutBorder->setOpacity(highlit ? 1 : 0);
    CATransform3D t = CATransform3DIdentity;
    // Only a horizontal slider rotates its text and pill; the border gets the same rotation
    // combined with its scale.
    if (_horizontal) {
        // A horizontal slider's readout stands at 44 degrees, so neighbours' readouts never collide.
        t = CATransform3DMakeRotation(0.767944870877505, 0, 0, 1);
        _readout->setTransform(t);
        _readoutBg->setTransform(t);
    }
    // Unhighlighted, the border shrinks to half size.
    const double s = highlit ? 1.0 : 0.5;
    _readoutBorder->setTransform(CATransform3DScale(t, s, s, 1));
}

void QSDVerticalSlider::fadeInHandle() {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // The unhighlighted state is applied at once, inside a transaction without actions.
    setHighlit(false);
    CATransaction::commit();
}

// ---- Mapping -----------------------------------------------------------------------------------

float QSDVerticalSlider::percentageFromPositionValue(float position) const {
    // Without track length every position is where the value already is.
    if (!(_range > 0)) return parameter() ? parameter()->percentageFromFloatValue(floatValue()) : 0;
    // Not clamped: positions outside the track give percentages below 0 or above 1. With 20..180,
    // position 100 gives 0.5.
    return (float)((position - _lowest) / (_highest - _lowest));
}

float QSDVerticalSlider::positionValueFromPercentage(float percentage) const {
    // A NaN or infinite percentage is treated as 0, the lowest end.
    if (!std::isfinite(percentage)) percentage = 0;
    return (float)((_highest - _lowest) * percentage + _lowest);
}

float QSDVerticalSlider::positionValueFromFloatValue(float value) const {
    const float percentage = parameter() ? parameter()->percentageFromFloatValue(value) : 0;
    // Rounded to whole points; 0.5 on 20..180 gives 100.
    return std::round(positionValueFromPercentage(percentage));
}

float QSDVerticalSlider::floatValueFromPositionValueGranularity(float position, QSDGranularity granularity) const {
    return parameter()
               ? parameter()->normalizedFloatValueFromPercent(percentageFromPositionValue(position), granularity)
               : 0;
}

double QSDVerticalSlider::handleValue() const {
    // The model position, so during an animation this is where the handle is going, not where it
    // is drawn.
    const CGPoint p = _readoutBulb->position();
    return _horizontal ? p.x : p.y;
}

double QSDVerticalSlider::idealHandleValue() const {
    // Unrounded, unlike positionValueFromFloatValue.
    const float percentage = parameter() ? parameter()->percentageFromFloatValue(floatValue()) : 0;
    return positionValueFromPercentage(percentage);
}

float QSDVerticalSlider::positionValueFromPointWithOffset(NSPoint point, bool withOffset) const {
    // Subtracting the click offset keeps a handle grabbed off-centre from jumping to the pointer.
    return (float)(relevantFromPoint(point) - (withOffset ? _clickOffset : 0));
}

// ---- Moving the handle -------------------------------------------------------------------------

void QSDVerticalSlider::moveToValueAnimate(double position, bool animate) {
    // A non-finite position leaves the handle where it is.
    if (!std::isfinite(position)) return;
    CATransaction::begin();
    // The first placement after a build is immediate; later moves take 0.2 seconds when animated
    // and 0.05 otherwise.
    if (_setOnce) {
        CATransaction::setAnimationDuration(animate ? 0.2 : 0.05);
    } else {
        _setOnce = true;
        CATransaction::setDisableActions(true);
    }
    const CGPoint now = _readoutBulb->position();
    // Only the axis of travel changes; both coordinates are floored to whole points.
    _readoutBulb->setPosition(_horizontal ? CGPointMake(std::floor(position), std::floor(now.y))
                                          : CGPointMake(std::floor(now.x), std::floor(position)));
    CATransaction::commit();
}

void QSDVerticalSlider::updatePositionFloatValueAnimateSendAction(double position, float value, bool animate,
                                                                  bool sendAction) {
    // The handle is moved only when the target differs from its model position.
    if (position != handleValue()) moveToValueAnimate(position, animate);
    setDisplayValue(value);
    if (sendAction) {
        // During a drag this call only stores the value, because _dragging makes it return early.
        setFloatValueFromInteraction(value, true);
        reportInterfaceInitiatedValueChange();
    }
}

void QSDVerticalSlider::normalizeAndMoveToPositionAnimateSendActionGranularity(double position, bool animate,
                                                                               bool sendAction,
                                                                               QSDGranularity granularity) {
    // Example: extents 20..180 clamp a position of 200 to 180.
    const float clamped = std::clamp((float)position, (float)_lowest, (float)_highest);
    const float value = floatValueFromPositionValueGranularity(clamped, granularity);
    // The position is recomputed from the quantised value, so the handle lands on the value's
    // place rather than the pointer's.
    updatePositionFloatValueAnimateSendAction(positionValueFromFloatValue(value), value, animate, sendAction);
    // Set here too, because the move above is skipped when the handle is already in place.
    _setOnce = true;
}

void QSDVerticalSlider::moveToExactFloatValue(float value) {
    // Not animated, and the action is sent.
    updatePositionFloatValueAnimateSendAction(positionValueFromFloatValue(value), value, false, true);
}

// ---- Drawing -----------------------------------------------------------------------------------

CGRect QSDVerticalSlider::trackRect() const {
    const CGRect T = trackContainingRect();
    // The middle across the track, floored to a whole point.
    const double m = std::floor(_horizontal ? CGRectGetMidY(T) : CGRectGetMidX(T));
    double p0 = _lowest, p1 = _highest;
    if (QSDParameter* p = parameter()) {
        // With a parameter, the ends come from the minimum and maximum values, rounded to whole
        // points.
        p0 = positionValueFromFloatValue(p->minValue());
        p1 = positionValueFromFloatValue(p->maxValue());
    }
    // Vertical example: a middle of 22 and ends 20..180 give the rectangle (8, 20, 28, 160).
    return _horizontal ? CGRectMake(p0, m - kTrackWidth / 2, p1 - p0, kTrackWidth)
                       : CGRectMake(m - kTrackWidth / 2, p0, kTrackWidth, p1 - p0);
}

void QSDVerticalSlider::layoutCueRects() {
    QSDParameter* p = parameter();
    std::vector<CueRect> entries;
    // A null context only measures. Cue rectangles come first and are marked as indexed;
    // handleMouseDown relies on this order to number them like the symbols.
    if (p && p->cueSymbols() && p->cueSymbolDisplay() != QSDCueSymbolDisplayHidden)
        entries = cueRectsDrawnAdjacentToTrackContextDisplay(trackRect(), nullptr, p->cueSymbolDisplay());
    // Major tickmarks are added before minor ones, so on overlap a major mark is hit first.
    for (bool minor : {false, true}) {
        const auto& ticks = p ? (minor ? p->minorTickmarks() : p->tickmarks()) : std::nullopt;
        if (!ticks) continue;
        auto more = rectsFromTickmarksContextHorizontalMinor(*ticks, nullptr, _horizontal, minor);
        entries.insert(entries.end(), more.begin(), more.end());
    }
    _cueRects = std::move(entries);
}

void QSDVerticalSlider::drawLayerInContext(CALayer* layer, CGContextRef context) {
    // Only the track layer is drawn here; every other layer goes to the base class.
    if (layer != _background.get()) return QSDFloatControl::drawLayerInContext(layer, context);
    QSDParameter* p = parameter();
    if (!p) return;
    QSDCurrentContextScope scope(context);
    const CGRect R = trackRect();
    QSDUITheme* theme = QSDUITheme::theme();
    CGContextSetFillColorWithColor(context, theme->symbolColor()->cgColorValue());
    // The end caps and the centre line, half a point thick, on a band 12 points across.
    const CGRect r = _horizontal ? CGRectInset(R, 0, 8) : CGRectInset(R, 8, 0);
    if (_horizontal) {
        CGContextFillRect(context, CGRectMake(r.origin.x, r.origin.y, 0.5, r.size.height));
        CGContextFillRect(context, CGRectMake(CGRectGetMaxX(r), r.origin.y, 0.5, r.size.height));
        CGContextFillRect(context, CGRectMake(r.origin.x, CGRectGetMidY(r), r.size.width, 0.5));
    } else {
        // Vertical: caps along the bottom and top edges, and a centre line along the middle.
        CGContextFillRect(context, CGRectMake(r.origin.x, r.origin.y, r.size.width, 0.5));
        CGContextFillRect(context, CGRectMake(r.origin.x, CGRectGetMaxY(r), r.size.width, 0.5));
        CGContextFillRect(context, CGRectMake(CGRectGetMidX(r), r.origin.y, 0.5, r.size.height));
    }
    // Cue symbols are drawn after the lines; each clears its box first, so no line shows under its
    // glyph.
    if (p->cueSymbols() && p->cueSymbolDisplay() != QSDCueSymbolDisplayHidden)
        cueRectsDrawnAdjacentToTrackContextDisplay(R, context, p->cueSymbolDisplay());
    // Set again so the tickmarks use the symbol colour whatever the cue drawing left in the
    // context.
    CGContextSetFillColorWithColor(context, theme->symbolColor()->cgColorValue());
    if (p->tickmarks()) rectsFromTickmarksContextHorizontalMinor(*p->tickmarks(), context, _horizontal, false);
    if (p->minorTickmarks()) rectsFromTickmarksContextHorizontalMinor(*p->minorTickmarks(), context, _horizontal, true);
}

std::vector<QSDVerticalSlider::CueRect> QSDVerticalSlider::cueRectsDrawnAdjacentToTrackContextDisplay(
    CGRect R, CGContextRef context, QSDCueSymbolDisplay) const {
    std::vector<CueRect> entries;
    const auto& symbols = parameter()->cueSymbols();
    // No symbols give no rectangles, which also leaves n at least 1 below.
    if (!symbols || symbols->empty()) return entries;
    const size_t n = symbols->size();
    const NSRectEdge start = _horizontal ? NSMinXEdge : NSMinYEdge, end = _horizontal ? NSMaxXEdge : NSMaxYEdge;
    const double L = _horizontal ? R.size.width : R.size.height;
    // Cells along the track: each takes its share of what remains.
    std::vector<CGRect> cells;
    CGRect remaining = R;
    // Each pass takes 1/k of what remains: a 160-point track with 3 symbols gives three cells of
    // about 53.3 points. With one symbol the loop does not run and the whole track is one cell.
    for (size_t k = n; k >= 2; --k) {
        CGRect cell;
        NSDivideRect(remaining, &cell, &remaining, (_horizontal ? remaining.size.width : remaining.size.height) / k,
                     start);
        cells.push_back(cell);
    }
    cells.push_back(remaining);

    QSDUITheme* theme = QSDUITheme::theme();
    NSAttributes attributes = centred(theme->iconFontOfSize(14), theme->symbolColor());
    attributes[NSStrokeColorAttributeName] = Ref<NSObject>(theme->symbolColor());
    attributes[NSStrokeWidthAttributeName] = NSNumber::numberWithDouble(-1);

    // Box length along the track, kept between 0 and kCueBox.
    const double along = std::min(kCueBox, std::max(L, 0.0));
    for (size_t i = 0; i < n; ++i) {
        CGRect box, rest;
        // The first box is centred on the track's start, the last on its end; only symbols in
        // between are centred in their cells. With a single symbol only the first case runs.
        if (i == 0) {
            NSDivideRect(R, &box, &rest, along, start);
            box = _horizontal ? CGRectOffset(box, -kCueBox / 2, 0) : CGRectOffset(box, 0, -kCueBox / 2);
        } else if (i == n - 1) {
            NSDivideRect(R, &box, &rest, along, end);
            box = _horizontal ? CGRectOffset(box, kCueBox / 2, 0) : CGRectOffset(box, 0, kCueBox / 2);
        } else {
            const CGRect cell = cells[i];
            const double w = std::min(kCueBox, cell.size.width), h = std::min(kCueBox, cell.size.height);
            box = NSIntegralRect(CGRectMake(CGRectGetMidX(cell) - w / 2, CGRectGetMidY(cell) - h / 2, w, h));
        }
        const std::string& symbol = (*symbols)[i];
        // A "_" symbol draws nothing but still gets a hit rectangle; a null context only measures.
        if (context && symbol != "_") {
            CGContextSaveGState(context);
            // The clear blend mode erases the track drawn under the box.
            CGContextSetBlendMode(context, kCGBlendModeClear);
            CGContextFillRect(context, box);
            CGContextRestoreGState(context);
            // The glyph sits in the middle of its box (text draws from the top of its rectangle).
            Ref<NSAttributedString> text = NSAttributedString::stringWithAttributes(symbol, attributes);
            const CGSize size = NSAttributedStringSize(text.get());
            const CGRect line =
                CGRectMake(box.origin.x, CGRectGetMidY(box) - size.height / 2, box.size.width, size.height);
            NSAttributedStringDrawInRect(text.get(), line, context);
        }
        // The hit rectangle is the box grown by 6 points across and 4 along; its value is unused
        // since indexed entries take theirs from their index.
        entries.push_back({grown(box, 6, 4), true, 0});
    }
    return entries;
}

std::vector<QSDVerticalSlider::CueRect> QSDVerticalSlider::rectsFromTickmarksContextHorizontalMinor(
    const std::vector<float>& ticks, CGContextRef context, bool horizontal, bool minor) const {
    std::vector<CueRect> entries;
    // Major marks are 10 points long, minor ones 5.
    const double l = minor ? 5 : 10;
    // Across the middle of the track's rectangle (the bounds' middle, lowered with the track of a
    // Note slider so the marks stay on it).
    const CGRect T = trackContainingRect();
    for (float t : ticks) {
        // Non-finite tickmarks are skipped, drawn or not.
        if (!std::isfinite(t)) continue;
        const double p = positionValueFromFloatValue(t);
        const double e = horizontal ? CGRectGetMidY(T) : CGRectGetMidX(T);
        const CGRect Q = horizontal ? CGRectMake(p, e - 5, 1, l) : CGRectMake(e - 5, p, l, 1);
        if (context)
            CGContextFillRect(context, horizontal ? CGRectMake(p, e - 5, 0.5, l) : CGRectMake(e - 5, p + 1, l, 0.5));
        // The hit rectangle is the 1-point mark grown by 20 on every side, and it holds the
        // tickmark's value for a click.
        entries.push_back({grown(Q, 20, 20), false, t});
    }
    return entries;
}

// ---- Values and gestures -----------------------------------------------------------------------

bool QSDVerticalSlider::handleIsMoving() const {
    // The presentation value differs from the model only while an animation runs; when no point
    // can be read the handle counts as still.
    const CAValue presented = _readoutBulb->presentationValueForKey("position");
    if (!std::holds_alternative<CGPoint>(presented)) return false;
    const CGPoint p = std::get<CGPoint>(presented);
    return (_horizontal ? p.x : p.y) != handleValue();
}

void QSDVerticalSlider::scheduleLatentRetry() {
    const SEL retry = QSD_SELECTOR(QSDVerticalSlider, retrySettingLatentValue);
    // Cancelling the earlier request first keeps at most one retry pending.
    NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(this, retry, nullptr);
    performSelectorWithObjectAfterDelay(retry, nullptr, kRetryDelay);
    _latentPending = true;
}

void QSDVerticalSlider::setFloatValueFromInteraction(float value, bool fromInteraction) {
    // The base value is always set first, even when moving the handle waits.
    QSDFloatControl::setFloatValue(value);
    // The drag itself places the handle, so nothing more is done.
    if (fromInteraction && _dragging) return;  // the drag places the handle itself
    // While the user holds the mouse, and while the handle still glides to a value of the user's
    // own gesture, values wait; the newest is applied once the gesture is over.
    if (_dragging || _writeLocked || (fromInteraction && handleIsMoving())) {
        _latentValue = value;
        scheduleLatentRetry();
        return;
    }
    // A value applied now makes any pending retry stale.
    if (_latentPending) {
        NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(
            this, QSD_SELECTOR(QSDVerticalSlider, retrySettingLatentValue), nullptr);
        _latentPending = false;
    }
    _clickOffset = 0;
    // sendAction is false here, so this path does not call back into setFloatValueFromInteraction.
    normalizeAndMoveToPositionAnimateSendActionGranularity(positionValueFromFloatValue(value), true, false,
                                                           QSDGranularityFine);
    setDisplayValue(value);
}

void QSDVerticalSlider::retrySettingLatentValue() {
    // Cleared first; if the slider is still busy, scheduleLatentRetry sets it again.
    _latentPending = false;
    if (_dragging || _writeLocked || handleIsMoving()) {
        scheduleLatentRetry();
        return;
    }
    // Applies only the newest latent value; earlier ones were overwritten.
    setFloatValueFromInteraction(_latentValue, true);
}

void QSDVerticalSlider::endGesture() {
    _dragging = false;
    _writeLocked = false;
}

void QSDVerticalSlider::resetToInitialValue() {
    // The gesture flags are cleared before the base class resets, so none is left set during the
    // reset.
    endGesture();
    QSDFloatControl::resetToInitialValue();
}

NSPoint QSDVerticalSlider::locationInView(NSEvent* event) const {
    // A nil view converts from window coordinates into this view's.
    return convertPointFromView(event->locationInWindow(), nullptr);
}

void QSDVerticalSlider::handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities) {
    _dragging = false;
    const NSPoint pt = locationInView(event);
    QSDParameter* p = parameter();
    size_t cueIndex = 0;
    const size_t cues =
        p && p->cueSymbols() && p->cueSymbolDisplay() != QSDCueSymbolDisplayHidden ? p->cueSymbols()->size() : 0;
    // Cue and tick hit rectangles are tested first, in the order layoutCueRects built them.
    for (const CueRect& entry : _cueRects) {
        // The index is counted before the containment test, so it stays equal to the symbol's
        // position even after misses.
        const size_t index = entry.indexed ? cueIndex++ : 0;
        if (!CGRectContainsPoint(entry.rect, pt)) continue;
        _clickOffset = 0;
        float value = entry.value;
        // A cue symbol selects its place on the track; a single symbol sits at the start.
        if (entry.indexed)
            value = p->normalizedFloatValueFromPercent(cues > 1 ? (float)index / (cues - 1) : 0, QSDGranularityFine);
        setFloatValueFromInteraction(value, true);
        reportInterfaceInitiatedValueChange();
        return;
    }
    // A click on the pill keeps the pointer's distance from the handle's centre, so the handle
    // does not jump; a click elsewhere jumps to the pointer with normal granularity and sends the
    // action.
    const CGPoint inPill = _readoutBg->convertPointFromLayer(pt, layer());
    if (CGRectContainsPoint(_readoutBg->bounds(), inPill)) {
        _clickOffset = relevantFromPoint(pt) - idealHandleValue();
    } else {
        _clickOffset = 0;
        normalizeAndMoveToPositionAnimateSendActionGranularity(relevantFromPoint(pt), true, true, QSDGranularityNormal);
    }
    // Both baselines start at the handle's current percentage for a fine drag.
    _percentageWas = _naivePercentageWas = percentageFromPositionValue(idealHandleValue());
    // Programmatic values now wait until mouse up.
    _writeLocked = true;
}

void QSDVerticalSlider::handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities g) {
    _dragging = true;
    const float position = positionValueFromPointWithOffset(locationInView(event), true);
    // For coarse or normal granularity the handle follows the pointer directly, without animation.
    if (g.granIs != QSDGranularityFine) {
        normalizeAndMoveToPositionAnimateSendActionGranularity(position, false, true, (QSDGranularity)g.granIs);
        return;
    }
    // A change of granularity resets the baselines, so the value does not jump.
    if (g.changed) _percentageWas = _naivePercentageWas = percentageFromPositionValue(idealHandleValue());
    const double f = percentageFromPositionValue(position);
    // The pointer's percentage change is scaled and added to the accumulated virtual percentage:
    // at a multiplier of 1/6, a pointer move of 0.06 moves the value by 0.01.
    const double n =
        (f - _percentageWas) * diffMultForGranularityFloatValue(QSDGranularityFine, floatValue()) + _naivePercentageWas;
    const float value = parameter()->normalizedFloatValueFromPercent((float)n, QSDGranularityFine);
    moveToExactFloatValue(value);
    // Both baselines advance, so each drag event only adds its own movement.
    _percentageWas = f;
    _naivePercentageWas = n;
}

void QSDVerticalSlider::handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities) { endGesture(); }

double QSDVerticalSlider::diffMultForGranularityFloatValue(QSDGranularity granularity, float value) const {
    if (granularity != QSDGranularityFine) return 1;
    QSDParameter* p = parameter();
    // The size of one fine step at the current value.
    const double s = p->granularityValueForType(QSDGranularityFine, value);
    const double span = (double)p->maxValue() - p->minValue();
    // A zero or non-finite step or span falls back to a plain sixth.
    if (!(s > 0) || !(span > 0)) return 1.0 / 6;
    double m = 1;
    // On a logarithmic scale the multiplier is adjusted by value, so a fine step keeps a steady
    // size in value terms.
    if (p->logarithmic() && p->minValue() > 0 && value > 0)
        m = span / ((std::log((double)p->maxValue()) - std::log((double)p->minValue())) * value);
    // For Hertz the step is raised to at least 10 below 10000 and 100 above: a step of 1
    // multiplies by 10.
    if (p->unit() == QSDParameterUnitHertz) m *= std::max(s, value < 10000 ? 10.0 : 100.0) / s;
    // Linear example: span 100, step 0.1 and a 160-point range give 0.16 / 6, about 0.027, which
    // is one fine step per six points of pointer travel.
    const double result = m * std::min(_range / (span / s), 1.0) * (1.0 / 6);
    // Without track length the pointer cannot move the value slowly; it moves it not at all.
    return std::isfinite(result) ? result : 0;
}

void QSDVerticalSlider::handleScrollWithEventStartDeltaGranularities(NSEvent*, float start, double delta,
                                                                     QSDGranularities g) {
    // Points of travel per unit of delta: 0.125 for fine, 4 for coarse, 0.5 otherwise.
    const double k = g.granIs == QSDGranularityFine ? 0.125 : g.granIs == QSDGranularityCoarse ? 4 : 0.5;
    QSDParameter* p = parameter();
    float percentage;
    if (_range > 0) {
        // Works from the start value's place on the track: a delta of 10 at normal granularity
        // moves it 5 points.
        percentage = percentageFromPositionValue(positionValueFromFloatValue(start) + (float)(delta * k));
    } else {
        // A slider without track length scrolls as if it had an ordinary one.
        percentage = p->percentageFromFloatValue(start) + (float)(delta * k / kScrollTrackWhenEmpty);
    }
    // Scrolling sends the action and moves the handle without animation.
    moveToExactFloatValue(p->normalizedFloatValueFromPercent(percentage, (QSDGranularity)g.granIs));
}
