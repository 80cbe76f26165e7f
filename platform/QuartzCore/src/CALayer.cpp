#include <QuartzCore/CALayer.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSValue.h>
#include <Foundation/QSDClock.h>
#include <QuartzCore/CATransaction.h>
#include <QuartzCore/QSDLayerRenderer.h>

#include "CairoSupport.h"

#include <algorithm>
#include <cairo.h>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <typeinfo>
#include <cmath>
#include <memory>
#include <string_view>
#include <sys/resource.h>
#include <time.h>

namespace qsd::quartz {
void transactionAnimationEnded(CAAnimation* animation);
}
using qsd::quartz::as;

namespace {

// Layers with animations. Each run-loop pass ends finished animations (telling their delegates)
// and asks hosts to redraw what running ones cover; a frame timer keeps the loop turning at
// 60 Hz while any animation runs.
struct AnimationRegistry {
    std::vector<Weak<CALayer>> layers;
    // Animations removed during this pass whose delegates hear of it at the pass's end.
    std::vector<std::pair<Ref<CAAnimation>, bool>> pendingStops;
    Ref<NSTimer> frameTimer;
    bool observerInstalled = false;
};

AnimationRegistry& registry() {
    static AnimationRegistry* r = new AnimationRegistry();
    return *r;
}

void tick();

void registerAnimating(CALayer* layer) {
    AnimationRegistry& r = registry();
    if (std::none_of(r.layers.begin(), r.layers.end(), [&](const Weak<CALayer>& w) { return w.get() == layer; }))
        r.layers.push_back(layer);
    if (!r.observerInstalled) {
        r.observerInstalled = true;
        NSRunLoop::mainRunLoop()->addObserver(tick);
    }
    if (!r.frameTimer)
        r.frameTimer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0 / 60, true, [](NSTimer*) {});
}

void tellStopped(CAAnimation* animation, bool finished) {
    if (auto* delegate = dynamic_cast<CAAnimationDelegate*>(animation->delegate.get()))
        delegate->animationDidStopFinished(animation, finished);
    qsd::quartz::transactionAnimationEnded(animation);
}

// A removed animation's delegate hears of it at the end of the run-loop pass, not inside the call
// that removed it: the caller (often the delegate itself, replacing one animation by the next)
// finishes what it is doing first.
void tellStoppedAtEndOfPass(CAAnimation* animation, bool finished) {
    AnimationRegistry& r = registry();
    r.pendingStops.emplace_back(animation, finished);
    if (!r.observerInstalled) {
        r.observerInstalled = true;
        NSRunLoop::mainRunLoop()->addObserver(tick);
    }
    // A removal made after this pass's end-of-pass work still ends in a pass soon.
    NSRunLoop::mainRunLoop()->wakeUp();
}

void tellPendingStops() {
    AnimationRegistry& r = registry();
    // Delegates may remove further animations: those wait for the next pass.
    std::vector<std::pair<Ref<CAAnimation>, bool>> stops;
    stops.swap(r.pendingStops);
    for (auto& [animation, finished] : stops) tellStopped(animation.get(), finished);
}

bool isAnimatable(const std::string& key) {
    static const char* const keys[] = {
        "bounds",        "position",    "anchorPoint",  "transform",       "opacity",       "backgroundColor",
        "borderColor",   "borderWidth", "cornerRadius", "shadowColor",     "shadowOpacity", "shadowRadius",
        "shadowOffset",  "shadowPath",  "path",         "fillColor",       "strokeColor",   "lineWidth",
        "lineDashPhase", "strokeStart", "strokeEnd",    "foregroundColor", "fontSize"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}
}  // namespace

CALayer::CALayer()
    : _borderColor(CGColorCreateGenericRGB(0, 0, 0, 1)), _shadowColor(CGColorCreateGenericRGB(0, 0, 0, 1)) {}

CALayer::~CALayer() {
    for (const Ref<CALayer>& sublayer : _sublayers) sublayer->_superlayer = nullptr;
}

// ---- Geometry and appearance setters ----

