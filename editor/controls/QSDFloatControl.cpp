/*
 * Turns raw mouse, wheel, arrow-key and menu events into the subclass hooks and value changes the
 * header promises. A press sets _interacting and _pressWentToHook, and the drag and release
 * handlers read both flags, so drags and a release count only after an accepted press. The release
 * clears both flags and reports "ended". Wheel gestures gather into _scrollStartValue and
 * _scrollDelta. Every event path updates _granIs and _granWas before it calls a hook, and every
 * change the user makes ends in reportInterfaceInitiatedValueChange.
 */
#include "controls/QSDFloatControl.h"

#include <AppKit/NSWindow.h>

#include <cmath>

Ref<NSColor> QSDColorOfParameter(const QSDParameter* parameter) {
    // A null parameter gives a default-constructed colour, which is converted as it is.
    const QSDConfigColour c = parameter ? parameter->color() : QSDConfigColour{};
    return NSColor::colorWithCalibratedRedGreenBlueAlpha(c.red, c.green, c.blue, c.alpha);
}

void QSDTransientBufferDisplayClear(QSDFloatControl* control) {
    // A null control, or one that does not adopt the interface, casts to null and nothing happens.
    auto* display = dynamic_cast<QSDTransientBufferDisplay*>(control);
    if (display && display->displayingTransientBufferValue()) display->discardTransientBufferValue();
}

QSDFloatControl::QSDFloatControl(NSRect frame, QSDParameter* parameter)
    : NSControl(frame), _parameter(parameter), _highlight(QSDFocusBorder::layer()) {
    // Bounds are left unmasked, so the focus outline can draw outside the control when the inset
    // grows it past the frame.
    layer()->setMasksToBounds(false);
    _highlight->setStrokeNSColor(QSDColorOfParameter(parameter).get());
}

QSDFloatControl::~QSDFloatControl() = default;

QSDFloatControlDelegate* QSDFloatControl::floatControlDelegate() const {
    return dynamic_cast<QSDFloatControlDelegate*>(_delegate.get());
}

void QSDFloatControl::reportInteraction(QSDInteractionState state) {
    Ref<NSObject> keep = _delegate.lock();  // the delegate may let go of the control meanwhile
    if (auto* delegate = floatControlDelegate()) delegate->floatControlInteractionDidChangeTo(this, state);
}

QSDGranularity QSDFloatControl::granularityFromEvent(const NSEvent* event) {
    // A null event counts as no modifiers and gives the normal step.
    const NSEventModifierFlags flags = event ? event->modifierFlags() : 0;
    if (flags & NSEventModifierFlagCommand) return QSDGranularityFine;
    if (flags & NSEventModifierFlagShift) return QSDGranularityCoarse;
    return QSDGranularityNormal;
}

void QSDFloatControl::handleMouseDownEvent(NSEvent* event) {
    // Both step sizes start at normal on each press, so the first drag reports a change only if a
    // modifier is already held.
    _granIs = _granWas = QSDGranularityNormal;
    if (_interacting) handleMouseUpEvent(event);  // a press whose release never came ends first
    if (isDisabled()) return;
    // The strong reference keeps the control alive until this method returns, whatever the hook or
    // the delegate does meanwhile.
    Ref<QSDFloatControl> keep(this);
    _interacting = true;
    // The choice is fixed at the press, so the drags and the release follow the Option state of
    // the press, not their own.
    _pressWentToHook = !(event->modifierFlags() & NSEventModifierFlagOption);
    if (_pressWentToHook)
        handleMouseDownWithEventGranularities(event, {});
    else
        resetToInitialValue();
    reportInteraction(QSDInteractionStateBegan);
}

