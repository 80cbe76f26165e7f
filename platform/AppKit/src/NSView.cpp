/*
 * Builds the view tree. Each view owns a backing layer whose position and bounds mirror its frame
 * and bounds, and subview insertion keeps the sublayer order matching the subview order. Adding or
 * removing a subview rewires the superview, next responder and window, and marks the window's
 * cursor rects stale. Drawing goes through the layer, which calls drawLayerInContext to run
 * drawRect; a view left with the default drawRect is marked as drawing nothing, and its layer
 * bitmap is dropped. Coordinates convert by summing frame-minus-bounds offsets up to the window,
 * and the animator proxy lets layer changes animate.
 */
#include <AppKit/NSView.h>

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSValue.h>
#include <QuartzCore/CATransaction.h>

#include <algorithm>

namespace qsd::appkit {
// True while the animator proxy applies a change: the view's layer then animates it.
bool animatorActive = false;

// The backing layer a view makes for itself: drops the bitmap of a view that draws nothing. The
// view is the layer's delegate (weak: null once the view goes or lets the layer go).
class ViewBackingLayer final : public CALayer {
public:
    void display() override {
        CALayer::display();
        // Drops the bitmap just rendered when the delegate view's drawRect proved to be the
        // default one, so a view with nothing to draw holds no pixels.
        if (auto* view = dynamic_cast<NSView*>(delegate()); view && view->_drawsNothing) setCachedContents(nullptr);
    }
};
}  // namespace qsd::appkit

namespace {

// Set by the default drawRect so drawLayerInContext can tell whether a subclass overrode it. Each
// thread has its own flag.
thread_local bool defaultDrawRectRan = false;

}  // namespace

NSView::NSView(NSRect frame) : _frame(frame), _bounds{{0, 0}, frame.size} {
    _layer = make<qsd::appkit::ViewBackingLayer>();
    _layer->setDelegate(this);
    // An anchor at the origin makes the layer's position equal the frame origin, which
    // syncLayerGeometry relies on.
    _layer->setAnchorPoint({0, 0});
    _layer->setMasksToBounds(true);
    syncLayerGeometry();
    setNeedsDisplay(true);
}

// Subviews may outlive this view through other references, so their back pointers and responder
// links are cleared. The layer stops calling back into a destroyed view.
NSView::~NSView() {
    for (const Ref<NSView>& view : _subviews) {
        view->_superview = nullptr;
        view->setNextResponder(nullptr);
    }
    if (_layer) _layer->setDelegate(nullptr);
}

void NSView::syncLayerGeometry() {
    _layer->setPosition(_frame.origin);
    _layer->setBounds(_bounds);
}

void NSView::setFrame(NSRect frame) {
    if (frame == _frame) return;
    // A pure move only repositions the layer. A size change also needs a redraw and fresh cursor
    // rects.
    const bool resized = !(frame.size == _frame.size);
    _frame = frame;
    // The bounds origin is kept; only the size follows the frame.
    _bounds.size = frame.size;
    syncLayerGeometry();
    if (resized) setNeedsDisplay(true);
    if (resized && _window) _window->invalidateCursorRectsForView(this);
}

void NSView::setBounds(NSRect bounds) {
    _bounds = bounds;
    syncLayerGeometry();
    setNeedsDisplay(true);
}

// ---- Tree ----

void NSView::attachLayer(NSView* view) { _layer->addSublayer(view->_layer); }

void NSView::addSubview(NSView* view) { addSubviewPositionedRelativeTo(view, NSWindowAbove, nullptr); }