void CALayer::setBounds(CGRect bounds) {
    if (_bounds == bounds) return;
    const bool resized = !(_bounds.size == bounds.size);
    change("bounds", _bounds, bounds);
    if (resized && _needsDisplayOnBoundsChange) setNeedsDisplay();
}
void CALayer::setPosition(CGPoint position) {
    if (!(_position == position)) change("position", _position, position);
}
void CALayer::setAnchorPoint(CGPoint anchorPoint) {
    if (!(_anchorPoint == anchorPoint)) change("anchorPoint", _anchorPoint, anchorPoint);
}
void CALayer::setTransform(const CATransform3D& transform) {
    if (!(_transform == transform)) change("transform", _transform, transform);
}
void CALayer::setOpacity(float opacity) {
    if (_opacity != opacity) change("opacity", _opacity, opacity);
}
void CALayer::setHidden(bool hidden) {
    if (_hidden != hidden) change("hidden", _hidden, hidden);
}
void CALayer::setBackgroundColor(CGColorRef color) {
    if (!CGColorEqualToColor(_backgroundColor, color)) change("backgroundColor", _backgroundColor, Ref<CGColor>(color));
}
void CALayer::setBorderColor(CGColorRef color) {
    if (!CGColorEqualToColor(_borderColor, color)) change("borderColor", _borderColor, Ref<CGColor>(color));
}
void CALayer::setBorderWidth(CGFloat width) {
    if (_borderWidth != width) change("borderWidth", _borderWidth, width);
}
void CALayer::setCornerRadius(CGFloat radius) {
    if (_cornerRadius != radius) change("cornerRadius", _cornerRadius, radius);
}
void CALayer::setMasksToBounds(bool masks) {
    if (_masksToBounds != masks) change("masksToBounds", _masksToBounds, masks);
}
void CALayer::setShadowColor(CGColorRef color) {
    if (!CGColorEqualToColor(_shadowColor, color)) change("shadowColor", _shadowColor, Ref<CGColor>(color));
}
void CALayer::setShadowOpacity(float opacity) {
    if (_shadowOpacity != opacity) change("shadowOpacity", _shadowOpacity, opacity);
}
void CALayer::setShadowRadius(CGFloat radius) {
    if (_shadowRadius != radius) change("shadowRadius", _shadowRadius, radius);
}
void CALayer::setShadowOffset(CGSize offset) {
    if (!(_shadowOffset == offset)) change("shadowOffset", _shadowOffset, offset);
}
void CALayer::setShadowPath(CGPathRef path) {
    if (!CGPathEqualToPath(_shadowPath, path)) change("shadowPath", _shadowPath, CGPathCreateCopy(path));
}
void CALayer::setContentsScale(CGFloat scale) {
    if (_contentsScale == scale) return;
    change("contentsScale", _contentsScale, scale);
    if (_cache) setNeedsDisplay();
}
void CALayer::setShouldRasterize(bool rasterize) {
    if (_shouldRasterize != rasterize) change("shouldRasterize", _shouldRasterize, rasterize);
}
void CALayer::setRasterizationScale(CGFloat scale) {
    if (_rasterizationScale != scale) change("rasterizationScale", _rasterizationScale, scale);
}
void CALayer::setContents(CGImageRef image) {
    if (_contents.get() != image) change("contents", _contents, Ref<CGImage>(image));
}

CGAffineTransform CALayer::transformToSuperlayer() const {
    const CGFloat ox = _bounds.origin.x + _anchorPoint.x * _bounds.size.width;
    const CGFloat oy = _bounds.origin.y + _anchorPoint.y * _bounds.size.height;
    return CGAffineTransformConcat(CGAffineTransformConcat(CGAffineTransformMakeTranslation(-ox, -oy),
                                                           CATransform3DGetAffineTransform(_transform)),
                                   CGAffineTransformMakeTranslation(_position.x, _position.y));
}

CGRect CALayer::frame() const { return CGRectApplyAffineTransform(_bounds, transformToSuperlayer()); }

void CALayer::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    // Only a layer without a transform can take a frame exactly; as on the platform the size is
    // then the frame's size.
    setPosition(
        {frame.origin.x + _anchorPoint.x * frame.size.width, frame.origin.y + _anchorPoint.y * frame.size.height});
    if (CATransform3DIsIdentity(_transform)) setBounds({_bounds.origin, frame.size});
}

// ---- Changes, actions and implicit animations ----

namespace {
constexpr std::string_view transformPrefix = "transform.";
bool isTransformPart(const std::string& key) { return key.starts_with(transformPrefix); }
std::string transformPart(const std::string& key) { return key.substr(transformPrefix.size()); }
}  // namespace

CALayer* CALayer::root() {
    CALayer* layer = this;
    while (layer->_superlayer) layer = layer->_superlayer;
    return layer;
}

