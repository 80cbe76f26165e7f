/*
 * Draws a parameter's value as a centred text layer over a rounded "pill" layer, and steps the
 * value to the next one when a press is released. Layout runs once, at construction, and fixes the
 * text strip and the pill from the minimum's text. After that, every change of state (value,
 * dimming, blocked interaction, inaccuracy, theme) goes through refreshAppearance into
 * typesetAttributedStringValueBackgroundColor. That method builds the text, shrinks it to fit,
 * replaces the shown text only when it differs, widens the pill, recolours it by style and moves
 * the highlight onto it. The free helpers compare attributed texts, fit a text to a width and
 * build the there-and-back pulse animation.
 */
#include "controls/QSDCycleControl.h"

#include <AppKit/NSScreen.h>
#include <QuartzCore/CATransaction.h>

#include <algorithm>
#include <cmath>

#include "drawing/QSDUITheme.h"

// An empty text answers true; any byte at or above 0x80, which every multi-byte UTF-8 character
// has, makes it false.
bool QSDIsASCIIText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

namespace {
// Two attribute values that draw the same (fonts, colours, paragraph styles and numbers are made
// anew for every text, so identity says little).
bool sameAttribute(NSObject* a, NSObject* b) {
    // Identity first, then same-kind pairs by value: paragraph styles only by alignment, so styles
    // differing in anything else count as the same.
    if (a == b) return true;
    if (auto* fa = dynamic_cast<NSFont*>(a), *fb = dynamic_cast<NSFont*>(b); fa && fb) return fa->isEqual(fb);
    if (auto* pa = dynamic_cast<NSParagraphStyle*>(a), *pb = dynamic_cast<NSParagraphStyle*>(b); pa && pb)
        return pa->alignment() == pb->alignment();
    if (auto* na = dynamic_cast<NSNumber*>(a), *nb = dynamic_cast<NSNumber*>(b); na && nb)
        return na->doubleValue() == nb->doubleValue();
    // Anything else is compared as colours; two objects neither identical nor convertible to CG
    // colours count as different.
    CGColorRef ca = QSDCGColorFromObject(a), cb = QSDCGColorFromObject(b);
    return ca && cb && CGColorEqualToColor(ca, cb);
}
}  // namespace

// Null equals only null. The strings must match and the runs must pair up one to one, so the same
// look split into runs differently counts as different.
bool QSDSameAttributedText(const NSAttributedString* a, const NSAttributedString* b) {
    if (a == b) return true;
    if (!a || !b || a->string() != b->string() || a->runs().size() != b->runs().size()) return false;
    for (size_t i = 0; i < a->runs().size(); ++i) {
        const auto &ra = a->runs()[i], &rb = b->runs()[i];
        // Equal sizes plus every key found with a same-drawing value means the two attribute sets
        // match exactly.
        if (!(ra.range == rb.range) || ra.attributes.size() != rb.attributes.size()) return false;
        for (const auto& [key, value] : ra.attributes) {
            auto other = rb.attributes.find(key);
            if (other == rb.attributes.end() || !sameAttribute(value.get(), other->second.get())) return false;
        }
    }
    return true;
}