void NSView::addSubviewPositionedRelativeTo(NSView* view, NSWindowOrderingMode place, NSView* other) {
    if (!view || view == this) return;
    Ref<NSView> keep(view);
    if (view->_superview) view->removeFromSuperview();
    // Finds `other` among the subviews. Each branch below places the sublayer to match, so drawing
    // order follows subview order.
    auto it = std::find_if(_subviews.begin(), _subviews.end(), [&](const Ref<NSView>& v) { return v.get() == other; });
    if (it == _subviews.end()) {
        // No sibling named: above everything, or below everything.
        if (place == NSWindowBelow) {
            _subviews.insert(_subviews.begin(), keep);
            _layer->insertSublayerAtIndex(view->_layer, 0);
        } else {
            _subviews.push_back(keep);
            attachLayer(view);
        }
    } else if (place == NSWindowBelow) {
        _subviews.insert(it, keep);
        _layer->insertSublayerBelow(view->_layer, other->_layer);
    } else {
        // Above a sibling means just after it in the list. Later subviews draw on top and are
        // hit-tested first.
        _subviews.insert(it + 1, keep);
        _layer->insertSublayerAbove(view->_layer, other->_layer);
    }
    view->_superview = this;
    view->setNextResponder(this);
    // The window is passed down after linking, so its callbacks already see the new superview.
    view->setWindowRecursively(_window);
    view->viewDidMoveToSuperview();
    if (_window) _window->invalidateCursorRectsForView(this);
}

void NSView::removeFromSuperview() {
    NSView* parent = _superview;
    if (!parent) return;
    // Keeps this view alive once erase_if drops the parent's reference.
    Ref<NSView> keep(this);
    if (_window) {
        // A first responder leaving the window hands focus back to the window.
        for (NSResponder* r = _window->firstResponder(); r; r = r->nextResponder())
            if (r == this) {
                // Reached when the first responder is this view or anything whose responder chain
                // runs through it, such as a subview.
                _window->makeFirstResponder(_window);
                break;
            }
        // Done while _window is still set, since it is cleared below.
        _window->invalidateCursorRectsForView(parent);
    }
    std::erase_if(parent->_subviews, [&](const Ref<NSView>& v) { return v.get() == this; });
    _layer->removeFromSuperlayer();
    _superview = nullptr;
    setNextResponder(nullptr);
    // Subviews leave the window too, getting their will-move and did-move callbacks.
    setWindowRecursively(nullptr);
    viewDidMoveToSuperview();
}

bool NSView::isDescendantOf(const NSView* view) const {
    for (const NSView* v = this; v; v = v->_superview)
        if (v == view) return true;
    return false;
}

void NSView::setWindowRecursively(NSWindow* window) {
    // Callbacks fire only for views whose window actually changes, but the walk always continues
    // into subviews.
    if (_window != window) {
        viewWillMoveToWindow(window);
        _window = window;
        // Backing properties are refreshed on joining a window, not on leaving one.
        if (window) viewDidChangeBackingProperties();
        viewDidMoveToWindow();
    }
    // Iterates a copy, so callbacks that add or remove subviews can't disturb the loop.
    const std::vector<Ref<NSView>> subviews = _subviews;
    for (const Ref<NSView>& view : subviews) view->setWindowRecursively(window);
}

namespace {
// Sets the scale on a layer and its plain sublayers, but does not descend into a sublayer that is
// another view's own layer.
void setContentsScaleOfOwnLayers(CALayer* layer, CGFloat scale) {
    layer->setContentsScale(scale);
    for (const Ref<CALayer>& sublayer : layer->sublayers()) {
        auto* view = dynamic_cast<NSView*>(sublayer->delegate());
        if (!view || view->layer() != sublayer.get()) setContentsScaleOfOwnLayers(sublayer, scale);
    }
}
}  // namespace

void NSView::viewDidChangeBackingProperties() {
    if (_window) setContentsScaleOfOwnLayers(_layer, _window->backingScaleFactor());
}

// ---- Appearance ----

void NSView::setHidden(bool hidden) {
    // Setting the same value again skips the cursor-rect invalidation.
    if (_hidden == hidden) return;
    _hidden = hidden;
    _layer->setHidden(hidden);
    if (_window) _window->invalidateCursorRectsForView(this);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
    for (const NSView* v = this; v; v = v->_superview)
        if (v->_hidden) return true;
    return false;
}