bool CALayer::keyOnlyPlacesThePicture(const std::string& key) {
    static const char* const keys[] = {"position",     "anchorPoint", "transform",       "opacity",
                                       "hidden",       "shadowColor", "shadowOpacity",   "shadowRadius",
                                       "shadowOffset", "shadowPath",  "shouldRasterize", "rasterizationScale"};
    return isTransformPart(key) ||
           std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

void CALayer::dropRasters(bool ownToo) {
    if (ownToo) {
        rasterBitmap = nullptr;
        shadowMask = nullptr;
    }
    for (CALayer* l = _superlayer; l; l = l->_superlayer) {
        l->rasterBitmap = nullptr;
        l->shadowMask = nullptr;
    }
}

void CALayer::propertyWillChange(const std::string& key, CAValue* oldPresented) {
    if (_drawn && isAnimatable(key) && !CATransaction::disableActions()) *oldPresented = presentationValueForKey(key);
    dropRasters(!keyOnlyPlacesThePicture(key));
    invalidateExtents();
}

void CALayer::propertyDidChange(const std::string& key, const CAValue& oldPresented) {
    invalidateExtents();
    if (std::holds_alternative<std::monostate>(oldPresented)) return;
    Ref<NSObject> action = actionForKey(key);
    auto* basic = dynamic_cast<CABasicAnimation*>(action.get());
    if (!basic) return;
    if (std::holds_alternative<std::monostate>(basic->fromValue) &&
        !QSDCAValueCanInterpolate(oldPresented, valueForKey(key))) {
        // Nothing to blend (a path of another shape): the new value shows at once rather than
        // after the animation's duration, and an earlier animation of the key gives way.
        removeAnimationForKey(key);
        return;
    }
    Ref<CAAnimation> animation = basic->copy();
    auto* instance = static_cast<CABasicAnimation*>(animation.get());
    if (std::holds_alternative<std::monostate>(instance->fromValue)) instance->fromValue = oldPresented;
    addAnimationForKey(animation, key);
}

Ref<NSObject> CALayer::actionForKey(const std::string& key) {
    if (auto* delegate = dynamic_cast<CALayerDelegate*>(_delegate.get())) {
        Ref<NSObject> answer = delegate->actionForLayerForKey(this, key);
        if (answer) return answer.get() == NSNull::null() ? nullptr : answer;
    }
    auto it = _actions.find(key);
    if (it != _actions.end()) return it->second.get() == NSNull::null() ? nullptr : it->second;
    return defaultActionForKey(key);
}

Ref<NSObject> CALayer::defaultActionForKey(const std::string& key) {
    if (!isAnimatable(key)) return nullptr;
    Ref<CABasicAnimation> animation = CABasicAnimation::animationWithKeyPath(key);
    animation->timingFunction = CATransaction::animationTimingFunction();
    if (!animation->timingFunction)
        animation->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault);
    return animation;
}

// ---- Tree ----

void CALayer::detach(CALayer* sublayer) {
    auto it =
        std::find_if(_sublayers.begin(), _sublayers.end(), [&](const Ref<CALayer>& l) { return l.get() == sublayer; });
    if (it == _sublayers.end()) return;
    Ref<CALayer> keep = *it;
    keep->invalidateExtents();
    _sublayers.erase(it);
    keep->_superlayer = nullptr;
    dropRasters(true);
}

void CALayer::insertSublayerAtIndex(CALayer* layer, unsigned index) {
    if (!layer || layer == this) return;
    Ref<CALayer> keep(layer);
    layer->removeFromSuperlayer();
    index = std::min<unsigned>(index, (unsigned)_sublayers.size());
    _sublayers.insert(_sublayers.begin() + index, keep);
    layer->_superlayer = this;
    dropRasters(true);
    layer->invalidateExtents();
}

void CALayer::addSublayer(CALayer* layer) { insertSublayerAtIndex(layer, (unsigned)_sublayers.size()); }

void CALayer::insertSublayerBelow(CALayer* layer, CALayer* sibling) {
    Ref<CALayer> keep(layer);
    if (layer) layer->removeFromSuperlayer();
    auto it =
        std::find_if(_sublayers.begin(), _sublayers.end(), [&](const Ref<CALayer>& l) { return l.get() == sibling; });
    insertSublayerAtIndex(layer, it == _sublayers.end() ? 0u : (unsigned)(it - _sublayers.begin()));
}

void CALayer::insertSublayerAbove(CALayer* layer, CALayer* sibling) {
    Ref<CALayer> keep(layer);
    if (layer) layer->removeFromSuperlayer();
    auto it =
        std::find_if(_sublayers.begin(), _sublayers.end(), [&](const Ref<CALayer>& l) { return l.get() == sibling; });
    insertSublayerAtIndex(
        layer, it == _sublayers.end() ? (unsigned)_sublayers.size() : (unsigned)(it - _sublayers.begin()) + 1);
}

void CALayer::removeFromSuperlayer() {
    if (_superlayer) _superlayer->detach(this);
}

void CALayer::setSublayers(std::vector<Ref<CALayer>> layers) {
    while (!_sublayers.empty()) _sublayers.back()->removeFromSuperlayer();
    for (const Ref<CALayer>& layer : layers) addSublayer(layer);
}

// ---- Content ----

void CALayer::setNeedsDisplay() {
    _needsDisplay = true;
    dropRasters(true);
    invalidateExtents();
}

void CALayer::displayIfNeeded() {
    if (_needsDisplay) display();
}

