// Layers: the retained drawing tree under every view.
//
// Geometry: a layer's `bounds` is its own coordinate space; `position` is where its anchor point
// (a fraction of the bounds, 0.5, 0.5 by default) sits in the superlayer; `transform` acts about
// the anchor point. Coordinates are unflipped (y upward).
//
// Ownership: a layer keeps its sublayers; `superlayer` is a plain back-link that the superlayer
// clears when it lets the layer go. The delegate is weak.
//
// Changes: every property setter belongs to the current transaction (CATransaction.h). A layer
// that has been drawn at least once animates a change of an animatable property implicitly unless
// the transaction disables actions: it asks `actionForKey:` — the delegate first (a null answer
// means "no opinion", NSNull means "no animation"), then the `actions` dictionary, then the
// default basic animation from the presentation value over the transaction's duration. A layer
// that has never been drawn takes new values at once (layers made and configured in one go do
// not animate into place).
//
// An implicit animation starts only where the old and new values can blend (two paths of the same
// shape, two plain colours, ...); a path replaced by one of another shape shows at once. An
// `actions` entry of NSNull for a key ("path") turns the key's implicit animation off for that
// layer.
//
// Animations: `addAnimationForKey` adds a copy (begin time, duration and from value filled in where
// unset): later changes to the object passed do not reach it, and the stop delegate is told with
// the copy. One animation per key; adding another under the same key replaces it
// (the replaced one stops unfinished). A stop delegate hears of a removal at the end of the run-loop
// pass, never inside the call that removed the animation. The presentation value of a key is the model value with the
// animations of that key applied in the order they were added. An animation of a part of the
// transform ("transform.scale", "transform.rotation") replaces that part of the presented
// transform, so a pulse of the scale keeps the layer's rotation and position.
//
// Drawing: `display` draws the layer's content through `drawInContext:` (the delegate's
// `drawLayer:inContext:` by default) into a cached bitmap of bounds x contentsScale pixels, reused
// until `setNeedsDisplay`; only the part its drawing reached is kept, and a layer
// that drew nothing keeps no bitmap. When drawn in a tree, a large layer skips what its opaque
// sublayers cover and is not drawn at all outside the visible area (QSDLayerRenderer.cpp). Shape
// and text layers draw themselves as vectors at render time. A layer that rasterises keeps the
// picture of itself and its sublayers until something in it changes (QSDLayerRenderer.h).
#pragma once
#include <CoreGraphics/CGContext.h>
#include <QuartzCore/CAAnimation.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CALayer;
struct QSDShadowMask;

class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    virtual void drawLayerInContext(CALayer*, CGContextRef) {}
    // null: no opinion; NSNull::null(): no action; an animation: that one.
    virtual Ref<NSObject> actionForLayerForKey(CALayer*, const std::string&) { return nullptr; }
};

// Told about changes that need a redraw (a window hosting the tree).
class QSDLayerHost {
public:
    virtual ~QSDLayerHost() = default;
    // `rect` is in the root layer's coordinates.
    virtual void layerTreeNeedsDisplayInRect(CGRect rect) = 0;
};

class CALayer : public NSObject {
public:
    CALayer();
    ~CALayer() override;
    static Ref<CALayer> layer() { return make<CALayer>(); }