// Alpha is narrowed to float for the layer's opacity.
void NSView::setAlphaValue(CGFloat alpha) { _layer->setOpacity((float)alpha); }

// Swaps in a caller-supplied layer. It takes the old layer's place, adopts the subviews' layers
// and the host, then is set up like the constructor's layer, except that masking is not set.
void NSView::setLayer(CALayer* layer) {
    if (!layer || layer == _layer.get()) return;
    Ref<CALayer> old = _layer;
    Ref<CALayer> replacement(layer);
    // Inserted above the old layer before that one is removed, so it keeps the old layer's slot
    // among its siblings.
    if (CALayer* parent = old->superlayer()) parent->insertSublayerAbove(replacement, old);
    for (const Ref<NSView>& view : _subviews) replacement->addSublayer(view->_layer);
    old->removeFromSuperlayer();
    old->setDelegate(nullptr);
    if (QSDLayerHost* host = old->host()) {
        old->setHost(nullptr);
        replacement->setHost(host);
    }
    _layer = replacement;
    _layer->setDelegate(this);
    _layer->setAnchorPoint({0, 0});
    if (_window) setContentsScaleOfOwnLayers(_layer, _window->backingScaleFactor());
    syncLayerGeometry();
    // A new layer may have content of its own, so the drawing-nothing mark is cleared and a redraw
    // requested.
    _drawsNothing = false;
    setNeedsDisplay(true);
    _layer->invalidateExtents();
}

NSViewAnimator* NSView::animator() {
    // Made on first use and kept for the view's lifetime.
    if (!_animator) _animator = make<NSViewAnimator>(this);
    return _animator.get();
}

// ---- Drawing ----

void NSView::drawRect(NSRect) { defaultDrawRectRan = true; }

void NSView::setNeedsDisplay(bool flag) {
    // Once a view is marked as drawing nothing, this no longer asks its layer to redraw; setLayer
    // clears that mark.
    _needsDisplay = flag;
    if (flag && !_drawsNothing) _layer->setNeedsDisplay();
}

// Forces a redraw even when nothing was marked.
void NSView::display() {
    _layer->setNeedsDisplay();
    _layer->displayIfNeeded();
}

// Subviews are visited explicitly after this view's layer.
void NSView::displayIfNeeded() {
    _layer->displayIfNeeded();
    for (const Ref<NSView>& view : _subviews) view->displayIfNeeded();
}

void NSView::drawLayerInContext(CALayer* layer, CGContextRef context) {
    // Calls for any layer other than the view's current one are ignored.
    if (layer != _layer.get()) return;
    _needsDisplay = false;
    QSDCurrentContextScope scope(context);
    CGContextSaveGState(context);
    // Clipping to the bounds keeps drawRect from painting outside the view.
    CGContextClipToRect(context, _bounds);
    // Cleared before drawRect, so it is true afterwards only if the default implementation ran.
    defaultDrawRectRan = false;
    drawRect(_bounds);
    if (defaultDrawRectRan) _drawsNothing = true;
    CGContextRestoreGState(context);
}

// Null leaves the layer free to animate. NSNull stands for no action, so the change applies at
// once.
Ref<NSObject> NSView::actionForLayerForKey(CALayer*, const std::string&) {
    // A view's own layer changes at once unless the animator or an animation context asks.
    if (qsd::appkit::animatorActive) return nullptr;
    // An open animation group that allows implicit animation also lets changes animate.
    if (NSAnimationContext::isGrouping() && NSAnimationContext::currentContext()->allowsImplicitAnimation())
        return nullptr;
    return NSNull::null();
}

// ---- Coordinates ----