namespace {

// Layers keep only the part of their bitmap that their drawing reached: editor views are often
// much larger than what they draw (a label in a panel-sized view), many draw nothing of their own,
// and the transparent rest would cost allocating, clearing, resident memory and compositing. A
// layer draws into a zeroed scratch kept for the process (main thread; cleared again after each
// use) and keeps a copy of what it drew, so the pages of that memory serve every layer: fresh
// pages are what an editor's first frame costs most. A layer too large for the scratch, or drawn
// while another draws into it, draws into a bitmap of its own, which it keeps if its drawing
// covered much of it.
struct Scratch {
    Ref<CGImage> image;  // zeroed memory, used with each layer's own row length
    bool inUse = false;  // a layer drawn while another draws (a drawing that renders layers)
};

constexpr size_t kScratchBytes = 1 << 20;

// Zeroed memory of the scratch's own, untouched until drawn on. Layers draw on small scattered
// parts of it (a label at the top of a tall panel), so it is kept out of the huge pages that small
// images share: only what the layers reach is fresh memory, and the kept images fit in fewer pieces.
Ref<CGImage> scratchMemory() {
    return make<CGImage>(qsd::quartz::QSDCreateSparseImageSurface(512, kScratchBytes / (512 * 4)));
}

Scratch& scratch() {
    static Scratch* s = new Scratch();
    return *s;
}

constexpr size_t kSmallLayerPixels = 128 * 128;  // smaller layers draw whatever sublayers cover

// The ink of `context` grown by a pixel (the bitmap is sampled between pixels when the layer does
// not sit on the pixel grid, so the part keeps the transparent border the whole bitmap had) and
// clipped to w x h: x0, y0, x1, y1. False when nothing was drawn.
bool inkWithin(CGContextRef context, size_t w, size_t h, int part[4]) {
    const int* ink = context->ink;
    part[0] = std::max(0, ink[0] - 1), part[1] = std::max(0, ink[1] - 1);
    part[2] = std::min((int)w, ink[2] + 1), part[3] = std::min((int)h, ink[3] + 1);
    return ink[2] > ink[0] && part[2] > part[0] && part[3] > part[1];
}

void clearPart(uint8_t* pixels, size_t stride, const int part[4]) {
    for (int y = part[1]; y < part[3]; ++y)
        std::memset(pixels + (size_t)y * stride + (size_t)part[0] * 4, 0, (size_t)(part[2] - part[0]) * 4);
}

// A context on `cr` that draws a layer's bitmap of `height` pixels at `scale` as into the bitmap
// itself, the bitmap's top-left pixel at device pixel (left, top) of `cr`: base space (where
// patterns are anchored) moved with it.
Ref<CGContext> bitmapPlacedContext(cairo_t* cr, size_t height, CGFloat scale, int left, int top) {
    Ref<CGContext> context = make<CGContext>(cr, (CGFloat)height / scale, scale);
    if (left != 0 || top != 0) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        m.x0 += left, m.y0 += top;
        cairo_set_matrix(cr, &m);
        context->baseMatrix[4] += left, context->baseMatrix[5] += top;
    }
    return context;
}

// Adds the time and page faults of the outermost display under way to the shared profile.
class ProfiledDisplay {
public:
    ProfiledDisplay() : _profile(QSDLayerDisplayProfileShared()) {
        if (!_profile.enabled || depth++ > 0) return;
        _counting = true;
        sample(&_cpu, &_faults);
    }
    ~ProfiledDisplay() {
        if (!_counting) return;
        --depth;
        double cpu;
        long faults;
        sample(&cpu, &faults);
        _profile.layers++;
        _profile.cpuSeconds += cpu - _cpu;
        _profile.minorFaults += faults - _faults;
    }

private:
    static void sample(double* cpu, long* faults) {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        *cpu = (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        *faults = usage.ru_minflt;
    }
    static inline int depth = 0;
    QSDLayerDisplayProfile& _profile;
    bool _counting = false;
    double _cpu = 0;
    long _faults = 0;
};

}  // namespace

QSDLayerDisplayProfile& QSDLayerDisplayProfileShared() {
    static QSDLayerDisplayProfile profile;
    return profile;
}

void CALayer::displaySkipping(std::vector<PixelRect> hidden) {
    _skipNext = std::move(hidden);
    display();
    _skipNext.clear();
}

bool CALayer::cachedContentsOpaque() {
    if (_opaque == Opaque::Unknown) {
        bool opaque = _cache && _skipped.empty() && CGRectEqualToRect(_cachePart, CGRectMake(0, 0, 1, 1));
        if (opaque) {
            const uint8_t* pixels = _cache->data();
            const size_t stride = _cache->bytesPerRow(), w = _cache->width();
            for (size_t y = 0; y < _cache->height() && opaque; ++y)
                opaque = qsd::quartz::QSDPixelsAnded(reinterpret_cast<const uint32_t*>(pixels + y * stride), w) >> 24 ==
                         0xff;
        }
        _opaque = opaque ? Opaque::Yes : Opaque::No;
        if (opaque) qsd::quartz::QSDImageIsOpaque(_cache);  // composited as a copy
    }
    return _opaque == Opaque::Yes;
}