namespace {
// A full-width strip of `height` centred vertically in `bounds`.
CGRect centredStrip(CGRect bounds, CGFloat height) {
    // The floor keeps the strip on a whole point; for example, bounds 30 high and a strip of 17
    // give an offset of floor(6.5) = 6.
    return CGRectMake(bounds.origin.x, bounds.origin.y + std::floor((bounds.size.height - height) / 2),
                      bounds.size.width, height);
}

// The smallest size a value's text shrinks to; below it letters would no longer read.
constexpr CGFloat kSmallestFittedFontSize = 6;

// `text` with every font scaled by `factor` (half points, at least the smallest fitted size).
Ref<NSAttributedString> withFontsScaled(const NSAttributedString* text, CGFloat factor) {
    // Runs without a font are copied unchanged; only font attributes are replaced, run by run.
    Ref<NSAttributedString> copy = make<NSAttributedString>();
    copy->appendAttributedString(text);
    for (const auto& run : text->runs()) {
        auto found = run.attributes.find(NSFontAttributeName);
        auto* font = found == run.attributes.end() ? nullptr : dynamic_cast<NSFont*>(found->second.get());
        if (!font) continue;
        // For example, 12 points at factor 0.8 gives floor(19.2) / 2 = 9.5 points, and 7 points at
        // 0.5 gives 3.5, raised to 6.
        const CGFloat size = std::max(kSmallestFittedFontSize, std::floor(font->pointSize() * factor * 2) / 2);
        // A font that cannot be made at the new size leaves that run's original font in place.
        if (Ref<NSFont> smaller = NSFont::fontWithNameSize(font->fontName(), size))
            copy->addAttributesRange({{NSFontAttributeName, smaller}}, run.range);
    }
    return copy;
}
}  // namespace

// A null text, a width of zero or less, or a text that already fits comes back as the same object,
// not a copy.
Ref<NSAttributedString> QSDTextFittedToWidth(const NSAttributedString* text, CGFloat width) {
    Ref<NSAttributedString> fitted(const_cast<NSAttributedString*>(text));
    const CGFloat natural = text ? NSAttributedStringSize(text).width : 0;
    if (!text || width <= 0 || natural <= width) return fitted;
    // Widths follow the size nearly in proportion; the last half point is found by measuring.
    for (CGFloat factor = width / natural; factor > 0; factor -= 0.5 / 13) {
        fitted = withFontsScaled(text, factor);
        if (NSAttributedStringSize(fitted.get()).width <= width) break;
        // Stops when no run's font is above the smallest size, text without fonts included, since
        // shrinking further changes nothing. The last attempt is returned even if still too wide.
        bool smallest = true;
        for (const auto& run : fitted->runs()) {
            auto found = run.attributes.find(NSFontAttributeName);
            auto* font = found == run.attributes.end() ? nullptr : dynamic_cast<NSFont*>(found->second.get());
            if (font && font->pointSize() > kSmallestFittedFontSize) smallest = false;
        }
        if (smallest) break;
    }
    return fitted;
}

// Virtual calls made in a base constructor run the base versions. Subclasses whose colour and text
// overrides must drive the first layout take the deferred constructor and call layOutCycleControl
// themselves, as QSDBooleanControl does.
QSDCycleControl::QSDCycleControl(NSRect frame, QSDParameter* parameter)
    : QSDCycleControl(frame, parameter, DeferredLayout{}) {
    layOutCycleControl();
}

QSDCycleControl::QSDCycleControl(NSRect frame, QSDParameter* parameter, DeferredLayout)
    : QSDFloatControl(frame, parameter), _bg(CALayer::layer()), _value(CATextLayer::layer()) {
    // Registers for theme updates; the destructor removes the observer, so no notification reaches
    // a destroyed control.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, QSD_SELECTOR(QSDCycleControl, themeDidChange), QSDUIThemeUpdatedNotification, nullptr);
}

