#include "controls/QSDToggleControl.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <CoreText/CTFont.h>
#include <QuartzCore/CATransaction.h>

#include <algorithm>
#include <cmath>

#include "drawing/QSDUITheme.h"

namespace {
constexpr CGFloat kTextSize = 13;
constexpr CGFloat kCellPadding = 16;    // a word sits centred in a cell this much wider than itself
constexpr CGFloat kMinCellPadding = 8;  // the least room a word keeps in a narrow control
constexpr float kUnselectedOpacity = 0.6f;

Ref<NSAttributedString> wordText(const std::string& word, NSColor* colour) {
    NSAttributes attributes{{NSForegroundColorAttributeName, Ref<NSObject>(colour)},
                            {NSParagraphStyleAttributeName, NSParagraphStyle::centeredParagraphStyle()}};
    if (Ref<NSFont> font = NSFont::fontWithNameSize("HelveticaNeue-Medium", kTextSize))
        attributes[NSFontAttributeName] = font;
    return NSAttributedString::stringWithAttributes(word, attributes);
}
}  // namespace

QSDToggleControl::QSDToggleControl(NSRect frame, QSDParameter* parameter)
    : QSDFloatControl(frame, parameter), _selected(CALayer::layer()) {
    layOut();
    setFloatValue(0);
}

QSDToggleControl::~QSDToggleControl() { NSObject::cancelPreviousPerformRequestsWithTarget(this); }

void QSDToggleControl::layOut() {
    const CGRect bounds = this->bounds();
    const std::vector<std::string> words =
        parameter() && parameter()->stringValues() ? *parameter()->stringValues() : std::vector<std::string>{};
    std::vector<CGFloat> widths;
    CGFloat sum = 0, height = 0;
    for (const std::string& word : words) {
        const CGSize size = NSAttributedStringSize(wordText(word, NSColor::blackColor()).get());
        Ref<CATextLayer> layer = CATextLayer::layer();
        layer->setAlignmentMode(kCAAlignmentCenter);
        layer->setBackgroundColor(NSColor::clearColor()->cgColorValue());
        layer->setCornerRadius(4);
        layer->setContentsScale(NSScreen::mainScreen()->backingScaleFactor());
        _values.push_back(layer);
        widths.push_back(std::ceil(size.width));
        sum += std::ceil(size.width);
        height = std::max(height, std::ceil(size.height));
    }

    // The block of cells: each word with room around it, centred in the control, so that the
    // cells fill the block exactly for any number of words. In a narrow control the room shrinks
    // down to a minimum; the words are never cut, and a block still too wide reaches past the
    // control's sides evenly.
    const size_t count = words.size();
    const CGFloat room =
        count == 0 ? kCellPadding
                   : std::clamp(std::floor((bounds.size.width - sum) / (CGFloat)count), kMinCellPadding, kCellPadding);
    const CGFloat width = sum + room * (CGFloat)count;
    const CGFloat stripHeight = std::min(height, bounds.size.height);
    CGRect working =
        CGRectMake(bounds.origin.x + std::floor((bounds.size.width - width) / 2),
                   bounds.origin.y + std::floor((bounds.size.height - stripHeight) / 2) - 1, width, stripHeight);
    for (size_t i = 0; i < count; ++i) {
        CGRect cell, rest;
        CGRectDivide(working, &cell, &rest, std::min(widths[i] + room, working.size.width), CGRectMinXEdge);
        _values[i]->setFrame(CGRectIntegral(cell));
        working = rest;
    }

    _selected->setBackgroundColor(NSColor::clearColor()->cgColorValue());
    _selected->setBorderColor(QSDColorOfParameter(parameter())->colorWithAlphaComponent(0.8)->cgColorValue());
    _selected->setBorderWidth(1);
    highlight()->setLineWidth(2);
    // Bottom to top: the words (the last lowest), the focus outline, the selection box.
    colourWords();
    for (const Ref<CATextLayer>& value : _values) layer()->insertSublayerAtIndex(value.get(), 0);
    layer()->addSublayer(highlight());
    layer()->addSublayer(_selected.get());
    if (isSingleWord()) placeSelectionAround(_values[0]->frame());
}