void CALayer::display() {
    ProfiledDisplay profiled;
    _needsDisplay = false;
    Ref<CGImage> previous = std::move(_cache);
    const CGRect previousPart = _cachePart;
    _cache = nullptr;
    _cachePart = CGRectMake(0, 0, 1, 1);
    _opaque = Opaque::Unknown;
    _skipped.clear();
    std::vector<PixelRect> skip;
    skip.swap(_skipNext);
    const size_t w = (size_t)std::ceil(_bounds.size.width * _contentsScale - 1e-6);
    const size_t h = (size_t)std::ceil(_bounds.size.height * _contentsScale - 1e-6);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return;
    if (w * h < kSmallLayerPixels) skip.clear();
    // What shows of the bitmap: all of it, or less the areas that sublayers hide (whole pixels).
    std::unique_ptr<cairo_region_t, void (*)(cairo_region_t*)> shows(nullptr, cairo_region_destroy);
    if (!skip.empty()) {
        const cairo_rectangle_int_t whole{0, 0, (int)w, (int)h};
        shows.reset(cairo_region_create_rectangle(&whole));
        for (const PixelRect& r : skip) {
            const cairo_rectangle_int_t hidden{r[0], r[1], r[2] - r[0], r[3] - r[1]};
            cairo_region_subtract_rectangle(shows.get(), &hidden);
        }
    }
    // Draws into `pixels`, which hold the sw x sh pixels of the bitmap from (ox, oy) on; `part`
    // answers what the drawing reached there.
    auto draw = [&](uint8_t* pixels, size_t stride, size_t sw, size_t sh, int ox, int oy, int part[4]) {
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, (int)sw, (int)sh, (int)stride);
        bool drew;
        {
            cairo_t* cr = cairo_create(surface);
            Ref<CGContext> context = bitmapPlacedContext(cr, h, _contentsScale, -ox, -oy);
            cairo_destroy(cr);
            context->tracksInk = true;
            CGContextTranslateCTM(context, -_bounds.origin.x, -_bounds.origin.y);
            drawInContext(context);
            drew = inkWithin(context, sw, sh, part);
        }
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        return drew;
    };
    int part[4];
    if (shows) {
        // Only the extent of what shows is drawn, into a bitmap of its own (nothing when all is
        // hidden). Not clipped any closer: Cairo blends the edges of a clipped drawing slightly
        // differently.
        cairo_rectangle_int_t e;
        cairo_region_get_extents(shows.get(), &e);
        _skipped = skip;
        if (e.width <= 0 || e.height <= 0) return;
        if ((size_t)e.width * (size_t)e.height < w * h) {
            Ref<CGImage> image = make<CGImage>((size_t)e.width, (size_t)e.height);
            if (draw(image->mutableData(), image->bytesPerRow(), (size_t)e.width, (size_t)e.height, e.x, e.y, part)) {
                image->changed();
                _cache = image;
                _cachePart = CGRectMake((double)e.x / w, (double)e.y / h, (double)e.width / w, (double)e.height / h);
            }
            return;
        }
        skip.clear();  // all shows after all: drawn as a whole
        shows.reset();
    }
    Scratch& s = scratch();
    // Only this layer holds its whole bitmap of the same size: cleared, it is drawn again.
    const bool reuse = previous && previous->width() == w && previous->height() == h && previous->retainCount() == 1 &&
                       CGRectEqualToRect(previousPart, CGRectMake(0, 0, 1, 1));
    const size_t rowBytes = (size_t)cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)w);
    const bool useScratch = !reuse && !s.inUse && rowBytes * h <= kScratchBytes;
    Ref<CGImage> target;
    uint8_t* pixels;
    size_t stride;
    if (useScratch) {
        if (!s.image) s.image = scratchMemory();
        pixels = s.image->mutableData();
        stride = rowBytes;
    } else {
        target = reuse ? std::move(previous) : make<CGImage>(w, h);
        pixels = target->mutableData();
        stride = target->bytesPerRow();
        if (reuse) {
            const int whole[4] = {0, 0, (int)w, (int)h};
            clearPart(pixels, stride, whole);
        }
    }
    previous = nullptr;
    if (useScratch) s.inUse = true;
    const bool drew = draw(pixels, stride, w, h, 0, 0, part);
    if (useScratch) s.inUse = false;
    const size_t pw = drew ? (size_t)(part[2] - part[0]) : 0, ph = drew ? (size_t)(part[3] - part[1]) : 0;
    if (drew && pw * ph * 4 >= w * h) {
        // Drawn over much of the bitmap: kept whole. From the scratch, a copy (small images share
        // memory already touched; a scratch of its own for the next layer would be fresh pages).
        if (!target) {
            target = make<CGImage>(w, h, pixels, stride);
            clearPart(pixels, stride, part);
        } else {
            target->changed();
        }
        _cache = target;
        return;
    }
    if (drew) {
        uint8_t* first = pixels + (size_t)part[1] * stride + (size_t)part[0] * 4;
        _cache = make<CGImage>(pw, ph, first, stride);
        _cachePart = CGRectMake((double)part[0] / w, (double)part[1] / h, (double)pw / w, (double)ph / h);
        clearPart(pixels, stride, part);
    }
    if (target) {
        // Cleared again: its memory serves the next large image as it is.
        target->changed();
        qsd::quartz::QSDImageMemoryIsZero(target);
    }
}

