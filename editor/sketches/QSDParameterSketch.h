// QSDParameterSketch: the small live drawing in the power box below the logo, either a response
// curve that follows the parameters or a scrolling gain-reduction meter. The base owns what every
// sketch shares: its layers' set-up, a display link that drives frames on the main thread, a glide
// from the previous to the new parameter values, the meter hook read every frame, theme colouring
// and the builder that turns arrays of normalised values into layer paths. Each effect's sketch
// derives from it (plugins/<code>/editor/) and fills in the hooks.
//
// Made in two phases: a class object makes the instance without arguments, then
// initWithFrameConfig asks the subclass (shouldInterpolate) and allocates the value arrays.
// `sketchWithClassFrameConfig` does both, so a controller adds any effect's sketch from its class
// object in one call.
//
// Set-up runs once: entering a window builds the subclass's layers the first time only; later
// entries (the editor moved to another window, reopened) reuse them, and only the theme observer and
// the display link follow the window. Values that arrive before the sketch has a window are drawn
// as soon as it gets one.
//
// Ownership: the configuration and the power box are weak; the display link is the sketch's own
// and is stopped when the sketch leaves its window or goes away (it never keeps the sketch alive).
//
// Threads: main thread only. The display link's callback only queues a block on the main queue,
// which draws the frame if the link is still running by then.
#pragma once
#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>
#include <CoreVideo/CVDisplayLink.h>
#include <Foundation/QSDClass.h>
#include <QSDMeteringResult.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATransaction.h>

#include <cstdint>
#include <span>
#include <vector>

#include "model/QSDConfig.h"
#include "panels/QSDPowerBox.h"

// The meter hook: `propProc(propProcRefCon)` answers the effect's meter record, `valid` set when
// the read succeeded.
struct QSDMeteringCallbackStruct {
    QSDMeteringResult (*propProc)(void* refCon) = nullptr;
    void* propProcRefCon = nullptr;
};

class QSDParameterSketch : public NSView {
public:
    // The glide ends at the first frame whose progress reaches this (about five time constants).
    static constexpr float kGlideEnd = 0.9933f;

    // The first phase (a class object's maker); initWithFrameConfig must follow.
    QSDParameterSketch();
    ~QSDParameterSketch() override;
    // The second phase: frame, configuration, value arrays (previous values at every parameter's
    // initial value).
    void initWithFrameConfig(NSRect frame, QSDConfig* config);
    // A new instance of `cls` with both phases; null when `cls` is null or makes no sketch.
    static Ref<QSDParameterSketch> sketchWithClassFrameConfig(const QSDClass* cls, NSRect frame, QSDConfig* config);
    // The class of that name whose code lies in the library that holds this editor's (each view
    // bundle has its own, and two versions of one bundle may be loaded at once), or null.
    static const QSDClass* sketchClassNamed(const std::string& name);

