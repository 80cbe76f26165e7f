/*
 * Hosts one parameter: splits its bounds into a label area and a control area, makes the control
 * matching the parameter's control type in the control area, and draws the label image and
 * optional border itself. Values pass through setFloatValue, which normalizes them before the
 * control gets them; the control's own changes come back through sliderUpdated and go out as this
 * view's action. Keyboard entry is taken only while the control is enabled and the value is not
 * fixed, and typed text shows only while focused. Clicks outside the control area are forwarded to
 * the control, and its delegate callbacks go on to this view's delegate.
 */
#include "controls/QSDParameterControl.h"

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSNumberFormatter.h>

#include <cmath>

#include "controls/QSDBooleanControl.h"
#include "controls/QSDCycleControl.h"
#include "controls/QSDGlowingBooleanControl.h"
#include "controls/QSDNoteSlider.h"
#include "controls/QSDNumberControl.h"
#include "controls/QSDPresetControl.h"
#include "controls/QSDToggleControl.h"
#include "controls/QSDVerticalSlider.h"
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDUITheme.h"

namespace {

template <class Control>
QSDControlClass controlClass(const char* name) {
    // Pairs the name with a factory that makes the given control type for a frame and parameter.
    return {name, [](NSRect frame, QSDParameter* parameter) -> Ref<QSDFloatControl> {
                return make<Control>(frame, parameter);
            }};
}

constexpr float kDimmedAlpha = 0.4f;
constexpr double kLabelOpacity = 0.8;

}  // namespace

QSDParameterControl::QSDParameterControl(NSRect frame, NSRect labelFrame, QSDParameter* parameter)
    : NSControl(frame), _parameter(parameter) {
    (void)labelFrame;
    // Both rects are fixed here from the bounds at construction.
    interiorFramesForParameter(*_parameter, bounds(), &_rLabel, &_rSlider);
    if (_parameter->label()) _labelImage = QSDImageFromBase64String(*_parameter->label());
    // An unknown control type makes no control; the other methods check _primaryControl and then
    // mostly do nothing.
    if (QSDControlClass controlClass = classForControlType(_parameter->controlType())) {
        _primaryControl = controlClass.make(_rSlider, _parameter);
        _primaryControl->setTarget(this);
        // The control's value changes come back through sliderUpdated.
        _primaryControl->setAction(QSD_SELECTOR(QSDParameterControl, sliderUpdated));
        _primaryControl->setDelegate(this);
        addSubview(_primaryControl);
    }
    // Without a control this does nothing, and floatValue falls back to the parameter's initial
    // value.
    setFloatValue(_parameter->initialValue());
    // Sublayers are not clipped to the view's bounds.
    layer()->setMasksToBounds(false);
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, QSD_SELECTOR(QSDParameterControl, themeUpdated), QSDUIThemeUpdatedNotification, nullptr);
}

QSDParameterControl::~QSDParameterControl() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

QSDControlClass QSDParameterControl::classForControlType(int controlType) const {
    // A parameter with this code-safe name gets the glowing switch whatever its control type.
    if (_parameter->codesafeName() == "MasterOnOff")
        return controlClass<QSDGlowingBooleanControl>("QSDGlowingBooleanControl");
    switch (controlType) {
        case QSDControlTypeSlider:
            return controlClass<QSDVerticalSlider>("QSDVerticalSlider");
        case QSDControlTypeBoolean:
            return controlClass<QSDBooleanControl>("QSDBooleanControl");
        case QSDControlTypeCycle:
            return controlClass<QSDCycleControl>("QSDCycleControl");
        case QSDControlTypeNumber:
            return controlClass<QSDNumberControl>("QSDNumberControl");
        case QSDControlTypeToggle:
            return controlClass<QSDToggleControl>("QSDToggleControl");
        case QSDControlTypeNoteSlider:
            return controlClass<QSDNoteSlider>("QSDNoteSlider");
        case QSDControlTypePreset:
            return controlClass<QSDPresetControl>("QSDPresetControl");
        default:
            // An empty class tests false in the constructor, so no control is made.
            return {};
    }
}

