// Views: a tree of rectangles in unflipped coordinates (origin lower left, y upward), each backed
// by a layer.
//
// Ownership: a view keeps its subviews; `superview` and `window` are plain back-links cleared when
// the view is removed. The backing layer belongs to the view; the view is its delegate.
//
// Layers: every view is layer-backed here (wantsLayer is always true). The backing layer anchors
// at (0, 0), so its position is the frame's origin, and it clips its sublayers to the bounds
// unless told otherwise (setMasksToBounds on the layer). `setLayer` replaces it (the subviews'
// layers move across). Changes a view makes to its own layer do not animate, except through the
// animator proxy or inside an animation context that allows implicit animation.
//
// Drawing: `drawRect:` draws into the backing layer's cached bitmap at the window's backing
// scale, clipped to the bounds, when the view needs display; a view that does not override
// drawRect: has no bitmap at all.
#pragma once
#include <AppKit/NSMenu.h>
#include <AppKit/NSResponder.h>
#include <Foundation/NSGeometry.h>
#include <QuartzCore/CALayer.h>

#include <vector>

class NSWindow;
class NSCursor;
class NSViewAnimator;
namespace qsd::appkit {
class ViewBackingLayer;
}

enum NSWindowOrderingMode { NSWindowBelow = -1, NSWindowOut = 0, NSWindowAbove = 1 };

class NSView : public NSResponder, public CALayerDelegate {
public:
    explicit NSView(NSRect frame = NSZeroRect);
    ~NSView() override;

    // Geometry
    NSRect frame() const { return _frame; }
    virtual void setFrame(NSRect frame);
    void setFrameOrigin(NSPoint origin) { setFrame({origin, _frame.size}); }
    void setFrameSize(NSSize size) { setFrame({_frame.origin, size}); }
    NSRect bounds() const { return _bounds; }
    void setBounds(NSRect bounds);
    bool isFlipped() const { return false; }

    // Tree
    NSView* superview() const { return _superview; }
    const std::vector<Ref<NSView>>& subviews() const { return _subviews; }
    void addSubview(NSView* view);
    void addSubviewPositionedRelativeTo(NSView* view, NSWindowOrderingMode place, NSView* other);
    void removeFromSuperview();
    bool isDescendantOf(const NSView* view) const;
    NSWindow* window() const { return _window; }
    virtual void viewWillMoveToWindow(NSWindow*) {}
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidMoveToSuperview() {}
    // The window's backing scale changed (or the view entered a window): the backing layer and
    // the layers the view added under it (not other views' layers: their views see to them) take
    // the window's scale as contents scale, so everything the view draws is sharp at scale 2.
    virtual void viewDidChangeBackingProperties();

    // Appearance
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    CGFloat alphaValue() const { return _layer->opacity(); }
    void setAlphaValue(CGFloat alpha);
    bool wantsLayer() const { return true; }
    void setWantsLayer(bool) {}
    CALayer* layer() const { return _layer.get(); }
    void setLayer(CALayer* layer);
    // The animator proxy: frame and alpha changes through it animate over the current animation
    // context's duration.
    NSViewAnimator* animator();

    // Drawing
    virtual void drawRect(NSRect dirtyRect);
    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay(bool flag);
    void setNeedsDisplayInRect(NSRect rect) {
        (void)rect;
        setNeedsDisplay(true);
    }
    void display();
    void displayIfNeeded();

    // Coordinates (a null view: the window's base coordinates).
    NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
    NSPoint convertPointToView(NSPoint point, const NSView* view) const;
    NSRect convertRectFromView(NSRect rect, const NSView* view) const;
    NSRect convertRectToView(NSRect rect, const NSView* view) const;

    // Events
    // The frontmost visible descendant (or this view) containing `point`, given in the superview's
    // coordinates; hidden views and their subviews are skipped.
    virtual NSView* hitTest(NSPoint point);
    bool mouseInRect(NSPoint point, NSRect rect) const { return NSPointInRect(point, rect); }
    virtual bool acceptsFirstMouse(NSEvent*) { return false; }
    // The context menu for an event: by default the view's menu.
    virtual NSMenu* menuForEvent(NSEvent*) { return _menu.get(); }
    NSMenu* menu() const { return _menu.get(); }
    void setMenu(NSMenu* menu) { _menu = menu; }
    // Offered down the tree: subviews first (front to back), then nothing more by default.
    bool performKeyEquivalent(NSEvent* event) override;

    // Cursor rectangles: rebuilt through resetCursorRects when the window asks.
    virtual void resetCursorRects() {}
    void addCursorRect(NSRect rect, NSCursor* cursor);
    void discardCursorRects();
    struct CursorRect {
        NSRect rect;  // in the view's coordinates
        Ref<NSCursor> cursor;
    };
    const std::vector<CursorRect>& cursorRects() const { return _cursorRects; }

    // CALayerDelegate
    void drawLayerInContext(CALayer* layer, CGContextRef context) override;
    Ref<NSObject> actionForLayerForKey(CALayer* layer, const std::string& key) override;

    // Window side (AppKit internal).
    void setWindowRecursively(NSWindow* window);

private:
    void attachLayer(NSView* view);
    void syncLayerGeometry();

    NSRect _frame{};
    NSRect _bounds{};
    NSView* _superview = nullptr;
    NSWindow* _window = nullptr;
    std::vector<Ref<NSView>> _subviews;
    Ref<CALayer> _layer;
    bool _hidden = false;
    bool _needsDisplay = false;
    bool _drawsNothing = false;  // learned from the first draw: drawRect: is not overridden
    Ref<NSMenu> _menu;
    std::vector<CursorRect> _cursorRects;
    Ref<NSViewAnimator> _animator;
    friend class NSViewAnimator;
    friend class qsd::appkit::ViewBackingLayer;
};

// The animator proxy of a view.
class NSViewAnimator final : public NSObject {
public:
    explicit NSViewAnimator(NSView* view) : _view(view) {}
    void setFrame(NSRect frame);
    void setFrameOrigin(NSPoint origin) { setFrame({origin, _view->frame().size}); }
    void setAlphaValue(CGFloat alpha);
    // Adds `view` to the proxied view's subviews; it fades in from transparent.
    void addSubview(NSView* view);

private:
    NSView* _view;  // the proxy lives inside its view
};