QSDCycleControl::~QSDCycleControl() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// The text strip's and pill's heights come from the minimum's text and stay; later values only
// widen the pill. The layers are added highlight, pill, text, so the text draws on top.
void QSDCycleControl::layOutCycleControl() {
    const CGRect bounds = this->bounds();
    const CGFloat height = bounds.size.height;
    const float minimum = parameter() ? parameter()->minValue() : 0;
    const QSDControlStyle style = parameter() ? parameter()->controlStyle() : QSDControlStyleDefault;

    // The text's height is that of the minimum's text; plain text sits 2 points lower than a
    // glyph, which the icon font centres in its line by itself.
    Ref<NSAttributedString> first = attributedStringForFloatValue(minimum);
    const CGFloat textHeight = NSAttributedStringSize(first.get()).height;
    // For example, bounds 30 high and a text 17 high give a strip at y 6, and at y 4 for ASCII
    // text.
    CGRect textFrame = CGRectIntegral(centredStrip(bounds, std::min(textHeight, height)));
    if (QSDIsASCIIText(first->string())) textFrame.origin.y -= 2;

    // In the default style the pill still exists and is sized, but it is fully transparent.
    _bg->setOpacity(
        style == QSDControlStylePilled || style == QSDControlStyleFilled || style == QSDControlStyleShadowed ? 1 : 0);
    _bg->setBorderColor(QSDColorOfParameter(parameter())->colorWithAlphaComponent(0.5)->cgColorValue());
    _bg->setBorderWidth(1);
    _bg->setBackgroundColor(backgroundColorForFloatValue(minimum)->cgColorValue());
    // The pill is 4 points taller than the text, capped at the bounds, and inset 4 points on each
    // side. With bounds of 60 by 30 and a text 17 high, the pill is 52 by 21 at (4, 4), with a
    // corner radius of 10 for round ends.
    const CGRect pill = CGRectIntegral(CGRectInset(centredStrip(bounds, std::min(textHeight + 4, height)), 4, 0));
    _bg->setFrame(pill);
    _bg->setCornerRadius(std::floor(pill.size.height / 2));

    // The highlight takes the pill's size and place, before the pill grows with wider texts.
    highlight()->setBounds(_bg->bounds());
    highlight()->setPosition(_bg->position());

    _value->setFrame(textFrame);
    _value->setBackgroundColor(NSColor::clearColor()->cgColorValue());
    // The text layer renders at the main screen's backing scale so it is not blurred on
    // high-density screens.
    _value->setContentsScale(NSScreen::mainScreen()->backingScaleFactor());

    layer()->addSublayer(highlight());
    layer()->addSublayer(_bg.get());
    layer()->addSublayer(_value.get());
    refreshAppearance();
}

// Each of these setters redraws, because value, dimming and blocked interaction all change what
// the text and pill show.
void QSDCycleControl::setFloatValue(float value) {
    QSDFloatControl::setFloatValue(value);
    refreshAppearance();
}

void QSDCycleControl::setDimmed(bool dimmed) {
    QSDFloatControl::setDimmed(dimmed);
    refreshAppearance();
}

void QSDCycleControl::setPreventInteraction(bool prevent) {
    QSDFloatControl::setPreventInteraction(prevent);
    refreshAppearance();
}

void QSDCycleControl::setInaccurate(bool inaccurate) {
    _inaccurate = inaccurate;
    refreshAppearance();
}

void QSDCycleControl::setHighlit(bool highlit) {
    // The highlight shows only if the control allows highlighting; its opacity follows the state
    // the base setter stored.
    QSDFloatControl::setHighlit(_canHighlight && highlit);
    highlight()->setOpacity(this->highlit() ? 1 : 0);
}

void QSDCycleControl::themeDidChange(NSNotification*) { refreshAppearance(); }

// The text and the pill colour both derive from the current value alone, so a redraw needs no
// other input.
void QSDCycleControl::refreshAppearance() {
    const float value = floatValue();
    typesetAttributedStringValueBackgroundColor(attributedStringForFloatValue(value).get(),
                                                backgroundColorForFloatValue(value).get());
}

Ref<NSAttributedString> QSDCycleControl::attributedStringForFloatValue(float value) {
    std::string text;
    // With no parameter the text is empty.
    if (parameter()) parameter()->valueString(&text, nullptr, value);
    return attributedStringForStringValueColor(text, colorForFloatValue(value).get());
}

Ref<NSAttributedString> QSDCycleControl::attributedStringForStringValueColor(const std::string& text, NSColor* color) {
    // The theme chooses the font from the text and both default sizes; with no font the text
    // carries only its colour.
    Ref<NSFont> font =
        QSDUITheme::theme()->appropriateFontForValueSizeIconSize(text, defaultTextFontSize, defaultIconFontSize());
    NSAttributes attributes{{NSForegroundColorAttributeName, Ref<NSObject>(color)}};
    if (font) attributes[NSFontAttributeName] = font;
    return NSAttributedString::stringWithAttributes(text, std::move(attributes));
}