    // Geometry
    CGRect bounds() const { return _bounds; }
    void setBounds(CGRect bounds);
    CGPoint position() const { return _position; }
    void setPosition(CGPoint position);
    CGPoint anchorPoint() const { return _anchorPoint; }
    void setAnchorPoint(CGPoint anchorPoint);
    CATransform3D transform() const { return _transform; }
    void setTransform(const CATransform3D& transform);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(_transform); }
    void setAffineTransform(CGAffineTransform t) { setTransform(CATransform3DMakeAffineTransform(t)); }
    // The bounds' extent in the superlayer (position, anchor point and transform applied).
    CGRect frame() const;
    void setFrame(CGRect frame);

    // Appearance
    float opacity() const { return _opacity; }
    // Virtual, so a subclass that reacts to its opacity hears every change, also those made
    // through a base-class pointer or setValueForKey.
    virtual void setOpacity(float opacity);
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden);
    CGColorRef backgroundColor() const { return _backgroundColor.get(); }
    void setBackgroundColor(CGColorRef color);
    CGColorRef borderColor() const { return _borderColor.get(); }
    void setBorderColor(CGColorRef color);
    CGFloat borderWidth() const { return _borderWidth; }
    void setBorderWidth(CGFloat width);
    CGFloat cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(CGFloat radius);
    bool masksToBounds() const { return _masksToBounds; }
    void setMasksToBounds(bool masks);
    CGColorRef shadowColor() const { return _shadowColor.get(); }
    void setShadowColor(CGColorRef color);
    float shadowOpacity() const { return _shadowOpacity; }
    void setShadowOpacity(float opacity);
    CGFloat shadowRadius() const { return _shadowRadius; }
    void setShadowRadius(CGFloat radius);
    CGSize shadowOffset() const { return _shadowOffset; }
    void setShadowOffset(CGSize offset);
    CGPathRef shadowPath() const { return _shadowPath.get(); }
    void setShadowPath(CGPathRef path);
    CGFloat contentsScale() const { return _contentsScale; }
    void setContentsScale(CGFloat scale);
    bool shouldRasterize() const { return _shouldRasterize; }
    void setShouldRasterize(bool rasterize);
    CGFloat rasterizationScale() const { return _rasterizationScale; }
    void setRasterizationScale(CGFloat scale);
    CGImageRef contents() const { return _contents.get(); }
    void setContents(CGImageRef image);
    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    // Whether the layer's drawing paints every pixel of its bounds opaque (its owner's word, not
    // checked). Such a layer, standing still on the pixel grid at its contents scale, draws straight
    // into its area of what it is composited onto instead of into a bitmap of its own.
    bool isOpaque() const { return _declaredOpaque; }
    void setOpaque(bool opaque) { _declaredOpaque = opaque; }

    // Delegate and actions
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    const std::map<std::string, Ref<NSObject>>& actions() const { return _actions; }
    void setActions(std::map<std::string, Ref<NSObject>> actions) { _actions = std::move(actions); }
    virtual Ref<NSObject> actionForKey(const std::string& key);
    static Ref<NSObject> defaultActionForKey(const std::string& key);

    // Tree
    CALayer* superlayer() const { return _superlayer; }
    const std::vector<Ref<CALayer>>& sublayers() const { return _sublayers; }
    void addSublayer(CALayer* layer);
    void insertSublayerAtIndex(CALayer* layer, unsigned index);
    void insertSublayerBelow(CALayer* layer, CALayer* sibling);
    void insertSublayerAbove(CALayer* layer, CALayer* sibling);
    void removeFromSuperlayer();
    void setSublayers(std::vector<Ref<CALayer>> layers);

    // Content
    void setNeedsDisplay();
    bool needsDisplay() const { return _needsDisplay; }
    void displayIfNeeded();
    virtual void display();
    virtual void drawInContext(CGContextRef context);
    bool needsDisplayOnBoundsChange() const { return _needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool flag) { _needsDisplayOnBoundsChange = flag; }

    // Animations
    void addAnimationForKey(CAAnimation* animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    CAAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !_animations.empty(); }

    // Key-value access to the animatable properties ("opacity", "position", "bounds",
    // "transform", "backgroundColor", "lineDashPhase", ...) and the parts of the transform
    // ("transform.scale", "transform.rotation", ...; CATransform3D.h). Unknown keys read empty.
    virtual CAValue valueForKey(const std::string& key) const;
    virtual void setValueForKey(const CAValue& value, const std::string& key);
    // The value shown at the current time of the clock.
    CAValue presentationValueForKey(const std::string& key) const;
    // A detached copy of this layer's own properties with their presentation values (no sublayers).
    Ref<CALayer> presentationLayer() const;

    // Coordinates
    CGPoint convertPointToLayer(CGPoint point, const CALayer* layer) const;
    CGPoint convertPointFromLayer(CGPoint point, const CALayer* layer) const;
    CGRect convertRectToLayer(CGRect rect, const CALayer* layer) const;
    // This layer's coordinates to its superlayer's (model values).
    CGAffineTransform transformToSuperlayer() const;
    bool containsPoint(CGPoint point) const { return CGRectContainsPoint(_bounds, point); }
    // The frontmost visible layer containing `point` (superlayer coordinates).
    CALayer* hitTest(CGPoint point);

    // Hosting (the window that draws this tree).
    void setHost(QSDLayerHost* host) { _host = host; }
    QSDLayerHost* host() const { return _host; }
    // Marks everything this layer and its sublayers cover as needing redraw in the host.
    void invalidateExtents();
    // What the layer and its sublayers may paint, in this layer's coordinates (shadows and
    // borders included; conservative).
    CGRect subtreeExtents(bool presented) const;

    // Render side (QuartzCore internal).
    // Draws what the layer class itself paints as vectors (shape and text layers), in the
    // layer's coordinates, after its background and contents and before its sublayers.
    virtual void renderOwnContent(CGContextRef) {}
    // How far the layer's own painting may reach outside its bounds (a stroke's half width).
    virtual CGFloat ownContentOutset() const { return 0; }
    bool hasBeenDrawn() const { return _drawn; }
    void markDrawn() { _drawn = true; }
    CGImageRef cachedContents() const { return _cache.get(); }
    // Where the cached image sits in the layer's bounds, as shares of their width and height from
    // the top left: the whole bounds, or the part that the drawing reached when that is smaller.
    CGRect cachedContentsPart() const { return _cachePart; }
    // Pixel rectangles of the layer's bitmap: x0, y0, x1, y1, rows top down.
    using PixelRect = std::array<int, 4>;
    // Draws the content as `display` does, except within `hidden`: areas that opaque sublayers
    // cover, where it would never show. The kept drawing holds only while they stay covered.
    void displaySkipping(std::vector<PixelRect> hidden);
    // What the kept drawing left out (empty: nothing).
    const std::vector<PixelRect>& skippedAreas() const { return _skipped; }
    // Whether the kept drawing is the whole bitmap with every pixel opaque (found once a drawing).
    bool cachedContentsOpaque();
    // Draws the content as `display` would, but straight into what `context` draws on, the
    // bitmap's top-left pixel at device pixel (left, top), within the context's clip: the same
    // device pixels, pattern anchoring and fresh drawing state as in a bitmap of its own. Any kept
    // bitmap is dropped and counts as due again, so the layer draws one whenever it must be
    // composited apart (a transform animation).
    void displayInPlace(CGContextRef context, int left, int top);
    CGRect lastDrawnExtents = CGRectNull;  // in root coordinates, for redrawing what animations left behind
    // The picture of a rasterised layer and its sublayers (shouldRasterize), with the extents and
    // scale it was made for. It is dropped when the layer's content or anything under it changes;
    // moving, turning, fading or shadowing the layer keeps it.
    Ref<CGContext> rasterBitmap;
    CGRect rasterExtents = CGRectNull;
    CGFloat rasterScale = 0;
    // The blurred mask of the layer's shadow as last drawn. It is dropped with the rasterised
    // picture; the renderer also makes it anew when the layer's opacity, shadow radius or offset
    // (which move its extents), scale or position within a device pixel differ from those it was
    // made for. Shadow colour and opacity are applied when it is painted, so changing them keeps it.
    std::shared_ptr<QSDShadowMask> shadowMask;
    // Whether a change of `key` leaves the layer's own picture as it is (it only places the
    // picture: position, transform, opacity, shadow, ...).
    static bool keyOnlyPlacesThePicture(const std::string& key);

