/*
 * Base view for the editor's live sketches. initWithFrameConfig sizes the value arrays.
 * viewDidMoveToWindow builds the subclass's layers once, applies scale and theme, and creates a
 * display link for that window. The link's callback queues getFrameWithDuration on the main queue.
 * Each frame first runs the meter step for meter sketches, then advances an exponential glide from
 * _parameterValuesPrev toward _parameterValues. It hands the current values, targets and change
 * flags to the subclass hook, which draws through the shared path builder. Sketches without a
 * glide skip the link and draw directly from updateWithParameterValuesChangesAnimate, or later
 * from viewDidMoveToWindow when values came before the layers.
 */
#include "sketches/QSDParameterSketch.h"

#include <AppKit/NSWindow.h>
#include <QuartzCore/CATransaction.h>
#include <dispatch/dispatch.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "drawing/QSDUITheme.h"

QSDParameterSketch::QSDParameterSketch() = default;

QSDParameterSketch::~QSDParameterSketch() {
    // The link never keeps the sketch alive: stop it so that no queued frame reaches a sketch gone.
    stopDisplayLink();
    // Drops the theme observation registered in viewDidMoveToWindow, so no notification is sent to
    // the sketch after it is gone.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void QSDParameterSketch::initWithFrameConfig(NSRect frame, QSDConfig* config) {
    setFrame(frame);
    setWantsLayer(true);
    _config = config;
    // A null configuration or a negative count leaves zero parameters, and every value array is
    // then empty.
    _numParams = config ? std::max<int64_t>(config->numParameters(), 0) : 0;
    _shouldInterpolate = shouldInterpolate();
    _interpolating = false;
    // The targets are kept without a glide too: values may arrive before there is anything to draw.
    _parameterValues.assign(_numParams, 0.0f);
    _changes.assign(_numParams, 0);
    if (_shouldInterpolate) {
        _parameterValuesPrev.assign(_numParams, 0.0f);
        _parameterValuesInterp.assign(_numParams, 0.0f);
        if (config)
            config->enumerateParametersWithBlock([&](QSDParameter* parameter, QSDClump*) {
                const int64_t id = parameter->pid();
                // Ids outside [0, _numParams) are skipped, so the glide's starting values never
                // write past the arrays.
                if (id >= 0 && id < _numParams) _parameterValuesPrev[id] = parameter->initialValue();
            });
    }
}

Ref<QSDParameterSketch> QSDParameterSketch::sketchWithClassFrameConfig(const QSDClass* cls, NSRect frame,
                                                                       QSDConfig* config) {
    if (!cls) return nullptr;
    Ref<NSObject> object = cls->make();
    // The cast is null when the class makes something other than a sketch; null is then returned
    // without the second phase.
    Ref<QSDParameterSketch> sketch(dynamic_cast<QSDParameterSketch*>(object.get()));
    if (sketch) sketch->initWithFrameConfig(frame, config);
    return sketch;
}

const QSDClass* QSDParameterSketch::sketchClassNamed(const std::string& name) {
    // Libraries are told apart by their load address: an editor linked into a program is found there
    // as well as in a bundle.
    static const int anchor = 0;
    auto libraryOf = [](const void* address) -> const void* {
        Dl_info info{};
        return dladdr(address, &info) ? info.dli_fbase : nullptr;
    };
    // The base address of the library holding this function's static; a class matches only when
    // its code shares that base. The first match wins.
    const void* own = libraryOf(&anchor);
    for (const QSDClass* cls : QSDClassRegistry::classesNamed(name))
        if (libraryOf(cls->codeAddress()) == own) return cls;
    return nullptr;
}

// ---- Values ----