namespace {
// The offset from a view's coordinates to the window's base coordinates.
CGPoint offsetToWindow(const NSView* view) {
    // Example: a view at frame origin (10,20) with bounds origin (0,5), inside a superview at
    // (100,0) with bounds origin zero, gives (110,15).
    CGPoint offset{};
    for (const NSView* v = view; v; v = v->superview()) {
        offset.x += v->frame().origin.x - v->bounds().origin.x;
        offset.y += v->frame().origin.y - v->bounds().origin.y;
    }
    return offset;
}
}  // namespace

// Moves the point into window coordinates from `view`, then out into this view's. A null view adds
// a zero offset, so null stands for window coordinates.
NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const {
    const CGPoint from = offsetToWindow(view), to = offsetToWindow(this);
    return {point.x + from.x - to.x, point.y + from.y - to.y};
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const {
    const CGPoint from = offsetToWindow(this), to = offsetToWindow(view);
    return {point.x + from.x - to.x, point.y + from.y - to.y};
}

// The conversion is a pure translation, so the size carries over unchanged.
NSRect NSView::convertRectFromView(NSRect rect, const NSView* view) const {
    return {convertPointFromView(rect.origin, view), rect.size};
}

NSRect NSView::convertRectToView(NSRect rect, const NSView* view) const {
    return {convertPointToView(rect.origin, view), rect.size};
}

// ---- Events ----

NSView* NSView::hitTest(NSPoint point) {
    // `point` is in the superview's coordinates. Hidden views and everything below them are never
    // hit.
    if (_hidden || !NSPointInRect(point, _frame)) return nullptr;
    // Example: frame origin (50,50), bounds origin (0,10) and point (60,70) give local (10,30),
    // the space the subviews' frames live in.
    const NSPoint local{point.x - _frame.origin.x + _bounds.origin.x, point.y - _frame.origin.y + _bounds.origin.y};
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it)
        if (NSView* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// Offers the event to visible subviews from back to front, and the first one to handle it wins. A
// copy is iterated, since handlers may change the tree.
bool NSView::performKeyEquivalent(NSEvent* event) {
    const std::vector<Ref<NSView>> subviews = _subviews;
    for (const Ref<NSView>& view : subviews)
        if (!view->isHidden() && view->performKeyEquivalent(event)) return true;
    return false;
}

void NSView::addCursorRect(NSRect rect, NSCursor* cursor) {
    // A null cursor registers nothing.
    if (cursor) _cursorRects.push_back({rect, cursor});
}

void NSView::discardCursorRects() { _cursorRects.clear(); }

// ---- Animator proxy ----

namespace {
// Applies `change` in a transaction that animates the view's own layer over the current
// animation context's duration.
template <class F>
void animated(F&& change) {
    // Opens a group only when none is open, so nested calls share the outer group.
    const bool grouping = NSAnimationContext::isGrouping();
    if (!grouping) NSAnimationContext::beginGrouping();
    // The previous flag is restored afterwards, so nested animated calls unwind correctly.
    const bool was = qsd::appkit::animatorActive;
    qsd::appkit::animatorActive = true;
    change();
    qsd::appkit::animatorActive = was;
    if (!grouping) NSAnimationContext::endGrouping();
}
}  // namespace

void NSViewAnimator::setFrame(NSRect frame) {
    animated([&] { _view->setFrame(frame); });
}

void NSViewAnimator::setAlphaValue(CGFloat alpha) {
    animated([&] { _view->setAlphaValue(alpha); });
}

// The subview is added at once. Its layer then gets a fade-in from opacity 0 with the current
// context's timing function, added inside the animated scope.
void NSViewAnimator::addSubview(NSView* view) {
    if (!view) return;
    _view->addSubview(view);
    animated([&] {
        Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("opacity");
        fade->fromValue = 0.0;
        fade->timingFunction = NSAnimationContext::currentContext()->timingFunction();
        view->layer()->addAnimationForKey(fade, "fadeIn");
    });
}