void QSDFloatControl::handleMouseDraggedEvent(NSEvent* event) {
    // A reset press does not drag; neither does a disabled control.
    if (!_interacting || !_pressWentToHook || isDisabled()) return;
    // An event with Option held mid-drag is skipped, and the step sizes are left untouched.
    if (event->modifierFlags() & NSEventModifierFlagOption) return;
    _granWas = _granIs;
    _granIs = granularityFromEvent(event);
    handleMouseDraggedWithEventGranularities(event, {_granIs, _granWas, _granIs != _granWas});
}

void QSDFloatControl::handleMouseUpEvent(NSEvent* event) {
    // Whatever the modifiers and the enabled state now, an accepted press ends here, and only once.
    if (!_interacting) return;
    Ref<QSDFloatControl> keep(this);
    _interacting = false;
    if (_pressWentToHook) handleMouseUpWithEventGranularities(event, {});
    _pressWentToHook = false;
    reportInteraction(QSDInteractionStateEnded);
}

void QSDFloatControl::viewWillMoveToWindow(NSWindow* newWindow) {
    NSControl::viewWillMoveToWindow(newWindow);
    // A release is made up only when the control moves to a different window during a press. It is
    // placed at the mouse location in the old window, or at the origin when there is no window.
    if (_interacting && newWindow != window()) {
        const NSPoint where = window() ? window()->mouseLocationOutsideOfEventStream() : NSZeroPoint;
        handleMouseUpEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, where, 0, 1, window()));
    }
}

void QSDFloatControl::scrollWheel(NSEvent* event) {
    if (isDisabled() || !_parameter) return;
    double delta;
    if (event->hasPreciseScrollingDeltas()) {
        delta = _parameter->horizontal() ? event->scrollingDeltaX() : -event->scrollingDeltaY();
        if (!event->isDirectionInvertedFromDevice()) delta = -delta;
        const bool starts = event->phase() & (NSEventPhaseMayBegin | NSEventPhaseBegan);
        // Non-finite deltas, and events with no movement that do not start a gesture, are dropped
        // before any hook runs.
        if (!std::isfinite(delta) || (delta == 0 && !starts)) return;
        if (starts) {
            // A gesture starts from the value shown now, so nothing jumps.
            _scrollStartValue = floatValue();
            _scrollDelta = delta;
            // A starting event with no movement only records the start value.
            if (delta == 0) return;
        } else {
            _scrollDelta += delta;
        }
    } else {
        // A wheel that steps by lines: each event is a gesture of ten points, up or down. A
        // sideways wheel moves only a horizontal control.
        double lines = -event->scrollingDeltaY();
        if (lines == 0 && _parameter->horizontal()) lines = event->scrollingDeltaX();
        if (lines == 0 || !std::isfinite(lines)) return;
        // A fractional line count is rounded away from zero to one line: 0.4 lines gives a delta
        // of 10, and 3 lines give 30.
        if (std::fabs(lines) < 1) lines = lines < 0 ? -1 : 1;
        _scrollStartValue = floatValue();
        _scrollDelta = lines * 10;
    }
    _granWas = _granIs;
    _granIs = granularityFromEvent(event);
    handleScrollWithEventStartDeltaGranularities(event, _scrollStartValue, _scrollDelta,
                                                 {_granIs, _granWas, _granIs != _granWas});
}

float QSDFloatControl::incrementedValueForArrowGranularity(uint16_t arrow, QSDGranularity granularity) const {
    const float v = floatValue();
    float step = _parameter->granularityValueForType(granularity, v);
    // Hertz values get a floor on the step. At 1500 Hz the step is at least 10, and at 12000 Hz at
    // least 100. Below 1000 Hz the parameter's own step stands.
    if (_parameter->unit() == QSDParameterUnitHertz) {
        if (v >= 10000)
            step = std::max(step, 100.0f);
        else if (v >= 1000)
            step = std::max(step, 10.0f);
    }
    return (arrow == QSDUpArrowKey || arrow == QSDRightArrowKey) ? step : -step;
}