    // ---- Hooks ----
    // Glide between value sets; NO draws each update at once.
    virtual bool shouldInterpolate() const { return true; }
    // Builds the subclass's layers (once, when the sketch first enters a window).
    virtual void addPaths() {}
    virtual void colorSketchWithPrimaryColor(NSColor*) {}
    // YES keeps the display link running and reads the meter every frame.
    virtual bool isMeter() const { return false; }
    virtual double animationTimeInMilliseconds() const { return 250; }
    // Inset of the drawing square (horizontal, vertical).
    virtual NSSize pathInset() const { return NSMakeSize(8, 8); }
    // Draws one frame: the current (gliding) values, the targets and the changed flags of the glide
    // (the flags are the sketch's own array; a subclass may clear flags it ignores).
    virtual void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                             uint8_t* changes) {
        (void)current, (void)dest, (void)changes;
    }
    // One meter step: the frame's duration in seconds and a reading that was read successfully.
    virtual void updateMeterWithDurationWithResult(double duration, const QSDMeteringResult& result) {
        (void)duration, (void)result;
    }
    void viewDidChangeBackingProperties() override;

    // ---- Values ----
    // New targets (one value and one changed flag per parameter id; extra entries are ignored).
    void updateWithParameterValuesChangesAnimate(std::span<const float> values, std::span<const uint8_t> changes,
                                                 bool animate);

    const QSDMeteringCallbackStruct& meteringCallback() const { return _meteringCallback; }
    virtual void setMeteringCallback(QSDMeteringCallbackStruct callback) { _meteringCallback = callback; }
    QSDPowerBox* powerbox() const { return _powerbox.get(); }
    virtual void setPowerbox(QSDPowerBox* powerbox) { _powerbox = powerbox; }
    QSDConfig* config() const { return _config.get(); }
    void setConfig(QSDConfig* config) { _config = config; }

    // ---- Layers and paths ----
    // A shape layer over the whole sketch, stroked white at `alpha`, unfilled, 2 wide, with round caps
    // and joins.
    Ref<CAShapeLayer> styledShapeLayerWithAlpha(CGFloat alpha) const;
    // The dashed reference line at `value` across the drawing area, inserted behind everything in
    // `superlayer`; it takes the theme's colour at 0.35.
    CAShapeLayer* addDashedLineAtValueHorizontalSuperlayer(float value, bool horizontal, CALayer* superlayer);
    // One line of `count` values, rounded to device pixels.
    void updatePathHorizontalPointsCount(CAShapeLayer* layer, bool horizontal, const float* values, int count);
    // `lineCount` lines of `pointCount` values each, into one path that replaces the layer's at once
    // (never animated: paths change every frame). Horizontal: values are heights (clipped to
    // [-1, 2], optionally rounded to the layer's device pixels) at evenly spaced x across the area.
    // Vertical: values are x positions at evenly spaced heights. One point draws a flat line
    // across the area; none leaves the path empty.
    void updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(CAShapeLayer* layer, bool horizontal,
                                                                             const float* const* lines, int pointCount,
                                                                             int lineCount, bool round);
    // The drawing area: the largest square centred in the layer's superlayer (the view without
    // one), inset by pathInset.
    CGRect getPathBounds(const CALayer* layer) const;
    CAShapeLayer* centerLine() const { return _centerLine.get(); }

    // ---- Visibility, theme, frames ----
    // A click hides the sketch, the next shows it again (meters keep measuring while hidden).
    bool acceptsFirstMouse(NSEvent*) override { return true; }
    void mouseDown(NSEvent*) override {}
    void mouseUp(NSEvent* event) override;
    void toggleVisible(bool visible);
    bool isVisible() const;
    void themeUpdated(NSNotification* notification);
    void viewDidMoveToWindow() override;
    // One display frame of `duration` seconds (the display link's, on the main thread).
    void getFrameWithDuration(double duration);
    CVDisplayLink* displayLinkObject() const { return displayLink.get(); }

    // Glide state (for tests and subclasses).
    bool interpolating() const { return _interpolating; }
    float interpProgress() const { return _interpProgress; }
    float timeConstant() const { return _timeConstant; }
    int64_t numParams() const { return _numParams; }

protected:
    // Sends the meter hook and, when its read succeeded, updateMeterWithDurationWithResult.
    void updateMeterWithDuration(double duration);
    // Inside a transaction with implicit animations off.
    template <class F>
    static void withoutAnimation(F&& change) {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        change();
        CATransaction::commit();
    }
    bool pathsAdded() const { return _pathsAdded; }

private:
    static CVReturn displayLinkOutput(CVDisplayLinkRef link, const CVTimeStamp* now, const CVTimeStamp* output,
                                      CVOptionFlags flagsIn, CVOptionFlags* flagsOut, void* context);
    void stopDisplayLink();
    void startDisplayLink();

    int64_t _numParams = 0;
    bool _shouldInterpolate = true;
    std::vector<float> _parameterValuesPrev, _parameterValues, _parameterValuesInterp;
    std::vector<uint8_t> _changes;
    float _interpProgress = 0;
    bool _interpolating = false;
    float _timeConstant = 0;
    Ref<CVDisplayLink> displayLink;
    Ref<CAShapeLayer> _centerLine;
    Weak<QSDConfig> _config;
    Weak<QSDPowerBox> _powerbox;
    QSDMeteringCallbackStruct _meteringCallback;
    bool _pathsAdded = false;             // the subclass's layers exist (built once)
    bool _pendingDraw = false;            // values without a glide arrived before the layers existed
    NSWindow* _observedWindow = nullptr;  // whose theme changes the sketch hears (compared only)
};