void QSDParameterControl::divideInteriorForParameter(const QSDParameter& parameter, NSRect bounds, NSRect* label,
                                                     NSRect* control) {
    // Two points come off each side; top and bottom lose 2 only when taller than 26. Example:
    // 60×40 gives 56×36, 60×20 gives 56×20.
    const NSRect inner = NSInsetRect(bounds, 2, NSHeight(bounds) > 26 ? 2 : 0);
    if (parameter.labelDisplay() == QSDLabelDisplayHidden) {
        *label = NSZeroRect;
        *control = inner;
        return;
    }
    const NSRectEdge edge = parameter.labelEdge();
    const bool acrossTheTop = edge == NSMinYEdge || edge == NSMaxYEdge;
    // A label at the top or bottom is 18 high, or less in a shorter interior; at the left or right
    // it takes 60% of the width rounded down, so 33 of 56.
    const CGFloat thickness = acrossTheTop ? std::min<CGFloat>(18, NSHeight(inner))
                                           : std::min<CGFloat>(std::floor(0.6 * NSWidth(inner)), NSWidth(inner));
    // The label slice is cut from the chosen edge and the rest becomes the control.
    NSDivideRect(inner, label, control, thickness, edge);
}

void QSDParameterControl::interiorFramesForParameter(const QSDParameter& parameter, NSRect bounds, NSRect* label,
                                                     NSRect* control) {
    // A computed layout takes the label from the frame labeled "x" and the control from index 0;
    // without a layout both stay empty.
    if (parameter.computedLayout()) {
        *label = *control = NSZeroRect;
        if (Ref<QSDPluginLayout> layout = parameter.layoutForFrame(bounds)) {
            *label = layout->frameLabeled("x");
            *control = layout->frameForIndex(0);
        }
        return;
    }
    divideInteriorForParameter(parameter, bounds, label, control);
    const bool hidden = parameter.labelDisplay() == QSDLabelDisplayHidden;
    switch (parameter.controlType()) {
        case QSDControlTypeSlider:
            if (parameter.horizontal()) {
                // Horizontal sliders lose 18 on the left and 16 on the right; with a label the
                // control grows 4 and moves down 6 while the label moves up 6.
                control->size.width -= 34;
                control->origin.x += 18;
                if (!hidden) {
                    control->size.height += 4;
                    control->origin.y -= 6;
                    label->origin.y += 6;
                }
            } else {
                *control = NSInsetRect(*control, 0, 6);
                label->origin.y += 6;
            }
            break;
        default: {
            // The label sits centred under the control.
            const bool verticalNumber = parameter.controlType() == QSDControlTypeNumber && !parameter.horizontal();
            *label = *control;
            // The divided label rect is replaced: the label takes the control's rect moved down
            // 28, or 36 under a vertical number control.
            label->origin.y -= verticalNumber ? 36 : 28;
            break;
        }
    }
}

float QSDParameterControl::floatValue() const {
    return _primaryControl ? _primaryControl->floatValue() : _parameter->initialValue();
}

void QSDParameterControl::setFloatValue(float value) {
    if (!_primaryControl) return;
    // Normalized at fine granularity first; a fixed value then overrides whatever came in.
    value = _parameter->normalizeFloatValue(value, QSDGranularityFine);
    if (_immutableFloatValue) value = *_immutableFloatValue;
    // An unchanged value is not re-applied while the user is working the control; any other value
    // is applied even then.
    if (value == _primaryControl->floatValue() && _primaryControl->userControlling()) return;
    _primaryControl->setFloatValue(value);
}

void QSDParameterControl::reportValueChange() { sendActionTo(action(), target()); }

void QSDParameterControl::sliderUpdated(NSObject*) { reportValueChange(); }