protected:
    // Every setter comes here: the old extents and new extents are redrawn, and a change of an
    // animatable key may start an implicit animation.
    void propertyWillChange(const std::string& key, CAValue* oldPresented);
    void propertyDidChange(const std::string& key, const CAValue& oldPresented);
    // Replaces the cached drawing (a subclass that knows it drew nothing drops it).
    void setCachedContents(CGImageRef image) {
        _cache = image;
        _cachePart = CGRectMake(0, 0, 1, 1);
        _skipped.clear();
        _opaque = Opaque::Unknown;
    }
    template <class T, class V>
    void change(const char* key, T& field, V&& value) {
        CAValue old;
        propertyWillChange(key, &old);
        field = std::forward<V>(value);
        propertyDidChange(key, old);
    }

private:
    // Drops the rasterised pictures and shadow masks that show this layer: its superlayers', and
    // its own unless only its placement changed.
    void dropRasters(bool ownToo);
    void detach(CALayer* sublayer);
    CALayer* root();
    CGRect extentsInRoot(bool presented) const;

    CGRect _bounds{};
    CGPoint _position{};
    CGPoint _anchorPoint{0.5, 0.5};
    CATransform3D _transform{};
    float _opacity = 1;
    bool _hidden = false;
    Ref<CGColor> _backgroundColor;
    Ref<CGColor> _borderColor;
    CGFloat _borderWidth = 0;
    CGFloat _cornerRadius = 0;
    bool _masksToBounds = false;
    Ref<CGColor> _shadowColor;
    float _shadowOpacity = 0;
    CGFloat _shadowRadius = 3;
    CGSize _shadowOffset{0, -3};
    Ref<CGPath> _shadowPath;
    CGFloat _contentsScale = 1;
    bool _shouldRasterize = false;
    CGFloat _rasterizationScale = 1;
    Ref<CGImage> _contents;
    std::string _name;
    bool _declaredOpaque = false;
    Weak<NSObject> _delegate;
    std::map<std::string, Ref<NSObject>> _actions;
    CALayer* _superlayer = nullptr;
    std::vector<Ref<CALayer>> _sublayers;
    bool _needsDisplay = false;
    bool _needsDisplayOnBoundsChange = false;
    std::vector<std::pair<std::string, Ref<CAAnimation>>> _animations;
    QSDLayerHost* _host = nullptr;
    bool _drawn = false;
    Ref<CGImage> _cache;
    CGRect _cachePart{0, 0, 1, 1};
    std::vector<PixelRect> _skipNext, _skipped;
    enum class Opaque { Unknown, No, Yes } _opaque = Opaque::Unknown;
};
