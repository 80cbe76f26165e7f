// QSDFloatControl: the base of every value control. One control shows and edits the value of one
// parameter (QSDParameter) as a float in the parameter's own domain.
//
// What the base does for its subclasses:
//   - holds the value (setFloatValue stores it unchanged; subclasses override it to redraw, calling
//     the base first);
//   - turns presses, drags, releases and wheel events into calls of four hooks, with the step size
//     (QSDGranularity) the modifier keys choose: Command (Control on Linux) fine, Shift coarse,
//     Command wins over Shift;
//   - reports each interaction's start and end to its delegate (the parameter control wrapper);
//   - steps the value for the arrow keys, offers the context menu (reset, read about), sends the
//     action to its target on every change the user makes (reportInterfaceInitiatedValueChange);
//   - owns the focus outline (`highlight`), which each subclass adds to its layers and places with
//     animateHighlightToFramePositionRoundingInset, and shows through its setHighlit override.
//
// A subclass implements:
//   - setFloatValue (call the base first, then redraw);
//   - the hooks handleMouseDownWithEventGranularities, handleMouseDraggedWithEventGranularities,
//     handleMouseUpWithEventGranularities and, for a control that scrolls,
//     handleScrollWithEventStartDeltaGranularities; after each value change the user makes it calls
//     reportInterfaceInitiatedValueChange;
//   - setHighlit (call the base, then set highlight()'s opacity to 1 or 0), and setDimmed and
//     setPreventInteraction where it redraws for them.
//
// Gesture guarantees (subclasses may rely on them):
//   - a press the control accepts reports "began" once, and its release reports "ended" once,
//     whatever modifier is held at the release and even if the control was disabled in between
//     (a control taken out of its window during a press gets a release made up for it);
//     when the press went to handleMouseDownWithEventGranularities, the release goes to
//     handleMouseUpWithEventGranularities, so whatever the press started can end there;
//   - a press with Option (Alt on Linux) resets the value instead; its drags are ignored and its
//     release reports only "ended";
//   - a disabled control (preventInteraction) ignores presses, drags and the wheel, and reports
//     nothing for them; arrow keys leave it alone too;
//   - a wheel event that scrolls by nothing does nothing.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSControl.h>
#include <AppKit/NSMenu.h>
#include <Foundation/NSAttributedString.h>

#include <cstdint>

#include "controls/QSDFocusBorder.h"
#include "model/QSDParameter.h"

// The step sizes in force for one event of a gesture: now, at the previous event, and whether they
// differ (the fine key was pressed or let go).
struct QSDGranularities {
    int granIs = QSDGranularityNormal;
    int granWas = QSDGranularityNormal;
    bool changed = false;
};

enum QSDInteractionState : int { QSDInteractionStateBegan = 0, QSDInteractionStateEnded = 1 };

class QSDFloatControl;

// The control's delegate (the parameter control wrapper), held weakly. Adopt it on an NSObject.
class QSDFloatControlDelegate {
public:
    virtual ~QSDFloatControlDelegate() = default;
    virtual void floatControlInteractionDidChangeTo(QSDFloatControl* control, QSDInteractionState state) = 0;
    virtual void floatControlHasRequestedDocumentation(QSDFloatControl* control) = 0;
    // A click that did nothing.
    virtual void floatControlDidTapMeaninglessly(QSDFloatControl* control) = 0;
};

// Controls that can show the number being typed in place of their value.
class QSDTransientBufferDisplay {
public:
    virtual ~QSDTransientBufferDisplay() = default;
    virtual void displayTransientBufferValue(const NSAttributedString* text) = 0;
    virtual void discardTransientBufferValue() = 0;
    virtual double transientStringPreferredFontSize() = 0;
    virtual bool displayingTransientBufferValue() const = 0;
    virtual void setDisplayingTransientBufferValue(bool displaying) = 0;
};

// Shows the control's value again if it shows typed text; otherwise does nothing.
void QSDTransientBufferDisplayClear(QSDFloatControl* control);

// The arrow keys' characters (the platform's function-key code points).
enum : uint16_t {
    QSDUpArrowKey = 0xF700,
    QSDDownArrowKey = 0xF701,
    QSDLeftArrowKey = 0xF702,
    QSDRightArrowKey = 0xF703,
};

class QSDFloatControl : public NSControl {
public:
    // Keeps the parameter; makes the focus outline in the parameter's colour (not yet in a layer).
    QSDFloatControl(NSRect frame, QSDParameter* parameter);
    ~QSDFloatControl() override;