// Each priority is a hold: dimming adds one, undimming removes that one, and full alpha returns
// only when none remain. Example: dim with 1 and 2, undim 1 and it stays dimmed; undim 2 and it
// brightens.
void QSDParameterControl::setDimmedDelayPriority(bool dimmed, double delay, uint32_t priority) {
    (void)delay;
    if (dimmed) {
        if (_primaryControl) _primaryControl->setDimmed(true);
        animator()->setAlphaValue(kDimmedAlpha);
        _dimHolds.insert(priority);
        return;
    }
    _dimHolds.erase(priority);
    if (!_dimHolds.empty()) return;
    if (_primaryControl) _primaryControl->setDimmed(false);
    animator()->setAlphaValue(1);
}

void QSDParameterControl::setFocused(bool focused) {
    // Setting the same state again does nothing.
    if (focused == _focused) return;
    _focused = focused;
    if (!_primaryControl) return;
    _primaryControl->setHighlit(focused);
    // Losing focus takes typed text off display.
    if (!focused) clearTransientText();
}

void QSDParameterControl::clearTransientText() {
    QSDTransientBufferDisplayClear(_primaryControl);
    // The control shows its value again: typed text is no longer on display.
    if (auto* display = dynamic_cast<QSDTransientBufferDisplay*>(_primaryControl.get()))
        display->setDisplayingTransientBufferValue(false);
}

bool QSDParameterControl::acceptsTransientStringBuffers() const {
    // Only controls that can display typed text accept it.
    return dynamic_cast<QSDTransientBufferDisplay*>(_primaryControl.get()) != nullptr;
}

void QSDParameterControl::setTransientStringValue(const std::string& text) {
    auto* display = dynamic_cast<QSDTransientBufferDisplay*>(_primaryControl.get());
    // Typed text is shown only while focused.
    if (!display || !_focused) return;
    display->setDisplayingTransientBufferValue(true);
    // Typeset in the readout format with no suffix, at the control's preferred size.
    display->displayTransientBufferValue(QSDVerticalSlider::formattedReadoutStringForValueSuffixFontSize(
                                             text, "", display->transientStringPreferredFontSize())
                                             .get());
}

bool QSDParameterControl::takesKeyboardInput() const {
    // Keyboard input needs an enabled control and no fixed value.
    return _primaryControl && !_primaryControl->isDisabled() && !_immutableFloatValue;
}

void QSDParameterControl::setStringValue(const std::string& text) {
    if (takesKeyboardInput()) {
        std::string digits = text;
        double multiplier = 1;
        // A trailing k means thousands: "2.5k" gives 2500. Every k in the text is removed, not
        // only the last.
        if (!digits.empty() && digits.back() == 'k') {
            std::erase(digits, 'k');
            multiplier = 1000;
        }
        // The platform's formatter reads "." as the decimal point in every locale.
        Ref<NSNumberFormatter> formatter = make<NSNumberFormatter>();
        formatter->setNumberStyle(NSNumberFormatterDecimalStyle);
        Ref<NSNumber> number = formatter->numberFromString(digits);
        // Text the formatter cannot read gives 0.
        setFloatValue((float)((number ? number->doubleValue() : 0) * multiplier));
        // The change is reported even when the value stays the same.
        reportValueChange();
    }
    // Typed text is cleared even when the input was refused.
    if (_primaryControl) clearTransientText();
}

bool QSDParameterControl::toggleBooleanControl() {
    // Only two-state parameters toggle: a boolean unit, or an indexed unit whose value range is 1.
    const bool twoStates = _parameter->unit() == QSDParameterUnitBoolean ||
                           (_parameter->unit() == QSDParameterUnitIndexed && _parameter->valueRange() == 1);
    if (!twoStates || !takesKeyboardInput()) return false;
    // 0 becomes 1, and any other value becomes 0.
    _primaryControl->setFloatValue(_primaryControl->floatValue() == 0 ? 1 : 0);
    reportValueChange();
    return true;
}