bool QSDFloatControl::incrementWithArrowGranularity(uint16_t arrow, QSDGranularity granularity) {
    if (isDisabled() || !_parameter) return false;
    // Only the four arrow codes, which run consecutively from up to right, are accepted.
    if (arrow < QSDUpArrowKey || arrow > QSDRightArrowKey) return false;
    const float v = floatValue();
    const float r = _parameter->roundFloatValue(v, granularity);
    // Example with a step of 0.1: from 0.4, up gives 0.5. From 0.35, which rounds to 0.4, up gives
    // 0.4 and down gives 0.3.
    const float d = incrementedValueForArrowGranularity(arrow, granularity);
    // On the grid: one step; between grid points: to the neighbour in the key's direction.
    float x = (v == r || (v > r && d > 0) || (v < r && d < 0)) ? r + d : r;
    const auto& options = _parameter->coarseGranularityOptions();
    if (granularity == QSDGranularityCoarse && options && !options->empty()) {
        size_t i = 0;
        // With coarse options the list sets the target instead: the neighbour of the option
        // closest to v, up or down. At either end of the list, x keeps the grid result.
        _parameter->closestCoarseGranularityOptionToValue(v, &i);
        if (d > 0 && i + 1 < options->size()) x = (*options)[i + 1];
        if (d <= 0 && i > 0) x = (*options)[i - 1];
    }
    const float value = _parameter->normalizeFloatValue(x, granularity);
    // A non-finite normalized value leaves the control unchanged and answers false.
    if (!std::isfinite(value)) return false;
    setFloatValue(value);
    reportInterfaceInitiatedValueChange();
    return true;
}

NSMenu* QSDFloatControl::menuForEvent(NSEvent*) {
    const std::string name = _parameter ? _parameter->name().value_or("") : "";
    // A new menu is built for each request and kept in _menu, replacing the previous one.
    _menu = make<NSMenu>(name);
    _menu->setAutoenablesItems(false);  // the reset item is enabled only away from the initial value
    _menu->setAutoenablesItems(false);  // the reset item is enabled only off the default value
    NSMenuItem* reset = _menu->addItemWithTitleActionKeyEquivalent(
        "Reset Default Value", QSD_SELECTOR(QSDFloatControl, contextMenuResetInitialValue), "");
    reset->setTarget(this);
    reset->setEnabled(_parameter && floatValue() != _parameter->initialValue());
    NSMenuItem* about = _menu->addItemWithTitleActionKeyEquivalent(
        "Read about " + name, QSD_SELECTOR(QSDFloatControl, contextMenuRequestedDocumentation), "");
    about->setTarget(this);
    about->setEnabled(true);
    return _menu.get();
}

void QSDFloatControl::contextMenuRequestedDocumentation() {
    Ref<NSObject> keep = _delegate.lock();
    if (auto* delegate = floatControlDelegate()) delegate->floatControlHasRequestedDocumentation(this);
}

void QSDFloatControl::resetToInitialValue() {
    if (!_parameter) return;
    setFloatValue(_parameter->initialValue());
    reportInterfaceInitiatedValueChange();
    QSDTransientBufferDisplayClear(this);
}

void QSDFloatControl::reportInterfaceInitiatedValueChange() {
    // Nothing clears this flag, so userControlling stays true after the first change.
    _userControlling = true;
    sendActionTo(action(), target());
}

void QSDFloatControl::animateHighlightToFramePositionRoundingInset(CGRect frame, CGPoint, double rounding, bool inset) {
    if (inset) frame = NSIntegralRect(NSInsetRect(frame, -4, -3));
    // A rounding of 0.3 on a 26-point-high frame is raised to 0.5 and gives 13-point corners,
    // while a rounding of 4 stays 4 points. With inset, a 100 x 20 frame becomes 108 x 26 before
    // the corners are worked out.
    if (rounding < 1) rounding = std::max(rounding, 0.5) * frame.size.height;
    _highlight->updateWithFrameRounding(frame, rounding);
}