    float floatValue() const { return _floatValue; }
    virtual void setFloatValue(float value) { _floatValue = value; }

    QSDParameter* parameter() const { return _parameter.get(); }
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    QSDFocusBorder* highlight() const { return _highlight.get(); }
    bool highlit() const { return _highlit; }
    virtual void setHighlit(bool highlit) { _highlit = highlit; }
    bool dimmed() const { return _dimmed; }
    virtual void setDimmed(bool dimmed) { _dimmed = dimmed; }
    bool preventInteraction() const { return _preventInteraction; }
    virtual void setPreventInteraction(bool prevent) { _preventInteraction = prevent; }
    bool isDisabled() const { return _preventInteraction; }
    // True from the first change the user makes through this control on.
    bool userControlling() const { return _userControlling; }
    // A press is running (between an accepted press and its release).
    bool interacting() const { return _interacting; }

    bool acceptsFirstMouse(NSEvent*) override { return true; }
    bool mouseDownCanMoveWindow() const { return false; }
    void mouseDown(NSEvent* event) override { handleMouseDownEvent(event); }
    void mouseDragged(NSEvent* event) override { handleMouseDraggedEvent(event); }
    void mouseUp(NSEvent* event) override { handleMouseUpEvent(event); }
    void scrollWheel(NSEvent* event) override;
    // Leaving the window in the middle of a press ends it there (its release will not come here).
    void viewWillMoveToWindow(NSWindow* window) override;

    // The entry points for mouse events (the wrapper also sends clicks on its label here). A
    // control whose clicks are no gesture on a parameter (the preset control) replaces the press
    // and the release.
    virtual void handleMouseDownEvent(NSEvent* event);
    void handleMouseDraggedEvent(NSEvent* event);
    virtual void handleMouseUpEvent(NSEvent* event);

    // Hooks, empty here.
    virtual void handleMouseDownWithEventGranularities(NSEvent*, QSDGranularities) {}
    virtual void handleMouseDraggedWithEventGranularities(NSEvent*, QSDGranularities) {}
    virtual void handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities) {}
    // `start` is the value when the scroll gesture began, `delta` the distance scrolled since, in
    // points (positive raises the value).
    virtual void handleScrollWithEventStartDeltaGranularities(NSEvent*, float start, double delta, QSDGranularities) {
        (void)start, (void)delta;
    }

    static QSDGranularity granularityFromEvent(const NSEvent* event);

    // Steps the value to the grid in the arrow's direction; answers whether it changed anything
    // (a disabled control is left alone).
    bool incrementWithArrowGranularity(uint16_t arrow, QSDGranularity granularity);
    float incrementedValueForArrowGranularity(uint16_t arrow, QSDGranularity granularity) const;

    // "Reset Default Value" and "Read about <name>".
    NSMenu* menuForEvent(NSEvent* event) override;
    void contextMenuResetInitialValue() { resetToInitialValue(); }
    void contextMenuRequestedDocumentation();

    // Sets the parameter's initial value as a change by the user, and drops typed text.
    virtual void resetToInitialValue();
    // Marks the control as the user's and sends its action to its target.
    void reportInterfaceInitiatedValueChange();

    // Places the focus outline around `frame` (grown by 4 x 3 points and made integral with
    // `inset`). A rounding below 1 is a fraction of the height (at least a half), else points.
    // `position` is not used.
    void animateHighlightToFramePositionRoundingInset(CGRect frame, CGPoint position, double rounding, bool inset);

protected:
    // The delegate as its protocol, or null.
    QSDFloatControlDelegate* floatControlDelegate() const;
    void reportInteraction(QSDInteractionState state);

    int _granIs = QSDGranularityNormal, _granWas = QSDGranularityNormal;
    float _scrollStartValue = 0;
    double _scrollDelta = 0;

private:
    bool _highlit = false;
    bool _dimmed = false;
    bool _preventInteraction = false;
    bool _userControlling = false;
    float _floatValue = 0;
    Ref<QSDParameter> _parameter;
    Weak<NSObject> _delegate;
    Ref<QSDFocusBorder> _highlight;
    Ref<NSMenu> _menu;
    // The running press: accepted, and whether it went to the press hook (not a reset).
    bool _interacting = false;
    bool _pressWentToHook = false;
};

// The parameter's colour as a colour of the drawing layer.
Ref<NSColor> QSDColorOfParameter(const QSDParameter* parameter);