// Filled draws near-opaque white on a pill in the parameter's colour; any other style except
// Shadowed uses the theme's foreground for the parameter's colour.
Ref<NSColor> QSDCycleControl::colorForFloatValue(float) {
    const QSDControlStyle style = parameter() ? parameter()->controlStyle() : QSDControlStyleDefault;
    if (style == QSDControlStyleFilled) return NSColor::colorWithCalibratedWhiteAlpha(1.0, 0.9);
    // The Shadowed pill is the light texture in either theme: the parameter's own colour reads on it.
    if (style == QSDControlStyleShadowed) return QSDColorOfParameter(parameter());
    return QSDUITheme::theme()->foregroundGivenSpecified(QSDColorOfParameter(parameter()).get());
}

Ref<NSColor> QSDCycleControl::backgroundColorForFloatValue(float) {
    if (parameter() && parameter()->controlStyle() == QSDControlStyleFilled) return QSDColorOfParameter(parameter());
    return QSDUITheme::theme()->backgroundPattern();
}

Ref<NSAttributedString> QSDCycleControl::modifyAttributedStringWithAttributes(const NSAttributedString* text,
                                                                              const NSAttributes& attributes) {
    Ref<NSAttributedString> copy = make<NSAttributedString>();
    if (text) copy->appendAttributedString(text);
    // The attributes cover the whole length and replace those keys across every run; a null text
    // yields an empty copy.
    copy->addAttributesRange(attributes, NSMakeRange(0, copy->length()));
    return copy;
}

void QSDCycleControl::typesetAttributedStringValueBackgroundColor(const NSAttributedString* text, NSColor* background) {
    Ref<NSAttributedString> shown(const_cast<NSAttributedString*>(text));
    // Italic replaces every font, glyph fonts too, at the default text size. White text follows
    // for blocked interaction, and fitting comes last so it measures the fonts actually shown.
    if (_inaccurate)
        shown = modifyAttributedStringWithAttributes(
            shown.get(), {{NSFontAttributeName, QSDUITheme::theme()->italicFontOfSize(defaultTextFontSize)}});
    if (preventInteraction())
        shown = modifyAttributedStringWithAttributes(shown.get(),
                                                     {{NSForegroundColorAttributeName, NSColor::whiteColor()}});
    // A value wider than the control is written smaller, never cut.
    shown = QSDTextFittedToWidth(shown.get(), _value->bounds().size.width - 2 * kFittedTextMargin);

    // Actions are off and the contents and string actions nulled, so a new text appears at once
    // instead of cross-fading.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    _value->setAlignmentMode(kCAAlignmentCenter);
    _value->setActions({{"contents", NSNull::null()}, {"string", NSNull::null()}});
    // The same text again draws nothing anew.
    if (!QSDSameAttributedText(_value->string().get(), shown.get())) _value->setString(shown.get());
    CATransaction::commit();

    // The pill only ever grows: a control keeps the width of the widest text it has shown. Its
    // frame stays on whole points around its centre.
    const CGRect was = _bg->frame();
    // The 18 points leave 9 on each side of the text. For example, a text 40 wide on a 52-point
    // pill gives 58, placed at floor(midX − 29).
    const CGFloat width = std::floor(std::max(NSAttributedStringSize(shown.get()).width + 18, was.size.width));
    if (width != was.size.width) {
        const CGFloat x = std::floor(CGRectGetMidX(was) - width / 2);
        _bg->setFrame(CGRectMake(x, was.origin.y, width, was.size.height));
    }

    // Shadowed gets a white border and a soft shadow shaped by an ellipse in the pill's bounds.
    // Other styles get a grey fill and border while interaction is blocked or no background is
    // given.
    if (pillVisible()) {
        const QSDControlStyle style = parameter() ? parameter()->controlStyle() : QSDControlStyleDefault;
        if (style == QSDControlStyleShadowed) {
            CATransaction::begin();
            CATransaction::setDisableActions(true);
            // One texture for the life of the control, so a new value does not repaint the pill.
            if (!_texture) _texture = QSDUITheme::theme()->newBackgroundPattern();
            if (_texture) _bg->setBackgroundColor(_texture.get());
            _bg->setBorderColor(NSColor::colorWithCalibratedWhiteAlpha(1.0, 1.0)->cgColorValue());
            _bg->setShadowColor(NSColor::colorWithCalibratedWhiteAlpha(0.0, 0.25)->cgColorValue());
            _bg->setShadowOpacity(1.4f);
            _bg->setShadowRadius(2);
            // The shadow path is rebuilt only when the pill's bounds have changed, which happens
            // when a wider text grew it.
            if (!_shadowPath || !CGRectEqualToRect(_shadowPathBounds, _bg->bounds())) {
                _shadowPathBounds = _bg->bounds();
                _shadowPath = CGPathCreateWithEllipseInRect(_shadowPathBounds, nullptr);
                _bg->setShadowPath(_shadowPath.get());
            }
            _bg->setShadowOffset(CGSizeZero);
            CATransaction::commit();
        } else {
            Ref<NSColor> grey = NSColor::colorWithCalibratedWhiteAlpha(0.6, 0.7);
            _bg->setBackgroundColor(preventInteraction() || !background ? grey->cgColorValue()
                                                                        : background->cgColorValue());
            _bg->setBorderColor(preventInteraction()
                                    ? grey->cgColorValue()
                                    : QSDColorOfParameter(parameter())->colorWithAlphaComponent(0.5)->cgColorValue());
        }
    }

    // Runs after any widening so the highlight follows the pill's current frame.
    willUpdateHighlightWithFramePositionRoundingInset(_bg->frame(), _bg->position(), 0.5, true);
}

