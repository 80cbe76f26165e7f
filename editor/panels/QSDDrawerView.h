// QSDDrawerView: a panel over the editor's body that slides in from the left edge when shown and
// out to the left when hidden. It keeps the frame it is shown in, mirrors its state in a toggle
// button, asks its delegate before it changes by itself, draws the theme's background and swallows
// mouse and scroll events so that nothing behind it reacts.
//
// Ownership: the configuration and the delegate are weak (the controller owns the drawer); the
// toggle button is kept. A slide keeps the drawer until it ends; tearDown stops it at once.
//
// Threads: main thread only; the slide runs on the main run loop.
#pragma once
#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSView.h>

#include "controls/QSDSymbolButton.h"
#include "model/QSDConfig.h"

class QSDDrawerView;

// Optional: a delegate that does not adopt it lets the drawer change by itself.
class QSDDrawerViewDelegate {
public:
    virtual ~QSDDrawerViewDelegate() = default;
    // YES lets the drawer change; NO means the delegate sees to the change itself.
    virtual bool canDrawerViewToggleVisibilityToVisibility(QSDDrawerView* drawer, bool visibility) = 0;
};

class QSDDrawerView : public NSView {
public:
    static constexpr NSTimeInterval kSlideDuration = 0.25;

    // Starts at `frame` when visible, else at `frame` moved left by its width.
    QSDDrawerView(NSRect frame, QSDConfig* config, bool visible);
    ~QSDDrawerView() override;

    // Asks the delegate, then flips `visible` and moves.
    void toggleVisibility();
    // Moves to the shown or hidden frame: slides over 0.25 s (easing in) from the nominal start
    // frame, or jumps when animatesVisibility is off or the drawer is already there. A second call
    // stops the slide of the first.
    void setVisibility(bool visible);
    // At once, without changing `visible` (the controller animates the presets drawer itself). A
    // slide under way stops first, or it would carry the drawer off again.
    void shiftIntoView();
    void shiftOutOfView();

    NSRect originalFrame() const { return _originalFrame; }
    NSRect hiddenFrame() const { return NSOffsetRect(_originalFrame, -_originalFrame.size.width, 0); }
    bool visible() const { return _visible; }
    // Only stores the flag.
    void setVisible(bool visible) { _visible = visible; }
    bool animatesVisibility() const { return _animatesVisibility; }
    void setAnimatesVisibility(bool animates) { _animatesVisibility = animates; }
    QSDSymbolButton* toggle() const { return _toggle.get(); }
    void setToggle(QSDSymbolButton* toggle) { _toggle = toggle; }
    QSDConfig* config() const { return _config.get(); }
    void setConfig(QSDConfig* config) { _config = config; }
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    // The slide under way, if any.
    NSViewAnimation* slide() const { return _slide.get(); }
    // Explicit tear-down (the editor closing): stops the slide and cancels delayed messages aimed
    // at the drawer, both of which keep it alive.
    virtual void tearDown();

    void drawRect(NSRect dirtyRect) override;
    // Events stop here: nothing behind a drawer reacts.
    void mouseDown(NSEvent*) override {}
    void mouseUp(NSEvent*) override {}
    void mouseDragged(NSEvent*) override {}
    void scrollWheel(NSEvent*) override {}

private:
    NSRect _originalFrame;
    bool _visible;
    bool _animatesVisibility = true;
    Ref<QSDSymbolButton> _toggle;
    Weak<QSDConfig> _config;
    Weak<NSObject> _delegate;
    // Weak: a running slide keeps itself and the drawer, and lets both go when it stops.
    Weak<NSViewAnimation> _slide;
};