bool QSDParameterControl::incrementWithArrowGranularity(uint16_t arrow, QSDGranularity granularity) {
    if (!takesKeyboardInput()) return false;
    // Controls other than presets handle arrows themselves.
    if (_parameter->controlType() != QSDControlTypePreset)
        return _primaryControl->incrementWithArrowGranularity(arrow, granularity);
    // For presets, right and up go to the next value, every other arrow to the previous.
    const bool forward = arrow == QSDRightArrowKey || arrow == QSDUpArrowKey;
    _primaryControl->setFloatValue(_parameter->floatValueAfter(_primaryControl->floatValue(), forward));
    reportValueChange();
    return true;
}

void QSDParameterControl::themeUpdated(NSNotification*) {
    setNeedsDisplay(true);
    // The control redraws its colours for the new theme.
    if (_primaryControl) _primaryControl->setFloatValue(_primaryControl->floatValue());
}

void QSDParameterControl::mouseDown(NSEvent* event) {
    const NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
    // Only presses outside the control area are forwarded; the flag routes the drag and release
    // that follow to the control too.
    _handlingOutsideClick = _primaryControl && !NSPointInRect(point, _rSlider);
    if (_handlingOutsideClick) _primaryControl->handleMouseDownEvent(event);
}

void QSDParameterControl::mouseDragged(NSEvent* event) {
    if (_handlingOutsideClick) _primaryControl->handleMouseDraggedEvent(event);
}

void QSDParameterControl::mouseUp(NSEvent* event) {
    if (!_handlingOutsideClick) return;
    // Cleared before forwarding so the next press starts fresh.
    _handlingOutsideClick = false;
    _primaryControl->handleMouseUpEvent(event);
}

NSMenu* QSDParameterControl::menuForEvent(NSEvent* event) {
    return _primaryControl ? _primaryControl->menuForEvent(event) : NSControl::menuForEvent(event);
}

void QSDParameterControl::drawRect(NSRect) {
    // Labels are dark artwork: the dark theme inverts them, as it does the clump labels.
    DrawLabelImage(_labelImage.get(), NSIntegralRect(_rLabel), QSDUITheme::theme()->invertLabels(), kLabelOpacity);
    // The border spec is copied into a list of longs and drawn inside a 1-point inset in the
    // theme's interior border colour.
    if (const auto& border = _parameter->border()) {
        CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
        const std::vector<long> edges(border->begin(), border->end());
        CGContextSetFillColorWithColor(context, QSDCGColor(QSDUITheme::theme()->interiorBorderColor()));
        QSDBorderRectWithBorderSpec(context, &edges, NSInsetRect(bounds(), 1, 1));
    }
}

QSDParameterControlDelegate* QSDParameterControl::parameterControlDelegate() const {
    // A delegate of any other kind gets no callbacks.
    return dynamic_cast<QSDParameterControlDelegate*>(_delegate.get());
}

void QSDParameterControl::floatControlInteractionDidChangeTo(QSDFloatControl*, QSDInteractionState state) {
    // The locked reference keeps the delegate alive for the whole call.
    Ref<NSObject> keep = _delegate.lock();
    if (auto* delegate = parameterControlDelegate()) delegate->parameterControlDidChangeInteractionState(this, state);
}

void QSDParameterControl::floatControlHasRequestedDocumentation(QSDFloatControl*) {
    Ref<NSObject> keep = _delegate.lock();
    if (auto* delegate = parameterControlDelegate()) delegate->parameterControlHasRequestedDocumentation(this);
}

void QSDParameterControl::floatControlDidTapMeaninglessly(QSDFloatControl*) {
    Ref<NSObject> keep = _delegate.lock();
    if (auto* delegate = parameterControlDelegate()) delegate->parameterControlDidTapMeaninglessly(this);
}