void QSDParameterSketch::updateWithParameterValuesChangesAnimate(std::span<const float> values,
                                                                 std::span<const uint8_t> changes, bool animate) {
    // Only the overlap of both spans and the parameter count is read; the rest of each array keeps
    // its earlier values.
    const size_t n = std::min<size_t>({values.size(), changes.size(), (size_t)_numParams});
    std::copy_n(values.begin(), n, _parameterValues.begin());
    if (!_shouldInterpolate) {
        // A flag from an earlier update survives only while that update is still waiting to be
        // drawn. For example, a pending flag 1 with a new flag 0 stays 1; after a draw, the old
        // flag is replaced.
        for (size_t i = 0; i < n; ++i) _changes[i] = (_changes[i] && _pendingDraw) || changes[i];
        if (!_pathsAdded) {
            _pendingDraw = true;  // drawn when the layers exist
            return;
        }
        _pendingDraw = false;
        // Current and target are the same array: there is no glide, so the targets are drawn as
        // they are.
        getFrameForParameterValuesDestValuesChanges(_parameterValues.data(), _parameterValues.data(), _changes.data());
        return;
    }
    _interpolating = true;
    // Progress restarts, but _parameterValuesPrev is left as is, so a new glide starts from
    // wherever the last one had reached.
    _interpProgress = 0;
    if (!CVDisplayLinkIsRunning(displayLink)) {
        // A fresh glide replaces the flags; a glide still running ORs them in (below), so a
        // parameter that was moving keeps its flag.
        std::copy_n(changes.begin(), n, _changes.begin());
        // Without animation, previous equals target, so the next frame's blend is the target
        // itself and the glide ends on the first frame.
        if (!animate) std::copy_n(values.begin(), n, _parameterValuesPrev.begin());
        // Without a window there is no link yet, and this does nothing; viewDidMoveToWindow starts
        // the link because _interpolating is now set.
        startDisplayLink();
    } else {
        for (size_t i = 0; i < n; ++i) _changes[i] |= changes[i];
        if (!animate) std::copy_n(values.begin(), n, _parameterValuesPrev.begin());
    }
}

// ---- Display link ----

CVReturn QSDParameterSketch::displayLinkOutput(CVDisplayLinkRef link, const CVTimeStamp*, const CVTimeStamp* output,
                                               CVOptionFlags, CVOptionFlags*, void* context) {
    // Runs on the link's own thread. The frame duration is the refresh period over its time scale,
    // e.g. 1/60 ≈ 0.0167 s; a missing or zero scale gives 0.
    const double duration =
        output && output->videoTimeScale > 0 ? double(output->videoRefreshPeriod) / output->videoTimeScale : 0;
    // The block holds its own reference to the link, so it can ask whether the link still runs
    // even after stopDisplayLink has released it.
    Ref<CVDisplayLink> keep(link);
    auto* sketch = static_cast<QSDParameterSketch*>(context);
    // A link stopped before the block runs (the sketch left its window or went away) draws nothing.
    dispatch_async(dispatch_get_main_queue(), [keep, sketch, duration] {
        if (CVDisplayLinkIsRunning(keep) && keep->context == sketch) sketch->getFrameWithDuration(duration);
    });
    return kCVReturnSuccess;
}

void QSDParameterSketch::startDisplayLink() {
    if (displayLink) CVDisplayLinkStart(displayLink);
}

void QSDParameterSketch::stopDisplayLink() {
    if (!displayLink) return;
    CVDisplayLinkStop(displayLink);
    // Clearing the callback before releasing the link means no further output calls carry a
    // pointer to this sketch.
    CVDisplayLinkSetOutputCallback(displayLink, nullptr, nullptr);
    displayLink = nullptr;
}

void QSDParameterSketch::getFrameWithDuration(double duration) {
    // Meters are stepped before the glide check, so they keep measuring while no glide is running.
    if (isMeter()) updateMeterWithDuration(duration);
    if (!_shouldInterpolate || !_interpolating) return;
    const float tc = _timeConstant;
    for (int64_t i = 0; i < _numParams; ++i)
        _parameterValuesInterp[i] = _parameterValues[i] * (1 - tc) + _parameterValuesPrev[i] * tc;
    getFrameForParameterValuesDestValuesChanges(_parameterValuesInterp.data(), _parameterValues.data(),
                                                _changes.data());
    // After k frames the progress is 1 - tc^k. With 250 ms at 60 Hz, tc = exp(-1/3) ≈ 0.72, so the
    // progress first reaches kGlideEnd after about 16 frames.
    _interpProgress = tc * _interpProgress + (1 - tc);
    if (_interpProgress >= kGlideEnd) {
        // The last frame draws the exact targets, so the glide never stops short of them.
        getFrameForParameterValuesDestValuesChanges(_parameterValues.data(), _parameterValues.data(), _changes.data());
        _interpolating = false;
        // Meters keep the link running for their readings; other sketches stop it until the next
        // update.
        if (!isMeter()) CVDisplayLinkStop(displayLink);
        _parameterValuesPrev = _parameterValues;
    } else {
        _parameterValuesPrev = _parameterValuesInterp;
    }
}