void QSDToggleControl::colourWords() {
    QSDUITheme* theme = QSDUITheme::theme();
    if (theme == _wordsTheme || !parameter() || !parameter()->stringValues()) return;
    _wordsTheme = theme;
    const Ref<NSColor> own = QSDColorOfParameter(parameter())->colorWithAlphaComponent(1.0);
    const Ref<NSColor> colour = theme->foregroundGivenSpecified(own.get());
    const std::vector<std::string>& words = *parameter()->stringValues();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    for (size_t i = 0; i < _values.size() && i < words.size(); ++i)
        _values[i]->setString(wordText(words[i], colour.get()));
    CATransaction::commit();
}

void QSDToggleControl::placeSelectionAround(CGRect cell) {
    // The box reaches 4 points above the word's cell; box and focus outline are rounded by half
    // the box's height, from the first time they show.
    const CGRect box = CGRectMake(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height + 4);
    const CGFloat radius = box.size.height / 2;
    _selected->setFrame(box);
    _selected->setCornerRadius(radius);
    animateHighlightToFramePositionRoundingInset(CGRectInset(box, -2, -2), CGPointZero, radius, false);
}

void QSDToggleControl::setFloatValue(float value) {
    QSDFloatControl::setFloatValue(value);
    colourWords();  // the wrapper sets the value again after a theme change
    if (isSingleWord()) {
        const bool on = value >= 0.5f;  // NaN shows off
        _values[0]->setOpacity(on ? 1.0f : kUnselectedOpacity);
        _selected->setOpacity(on ? 1 : 0);
        return;
    }
    for (size_t i = 0; i < _values.size(); ++i) {
        if ((float)i != value) {
            _values[i]->setOpacity(kUnselectedOpacity);
            continue;
        }
        _values[i]->setOpacity(1.0f);
        placeSelectionAround(_values[i]->frame());
    }
}

void QSDToggleControl::setHighlit(bool highlit) {
    QSDFloatControl::setHighlit(highlit);
    highlight()->setOpacity(highlit ? 1 : 0);
}

void QSDToggleControl::handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities) {
    _didDrag = false;
    _caughtUp = false;
    if (isSingleWord()) return;  // the release flips it
    if (parameter() && parameter()->maxValue() > 1)
        toggleDraggedToPointFromEvent(event);
    else
        performSelectorWithObjectAfterDelay(QSD_SELECTOR(QSDToggleControl, toggleDraggedToPointFromEvent), event,
                                            kHoldDelay);
}

void QSDToggleControl::handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities) {
    if (!isSingleWord()) toggleDraggedToPointFromEvent(event);
}

void QSDToggleControl::toggleDraggedToPointFromEvent(NSEvent* event) {
    if (_caughtUp || !event || isDisabled()) return;
    _didDrag = true;
    const CGFloat x = convertPointFromView(event->locationInWindow(), nullptr).x;
    for (size_t i = 0; i < _values.size(); ++i) {
        const CGRect cell = _values[i]->frame();
        if (CGRectGetMinX(cell) <= x && x <= CGRectGetMaxX(cell)) {
            setFloatValue((float)i);
            break;
        }
    }
    reportInterfaceInitiatedValueChange();
}

void QSDToggleControl::handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities) {
    // The release ends its press: a hold that has not selected yet never will.
    _caughtUp = true;
    NSObject::cancelPreviousPerformRequestsWithTarget(this);
    const bool flips = !_didDrag && parameter() && parameter()->maxValue() == 1;
    _didDrag = false;
    if (!flips || isDisabled()) return;
    setFloatValue(floatValue() == 0 ? 1 : 0);
    reportInterfaceInitiatedValueChange();
}