void CALayer::displayInPlace(CGContextRef context, int left, int top) {
    ProfiledDisplay profiled;
    _needsDisplay = true;  // a bitmap of its own is drawn afresh whenever one is needed
    _cache = nullptr;
    _cachePart = CGRectMake(0, 0, 1, 1);
    _opaque = Opaque::Unknown;
    _skipped.clear();
    const size_t w = (size_t)std::ceil(_bounds.size.width * _contentsScale - 1e-6);
    const size_t h = (size_t)std::ceil(_bounds.size.height * _contentsScale - 1e-6);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return;
    // Through the context's own Cairo context, so its clip (of any shape) holds; everything else
    // in its state is as a new context's.
    cairo_t* cr = qsd::quartz::cairoOf(context);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, left, top, (double)w, (double)h);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_tolerance(cr, 0.1);
    {
        Ref<CGContext> placed = bitmapPlacedContext(cr, h, _contentsScale, left, top);
        CGContextTranslateCTM(placed, -_bounds.origin.x, -_bounds.origin.y);
        drawInContext(placed);
    }
    cairo_restore(cr);
}

void CALayer::drawInContext(CGContextRef context) {
    if (auto* delegate = dynamic_cast<CALayerDelegate*>(_delegate.get())) delegate->drawLayerInContext(this, context);
}

// ---- Animations ----

void CALayer::addAnimationForKey(CAAnimation* animation, const std::string& key) {
    if (!animation) return;
    Ref<CAAnimation> instance = animation->copy();
    if (instance->beginTime == 0) instance->beginTime = QSDNow();
    if (instance->duration <= 0) instance->duration = CATransaction::animationDuration();
    if (auto* basic = dynamic_cast<CABasicAnimation*>(instance.get())) {
        if (basic->keyPath.empty()) basic->keyPath = key;
        if (std::holds_alternative<std::monostate>(basic->fromValue))
            basic->fromValue = presentationValueForKey(basic->keyPath);
    }
    removeAnimationForKey(key);
    invalidateExtents();
    if (auto* property = dynamic_cast<CAPropertyAnimation*>(instance.get()))
        dropRasters(!keyOnlyPlacesThePicture(property->keyPath));
    _animations.emplace_back(key, instance);
    registerAnimating(this);
    CATransaction::animationAdded(instance);
    if (auto* delegate = dynamic_cast<CAAnimationDelegate*>(instance->delegate.get()))
        delegate->animationDidStart(instance);
}

void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(_animations.begin(), _animations.end(), [&](const auto& a) { return a.first == key; });
    if (it == _animations.end()) return;
    Ref<CAAnimation> removed = it->second;
    invalidateExtents();
    if (auto* property = dynamic_cast<CAPropertyAnimation*>(removed.get()))
        dropRasters(!keyOnlyPlacesThePicture(property->keyPath));
    _animations.erase(it);
    double progress;
    tellStoppedAtEndOfPass(removed, removed->phaseAt(QSDNow(), &progress) == CAAnimation::Phase::After);
}

void CALayer::removeAllAnimations() {
    while (!_animations.empty()) removeAnimationForKey(_animations.front().first);
}

CAAnimation* CALayer::animationForKey(const std::string& key) const {
    for (const auto& [k, animation] : _animations)
        if (k == key) return animation.get();
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : _animations) keys.push_back(entry.first);
    return keys;
}

namespace {

void tick() {
    AnimationRegistry& r = registry();
    const NSTimeInterval now = QSDNow();
    std::vector<Weak<CALayer>> layers = r.layers;
    for (const Weak<CALayer>& weak : layers) {
        Ref<CALayer> layer = weak.lock();
        if (!layer) continue;
        // Redraw what the running animations covered last frame and cover now.
        layer->invalidateExtents();
        for (const std::string& key : layer->animationKeys()) {
            CAAnimation* animation = layer->animationForKey(key);
            double progress;
            if (!animation || animation->phaseAt(now, &progress) != CAAnimation::Phase::After) continue;
            Ref<CAAnimation> keep(animation);
            if (animation->removedOnCompletion) {
                layer->removeAnimationForKey(key);  // tells the delegate: finished
            } else {
                // Kept (filling forwards): told once; the delegate is dropped so it is not told again.
                tellStopped(animation, true);
                animation->delegate = nullptr;
            }
        }
    }
    std::erase_if(r.layers, [now](const Weak<CALayer>& weak) {
        CALayer* layer = weak.get();
        if (!layer) return true;
        for (const std::string& key : layer->animationKeys()) {
            double progress;
            if (layer->animationForKey(key)->phaseAt(now, &progress) != CAAnimation::Phase::After) return false;
        }
        return true;
    });
    if (r.layers.empty() && r.frameTimer) {
        r.frameTimer->invalidate();
        r.frameTimer = nullptr;
    }
    tellPendingStops();
}

}  // namespace