void QSDParameterSketch::updateMeterWithDuration(double duration) {
    if (!_meteringCallback.propProc) return;
    // The hook is called on the main thread every frame; a failed read skips the meter step for
    // that frame, leaving the trace unchanged.
    const QSDMeteringResult result = _meteringCallback.propProc(_meteringCallback.propProcRefCon);
    if (result.valid) updateMeterWithDurationWithResult(duration, result);
}

// ---- Window ----

void QSDParameterSketch::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    // Any link of the previous window is dropped first; a new one is made below for the new window
    // only.
    stopDisplayLink();
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // The observer was registered against the old window object, so it is removed before
    // _observedWindow is replaced.
    if (_observedWindow) center->removeObserverNameObject(this, QSDUIThemeUpdatedNotification, nullptr);
    _observedWindow = nullptr;
    NSWindow* window = this->window();
    if (!window) return;
    if (!_pathsAdded) {
        addPaths();
        _pathsAdded = true;
    }
    // The layers exist by now, so the window's scale and the theme colours reach them immediately.
    viewDidChangeBackingProperties();
    themeUpdated(nullptr);
    center->addObserverSelectorNameObject(this, QSD_SELECTOR(QSDParameterSketch, themeUpdated),
                                          QSDUIThemeUpdatedNotification, window);
    _observedWindow = window;
    CVDisplayLinkCreateWithActiveCGDisplays(&displayLink);
    CVDisplayLinkSetOutputCallback(displayLink, &QSDParameterSketch::displayLinkOutput, this);
    if (_shouldInterpolate) {
        const CVTime period = CVDisplayLinkGetNominalOutputVideoRefreshPeriod(displayLink);
        // Refresh rate in frames per second from the nominal period, for example 1/60 s gives 60;
        // 60 is used when the period is unknown.
        const float rate = period.timeValue > 0 ? float(period.timeScale) / float(period.timeValue) : 60.0f;
        // The animation time divided by 5 is the glide's time constant in seconds. For example,
        // 250 ms gives 0.05 s, which is 3 frames at 60 Hz, so tc = exp(-1/3).
        _timeConstant = std::exp(-1.0f / (float(animationTimeInMilliseconds() / 5000.0) * rate));
    }
    // A glide that was asked for before the sketch had a window starts now.
    if (isMeter() || (_shouldInterpolate && _interpolating)) startDisplayLink();
    if (!_shouldInterpolate && _pendingDraw) {
        _pendingDraw = false;
        getFrameForParameterValuesDestValuesChanges(_parameterValues.data(), _parameterValues.data(), _changes.data());
    }
}

void QSDParameterSketch::viewDidChangeBackingProperties() {
    NSView::viewDidChangeBackingProperties();
    if (window()) layer()->setContentsScale(window()->backingScaleFactor());
}

// ---- Theme and visibility ----

void QSDParameterSketch::themeUpdated(NSNotification*) {
    // Implicit animations are off, so a theme change recolours at once instead of fading.
    withoutAnimation([&] {
        NSColor* color = QSDUITheme::theme()->backgroundColor();
        if (_centerLine) _centerLine->setStrokeColor(color->colorWithAlphaComponent(0.35)->cgColorValue());
        colorSketchWithPrimaryColor(color);
    });
}

void QSDParameterSketch::mouseUp(NSEvent*) { toggleVisible(!isVisible()); }

void QSDParameterSketch::toggleVisible(bool visible) { layer()->setOpacity(visible ? 1.0f : 0.0f); }

// Hiding sets opacity to 0, so any opacity above 0 counts as visible; drawing and metering go on
// either way.
bool QSDParameterSketch::isVisible() const { return layer()->opacity() > 0; }

// ---- Layers and paths ----

Ref<CAShapeLayer> QSDParameterSketch::styledShapeLayerWithAlpha(CGFloat alpha) const {
    Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    shape->setStrokeColor(CGColorCreateGenericRGB(1, 1, 1, alpha));
    shape->setFillColor(CGColorCreateGenericRGB(0, 0, 0, 0));
    shape->setLineWidth(2);
    shape->setLineCap(kCALineCapRound);
    shape->setLineJoin(kCALineJoinRound);
    // Over the whole sketch, so that a change of its path redraws wherever the path goes.
    shape->setFrame(bounds());
    if (window()) shape->setContentsScale(window()->backingScaleFactor());
    return shape;
}

