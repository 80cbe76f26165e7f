// QSDParameterControl: the view that stands for one parameter. It draws the parameter's label image
// and border lines, makes the value control that fits the parameter's control type (the primary
// control) and stands between that control and the controller: it normalises values that come from
// outside, applies an immutable value, keeps the dimming holds, shows the focus outline and typed
// numbers for the keyboard, commits typed numbers, and lets clicks on its label act on the control.
//
// Ownership: the wrapper keeps its parameter and its primary control; its clump view (the view
// that holds it) and its delegate are weak, so closing an editor frees the whole tree.
//
// Threads: main thread only.
#pragma once
#include <Foundation/NSNotificationCenter.h>

#include <optional>
#include <set>
#include <string>

#include "controls/QSDFloatControl.h"

class QSDParameterControl;

// The controller's side of a wrapper, held weakly. Adopt it on an NSObject.
class QSDParameterControlDelegate {
public:
    virtual ~QSDParameterControlDelegate() = default;
    virtual void parameterControlDidChangeInteractionState(QSDParameterControl* control, QSDInteractionState state) = 0;
    virtual void parameterControlHasRequestedDocumentation(QSDParameterControl* control) = 0;
    virtual void parameterControlDidTapMeaninglessly(QSDParameterControl* control) = 0;
};

// A value-control class: its name and how to make one. Empty for a control type no class shows.
struct QSDControlClass {
    const char* name = nullptr;
    Ref<QSDFloatControl> (*make)(NSRect frame, QSDParameter* parameter) = nullptr;
    explicit operator bool() const { return make != nullptr; }
};

class QSDParameterControl : public NSControl, public QSDFloatControlDelegate {
public:
    // The label frame is not used (callers pass an empty one): the wrapper places its label and
    // control itself, from the parameter's computed layout or its label edge.
    QSDParameterControl(NSRect frame, NSRect labelFrame, QSDParameter* parameter);
    ~QSDParameterControl() override;

    // The class for `controlType`; the master on/off parameter is always the glowing switch.
    QSDControlClass classForControlType(int controlType) const;

    // The primary control's value (the parameter's initial value without one).
    float floatValue() const;
    // A value from outside (the effect's echo, presets, undo, pasted settings): snapped to the fine
    // grid and clamped, replaced by the immutable value when one is set, and not applied again when
    // the user has taken the control over and it already shows that value.
    void setFloatValue(float value);
    const std::optional<float>& immutableFloatValue() const { return _immutableFloatValue; }
    // Takes effect at the next setFloatValue.
    void setImmutableFloatValue(std::optional<float> value) { _immutableFloatValue = value; }

    // Sends the wrapper's action to its target (the controller reads floatValue).
    void reportValueChange();
    // The primary control's action.
    void sliderUpdated(NSObject* sender);

    // Dimming holds by priority: the control stays dimmed (alpha 0.4) while any hold remains. The
    // delay is not applied.
    void setDimmedDelayPriority(bool dimmed, double delay, uint32_t priority);
    bool isDimmed() const { return !_dimHolds.empty(); }

    bool focused() const { return _focused; }
    void setFocused(bool focused);

    // Typed numbers: whether the control can show them, showing the buffer while the user types,
    // and committing it ("2.5k" is 2500; "." is the decimal point whatever the locale; text that
    // is no number commits 0).
    bool acceptsTransientStringBuffers() const;
    void setTransientStringValue(const std::string& text);
    void setStringValue(const std::string& text);
    // Flips a two-state parameter (Boolean, or Indexed over a range of 1); answers whether it did.
    bool toggleBooleanControl();
    // Arrow keys: a preset control cycles through the presets; other controls step their value.
    bool incrementWithArrowGranularity(uint16_t arrow, QSDGranularity granularity);

    void themeUpdated(NSNotification* notification);

    QSDParameter* parameter() const { return _parameter.get(); }
    QSDFloatControl* primaryControl() const { return _primaryControl.get(); }
    NSView* clumpView() const { return _clumpView.get(); }
    void setClumpView(NSView* view) { _clumpView = view; }
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    NSRect sliderFrame() const { return _rSlider; }
    NSRect labelFrame() const { return _rLabel; }
    // How a control of these bounds without a computed layout divides its inside (the bounds less
    // 2 points a side, and top and bottom when taller than 26) before its control type adjusts
    // them: a label strip at the parameter's label edge, 18 points across the top or bottom or six
    // tenths of the width at a side, and the value control beside it; no label when hidden. The
    // label images are fitted to this at build time.
    static void divideInteriorForParameter(const QSDParameter& parameter, NSRect bounds, NSRect* label,
                                           NSRect* control);
    // Where a control of these bounds draws its label and puts its value control (labelFrame() and
    // sliderFrame()): a computed layout's "x" and first cell (zero without them), else the division
    // above adjusted for the control type. A slider keeps its label in the strip, 6 points up; any
    // other control draws it in its own frame moved 28 points (a vertical number 36) down.
    static void interiorFramesForParameter(const QSDParameter& parameter, NSRect bounds, NSRect* label,
                                           NSRect* control);

    // Clicks on the label area act on the primary control.
    void mouseDown(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    // The label area offers the primary control's menu.
    NSMenu* menuForEvent(NSEvent* event) override;
    void drawRect(NSRect dirtyRect) override;

    // QSDFloatControlDelegate: forwarded to the delegate with the wrapper as argument.
    void floatControlInteractionDidChangeTo(QSDFloatControl* control, QSDInteractionState state) override;
    void floatControlHasRequestedDocumentation(QSDFloatControl* control) override;
    void floatControlDidTapMeaninglessly(QSDFloatControl* control) override;

private:
    void clearTransientText();
    QSDParameterControlDelegate* parameterControlDelegate() const;
    // Typed text is refused while the control takes no input or shows a fixed value.
    bool takesKeyboardInput() const;

    NSRect _rSlider{}, _rLabel{};
    std::set<uint32_t> _dimHolds;
    bool _handlingOutsideClick = false;
    bool _focused = false;
    Ref<QSDParameter> _parameter;
    std::optional<float> _immutableFloatValue;
    Ref<QSDFloatControl> _primaryControl;
    Weak<NSView> _clumpView;
    Weak<NSObject> _delegate;
    Ref<NSImage> _labelImage;  // decoded once from the parameter's label
};