// ---- Key-value access and presentation ----

namespace {
CAValue partOf(const CATransform3D& transform, const std::string& key) {
    CGFloat value;
    if (QSDCATransform3DGetPart(transform, transformPart(key), &value)) return (double)value;
    return {};
}
}  // namespace

CAValue CALayer::valueForKey(const std::string& key) const {
    if (isTransformPart(key)) return partOf(_transform, key);
    if (key == "bounds") return _bounds;
    if (key == "position") return _position;
    if (key == "anchorPoint") return _anchorPoint;
    if (key == "transform") return _transform;
    if (key == "opacity") return (double)_opacity;
    if (key == "hidden") return _hidden ? 1.0 : 0.0;
    if (key == "backgroundColor") return _backgroundColor;
    if (key == "borderColor") return _borderColor;
    if (key == "borderWidth") return _borderWidth;
    if (key == "cornerRadius") return _cornerRadius;
    if (key == "shadowColor") return _shadowColor;
    if (key == "shadowOpacity") return (double)_shadowOpacity;
    if (key == "shadowRadius") return _shadowRadius;
    if (key == "shadowOffset") return _shadowOffset;
    if (key == "shadowPath") return _shadowPath;
    return {};
}

void CALayer::setValueForKey(const CAValue& value, const std::string& key) {
    if (isTransformPart(key)) {
        if (auto* part = std::get_if<double>(&value))
            setTransform(QSDCATransform3DSetPart(_transform, transformPart(key), *part));
    } else if (key == "bounds")
        setBounds(as(value, _bounds));
    else if (key == "position")
        setPosition(as(value, _position));
    else if (key == "anchorPoint")
        setAnchorPoint(as(value, _anchorPoint));
    else if (key == "transform")
        setTransform(as(value, _transform));
    else if (key == "opacity")
        setOpacity((float)as(value, (double)_opacity));
    else if (key == "hidden")
        setHidden(as(value, 0.0) != 0);
    else if (key == "backgroundColor")
        setBackgroundColor(as(value, _backgroundColor));
    else if (key == "borderColor")
        setBorderColor(as(value, _borderColor));
    else if (key == "borderWidth")
        setBorderWidth(as(value, _borderWidth));
    else if (key == "cornerRadius")
        setCornerRadius(as(value, _cornerRadius));
    else if (key == "shadowColor")
        setShadowColor(as(value, _shadowColor));
    else if (key == "shadowOpacity")
        setShadowOpacity((float)as(value, (double)_shadowOpacity));
    else if (key == "shadowRadius")
        setShadowRadius(as(value, _shadowRadius));
    else if (key == "shadowOffset")
        setShadowOffset(as(value, _shadowOffset));
    else if (key == "shadowPath")
        setShadowPath(as(value, _shadowPath));
}

CAValue CALayer::presentationValueForKey(const std::string& key) const {
    if (isTransformPart(key))
        return _animations.empty() ? valueForKey(key)
                                   : partOf(as(presentationValueForKey("transform"), _transform), key);
    CAValue value = valueForKey(key);
    if (_animations.empty()) return value;
    const CAValue model = value;
    const NSTimeInterval now = QSDNow();
    for (const auto& entry : _animations) {
        auto* basic = dynamic_cast<CABasicAnimation*>(entry.second.get());
        if (!basic) continue;
        const bool part = key == "transform" && isTransformPart(basic->keyPath);
        if (basic->keyPath != key && !part) continue;
        double progress;
        const CAAnimation::Phase phase = basic->phaseAt(now, &progress);
        const std::string& fill = basic->fillMode;
        if (phase == CAAnimation::Phase::Before && fill != kCAFillModeBackwards && fill != kCAFillModeBoth) continue;
        if (phase == CAAnimation::Phase::After &&
            (basic->removedOnCompletion || (fill != kCAFillModeForwards && fill != kCAFillModeBoth)))
            continue;
        const CAValue modelValue = part ? valueForKey(basic->keyPath) : model;
        const CAValue& from = std::holds_alternative<std::monostate>(basic->fromValue) ? modelValue : basic->fromValue;
        const CAValue& to = std::holds_alternative<std::monostate>(basic->toValue) ? modelValue : basic->toValue;
        const CAValue shown = QSDCAValueInterpolate(from, to, progress);
        if (!part) {
            value = shown;
        } else if (auto* amount = std::get_if<double>(&shown)) {
            value = QSDCATransform3DSetPart(as(value, _transform), transformPart(basic->keyPath), *amount);
        }
    }
    return value;
}