void QSDCycleControl::willUpdateHighlightWithFramePositionRoundingInset(CGRect frame, CGPoint position, double rounding,
                                                                        bool inset) {
    animateHighlightToFramePositionRoundingInset(frame, position, rounding, inset);
}

void QSDCycleControl::handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities) {
    // A release always ends its press, but a control disabled meanwhile does not change.
    if (!incrementOnMouseUp() || isDisabled() || !parameter()) return;
    // Steps to the parameter's next value, reports it as a change from the interface, then pulses.
    setFloatValue(parameter()->floatValueAfter(floatValue(), true));
    reportInterfaceInitiatedValueChange();
    pulse();
}

// Runs from `from` to `to` and back, easing out, so the whole run lasts twice `duration`. It is
// removed when done, leaving the layer at its model value.
Ref<CABasicAnimation> QSDThereAndBackAnimation(const std::string& keyPath, double from, double to,
                                               NSTimeInterval duration) {
    Ref<CABasicAnimation> animation = CABasicAnimation::animationWithKeyPath(keyPath);
    animation->fromValue = from;
    animation->toValue = to;
    animation->duration = duration;
    animation->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    animation->autoreverses = true;
    animation->removedOnCompletion = true;
    return animation;
}

Ref<CABasicAnimation> QSDCycleControl::standardPulse() {
    // Scales from 1.0 to 1.2 and back, 0.09 seconds each way, 0.18 seconds in all.
    return QSDThereAndBackAnimation("transform.scale", 1.0, 1.2, 0.09);
}

// Both layers take a fresh animation under the same key, so a pulse still running on a layer is
// replaced rather than stacked.
void QSDCycleControl::pulse() {
    _value->addAnimationForKey(standardPulse().get(), kPulseKey);
    _bg->addAnimationForKey(standardPulse().get(), kPulseKey);
}
