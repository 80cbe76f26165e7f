/*
 * Slides a drawer between its original frame and a hidden frame, either by setting the frame or
 * through a view animation that it keeps only weakly. A delegate may veto a toggle, and a toggle
 * control mirrors the visible state. Each frame change first stops any slide still under way.
 * tearDown stops the slide and cancels pending perform requests.
 */
#include "panels/QSDDrawerView.h"

#include <AppKit/NSGraphicsContext.h>

#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDUITheme.h"

// A drawer made hidden starts one width to the left: a frame at x 0 and width 200 starts at x
// -200. The given frame is kept as the shown position.
QSDDrawerView::QSDDrawerView(NSRect frame, QSDConfig* config, bool visible)
    : NSView(visible ? frame : NSOffsetRect(frame, -frame.size.width, 0)),
      _originalFrame(frame),
      _visible(visible),
      _config(config) {}

QSDDrawerView::~QSDDrawerView() = default;

void QSDDrawerView::tearDown() {
    // Stopping here and cancelling the perform requests keeps later callbacks from reaching the
    // view.
    if (Ref<NSViewAnimation> slide = _slide.lock()) slide->stopAnimation();
    NSObject::cancelPreviousPerformRequestsWithTarget(this);
}

void QSDDrawerView::shiftIntoView() {
    if (Ref<NSViewAnimation> slide = _slide.lock()) slide->stopAnimation();
    setFrame(_originalFrame);
}

void QSDDrawerView::shiftOutOfView() {
    if (Ref<NSViewAnimation> slide = _slide.lock()) slide->stopAnimation();
    setFrame(hiddenFrame());
}

void QSDDrawerView::toggleVisibility() {
    // The delegate is asked about the state the toggle would reach, and a refusal changes nothing;
    // a delegate of another type never blocks the toggle.
    if (auto* delegate = dynamic_cast<QSDDrawerViewDelegate*>(_delegate.get()))
        if (!delegate->canDrawerViewToggleVisibilityToVisibility(this, !_visible)) return;
    _visible = !_visible;
    setVisibility(_visible);
}

void QSDDrawerView::setVisibility(bool visible) {
    _visible = visible;
    if (_toggle) _toggle->setSelected(visible);
    // A slide still under way would fight this one over the frame.
    if (Ref<NSViewAnimation> slide = _slide.lock()) slide->stopAnimation();
    const NSRect shown = _originalFrame, hidden = hiddenFrame();
    const NSRect start = visible ? hidden : shown, end = visible ? shown : hidden;
    // Already at the end frame, or with animation off, the frame is simply set, so repeated calls
    // start no empty slides.
    if (_animatesVisibility && !NSEqualRects(frame(), end)) {
        Ref<NSViewAnimation> slide =
            make<NSViewAnimation>(std::vector<NSViewAnimation::Entry>{{Ref<NSView>(this), start, end}});
        slide->setDuration(kSlideDuration);
        slide->setAnimationCurve(NSAnimationEaseIn);
        slide->startAnimation();
        // Only a weak link is kept; later calls reach the slide through lock() to stop it while it
        // still exists.
        _slide = slide.get();
    } else {
        setFrame(end);
    }
}

void QSDDrawerView::drawRect(NSRect) {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    // The whole bounds are filled with the theme's background pattern on each draw.
    CGContextSetFillColorWithColor(context, QSDCGColor(QSDUITheme::theme()->backgroundPattern()));
    CGContextFillRect(context, bounds());
}