Ref<CALayer> CALayer::presentationLayer() const {
    Ref<CALayer> copy = make<CALayer>();
    for (const char* key :
         {"bounds", "position", "anchorPoint", "transform", "opacity", "hidden", "backgroundColor", "borderColor",
          "borderWidth", "cornerRadius", "shadowColor", "shadowOpacity", "shadowRadius", "shadowOffset", "shadowPath"})
        copy->setValueForKey(presentationValueForKey(key), key);
    copy->_masksToBounds = _masksToBounds;
    copy->_contentsScale = _contentsScale;
    copy->_name = _name;
    return copy;
}

// ---- Coordinates and hit testing ----

namespace {
// This layer's coordinates to the coordinates of `ancestor` (null: the root's superlayer space).
CGAffineTransform toAncestor(const CALayer* layer, const CALayer* ancestor) {
    CGAffineTransform t = CGAffineTransformIdentity;
    for (const CALayer* l = layer; l && l != ancestor; l = l->superlayer())
        t = CGAffineTransformConcat(t, l->transformToSuperlayer());
    return t;
}
}  // namespace

CGPoint CALayer::convertPointToLayer(CGPoint point, const CALayer* layer) const {
    const CGPoint inRoot = CGPointApplyAffineTransform(point, toAncestor(this, nullptr));
    return layer ? CGPointApplyAffineTransform(inRoot, CGAffineTransformInvert(toAncestor(layer, nullptr))) : inRoot;
}

CGPoint CALayer::convertPointFromLayer(CGPoint point, const CALayer* layer) const {
    const CGPoint inRoot = layer ? CGPointApplyAffineTransform(point, toAncestor(layer, nullptr)) : point;
    return CGPointApplyAffineTransform(inRoot, CGAffineTransformInvert(toAncestor(this, nullptr)));
}

CGRect CALayer::convertRectToLayer(CGRect rect, const CALayer* layer) const {
    CGAffineTransform t = toAncestor(this, nullptr);
    if (layer) t = CGAffineTransformConcat(t, CGAffineTransformInvert(toAncestor(layer, nullptr)));
    return CGRectApplyAffineTransform(rect, t);
}

CALayer* CALayer::hitTest(CGPoint point) {
    if (_hidden || _opacity <= 0) return nullptr;
    const CGPoint local = CGPointApplyAffineTransform(point, CGAffineTransformInvert(transformToSuperlayer()));
    if (_masksToBounds && !containsPoint(local)) return nullptr;
    for (auto it = _sublayers.rbegin(); it != _sublayers.rend(); ++it)
        if (CALayer* hit = (*it)->hitTest(local)) return hit;
    return containsPoint(local) ? this : nullptr;
}

// ---- Extents and invalidation ----

CGRect CALayer::subtreeExtents(bool presented) const {
    auto get = [&](const char* key) { return presented ? presentationValueForKey(key) : valueForKey(key); };
    const CGRect bounds = as(get("bounds"), _bounds);
    CGFloat outset = std::max(as(get("borderWidth"), _borderWidth), ownContentOutset()) + 1;
    CGRect extents = CGRectInset(bounds, -outset, -outset);
    if (_shadowOpacity > 0 || (presented && hasAnimations())) {
        const CGFloat radius = as(get("shadowRadius"), _shadowRadius) * 1.5 + 2;
        const CGSize offset = as(get("shadowOffset"), _shadowOffset);
        extents =
            CGRectUnion(extents, CGRectOffset(CGRectInset(bounds, -radius, -radius), offset.width, offset.height));
    }
    if (!_masksToBounds) {
        for (const Ref<CALayer>& sublayer : _sublayers) {
            CGRect sub = sublayer->subtreeExtents(presented);
            if (CGRectIsNull(sub)) continue;
            CGAffineTransform t = sublayer->transformToSuperlayer();
            if (presented && sublayer->hasAnimations()) {
                Ref<CALayer> p = sublayer->presentationLayer();
                t = p->transformToSuperlayer();
            }
            extents = CGRectUnion(extents, CGRectApplyAffineTransform(sub, t));
        }
    }
    return extents;
}

CGRect CALayer::extentsInRoot(bool presented) const {
    CGRect rect = subtreeExtents(presented);
    for (const CALayer* l = this; l->_superlayer; l = l->_superlayer) {
        CGAffineTransform t = l->transformToSuperlayer();
        if (presented && l->hasAnimations()) t = l->presentationLayer()->transformToSuperlayer();
        rect = CGRectApplyAffineTransform(rect, t);
    }
    return rect;
}

void CALayer::invalidateExtents() {
    QSDLayerHost* host = root()->_host;
    if (!host) return;
    if (!CGRectIsNull(lastDrawnExtents)) host->layerTreeNeedsDisplayInRect(lastDrawnExtents);
    host->layerTreeNeedsDisplayInRect(extentsInRoot(false));
    if (hasAnimations()) host->layerTreeNeedsDisplayInRect(extentsInRoot(true));
}