CAShapeLayer* QSDParameterSketch::addDashedLineAtValueHorizontalSuperlayer(float value, bool horizontal,
                                                                           CALayer* superlayer) {
    // Only one dashed line exists at a time: a second call replaces the first.
    if (_centerLine) _centerLine->removeFromSuperlayer();
    _centerLine = styledShapeLayerWithAlpha(1);
    _centerLine->setLineDashPattern({3});
    _centerLine->setLineWidth(2);
    // Index 0 puts the line behind every other sublayer of `superlayer`.
    superlayer->insertSublayerAtIndex(_centerLine, 0);
    // Two equal values draw a flat line across the whole area at that value.
    const float values[2] = {value, value};
    updatePathHorizontalPointsCount(_centerLine, horizontal, values, 2);
    return _centerLine;
}

void QSDParameterSketch::updatePathHorizontalPointsCount(CAShapeLayer* layer, bool horizontal, const float* values,
                                                         int count) {
    const float* lines[1] = {values};
    // Always rounded, so single lines sit on device pixel rows.
    updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(layer, horizontal, lines, count, 1, true);
}

void QSDParameterSketch::updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(
    CAShapeLayer* layer, bool horizontal, const float* const* lines, int pointCount, int lineCount, bool round) {
    if (!layer) return;
    const CGRect b = getPathBounds(layer);
    const CGFloat scale = layer->contentsScale() > 0 ? layer->contentsScale() : 1;
    Ref<CGPath> path = CGPathCreateMutable();
    // Position of point i along the line: one point spans the whole area.
    auto along = [&](int i) -> CGFloat { return pointCount > 1 ? CGFloat(i) / (pointCount - 1) : 0; };
    for (int line = 0; line < lineCount && pointCount > 0; ++line) {
        const float* values = lines[line];
        if (!values) continue;
        auto point = [&](int i) -> CGPoint {
            float v = values[i];
            if (horizontal) {
                // Clips to [-1, 2]; NaN fails the comparison and takes -1.
                v = v >= -1 ? std::min(v, 2.0f) : -1.0f;  // NaN lands at the bottom clip, like -inf
                CGFloat y = b.origin.y + v * b.size.height;
                // Floors to a device pixel row, then moves to the row's centre. For example, at
                // scale 2, y = 10.3 becomes 10 + 0.25 = 10.25.
                if (round) y = std::floor(y * scale) / scale + 0.5 / scale;
                return CGPointMake(b.origin.x + b.size.width * along(i), y);
            }
            if (!std::isfinite(v)) v = 0;
            return CGPointMake(b.origin.x + v * b.size.width, b.origin.y + b.size.height * along(i));
        };
        const CGPoint first = point(0);
        CGPathMoveToPoint(path, nullptr, first.x, first.y);
        for (int i = 1; i < pointCount; ++i) {
            const CGPoint p = point(i);
            CGPathAddLineToPoint(path, nullptr, p.x, p.y);
        }
        // A single point gets a second one at the far edge, so it draws a line rather than
        // nothing.
        if (pointCount == 1) {
            if (horizontal)
                CGPathAddLineToPoint(path, nullptr, CGRectGetMaxX(b), first.y);
            else
                CGPathAddLineToPoint(path, nullptr, first.x, CGRectGetMaxY(b));
        }
    }
    // The path is replaced within a transaction that has implicit animations off, so the new shape
    // shows at once.
    withoutAnimation([&] { layer->setPath(path); });
}

CGRect QSDParameterSketch::getPathBounds(const CALayer* layer) const {
    const CGRect area = layer && layer->superlayer() ? layer->superlayer()->bounds() : bounds();
    const float w = std::floor((float)area.size.width), h = std::floor((float)area.size.height);
    const float x = std::floor((float)area.origin.x), y = std::floor((float)area.origin.y);
    const float side = std::min(w, h);
    // Centres the square. For example, a 100 × 60 area gives side 60 and dx 20; with an 8 × 8
    // inset the result is (x + 28, y + 8, 44, 44).
    const float dx = w > side ? std::floor((w - side) / 2) : 0;
    const float dy = h > side ? std::floor((h - side) / 2) : 0;
    const NSSize inset = pathInset();
    return CGRectMake(x + dx + inset.width, y + dy + inset.height, side - 2 * inset.width, side - 2 * inset.height);
}
