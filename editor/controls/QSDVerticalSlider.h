// QSDVerticalSlider: the value control of the Slider type, vertical or horizontal by the
// parameter's "horizontal" flag. A track with end caps, optional cue symbols and tick marks, and a
// handle that carries the readout: a rounded pill in the parameter's colour with the value in white.
//
// Geometry: the handle's centre moves between `lowest` and `highest` along the axis (y, or x for a
// horizontal slider); values map to fractions (the parameter's linear or logarithmic scale) and
// fractions to positions between those two. A slider too short for its handle has no track
// length: it then keeps its value under the pointer (no division by zero, no NaN) and the wheel
// still steps it.
//
// Interaction: a press on the track moves the handle there (animated) and sends the value; a press
// on the pill grabs the handle where it was touched; a press on a cue symbol or near a tick mark
// selects its value. Drags follow the pointer with the normal or coarse step, or move slowly with
// the fine key (Command, Control on Linux). The wheel moves the handle by scaled points.
// Values set from outside while the user holds the mouse, and values from the user's own gesture
// while the handle still moves, are held back and applied at most 0.1 s after the gesture ends.
//
// The hit areas of the cue symbols and tick marks are laid out with the geometry (not while
// drawing), so a press before the first draw works; the track redraws when the theme changes.
//
// Threads: main thread only.
#pragma once
#include <Foundation/NSNotificationCenter.h>
#include <QuartzCore/CATextLayer.h>

#include <optional>
#include <vector>

#include "controls/QSDFloatControl.h"

class QSDVerticalSlider : public QSDFloatControl, public QSDTransientBufferDisplay {
public:
    QSDVerticalSlider(NSRect frame, QSDParameter* parameter);
    ~QSDVerticalSlider() override;

    // Values
    void setFloatValue(float value) override { setFloatValueFromInteraction(value, false); }
    // `fromInteraction`: the value came from this slider's own gesture.
    void setFloatValueFromInteraction(float value, bool fromInteraction);
    void retrySettingLatentValue();
    void resetToInitialValue() override;

    // Gesture hooks
    void handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities g) override;
    void handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities g) override;
    void handleMouseUpWithEventGranularities(NSEvent* event, QSDGranularities g) override;
    void handleScrollWithEventStartDeltaGranularities(NSEvent* event, float start, double delta,
                                                      QSDGranularities g) override;
    // The fine drag's speed factor (1 unless `granularity` is fine).
    double diffMultForGranularityFloatValue(QSDGranularity granularity, float value) const;

    void setHighlit(bool highlit) override;
    void fadeInHandle();

    // QSDTransientBufferDisplay
    void displayTransientBufferValue(const NSAttributedString* text) override;
    void discardTransientBufferValue() override;
    double transientStringPreferredFontSize() override { return 16; }
    // The readout's value size in points: 16, or less where the badge is narrowed to its slider.
    CGFloat readoutFontSize() const;
    bool displayingTransientBufferValue() const override { return _displayingTransientBufferValue; }
    void setDisplayingTransientBufferValue(bool displaying) override { _displayingTransientBufferValue = displaying; }

    // Layout
    void setFrame(NSRect frame) override;
    void viewDidChangeBackingProperties() override;
    void viewWillMoveToWindow(NSWindow* window) override;
    CGSize trackOffset() const;
    CGRect trackContainingRect() const;
    // The track's rectangle (28 points across the axis, from the minimum's to the maximum's position).
    CGRect trackRect() const;

    // Drawing (the track layer's delegate)
    void drawLayerInContext(CALayer* layer, CGContextRef context) override;

    // Hit areas of the cue symbols (first, one per symbol, in order) and of the tick marks.
    struct CueRect {
        CGRect rect;
        bool indexed;  // a cue symbol (its index is its place in the list); else a tick
        float value;   // a tick's value
    };
    const std::vector<CueRect>& cueRects() const { return _cueRects; }
    // Lays out (and with a context, draws) the cue symbols along the track `track`.
    std::vector<CueRect> cueRectsDrawnAdjacentToTrackContextDisplay(CGRect track, CGContextRef context,
                                                                    QSDCueSymbolDisplay display) const;
    std::vector<CueRect> rectsFromTickmarksContextHorizontalMinor(const std::vector<float>& ticks, CGContextRef context,
                                                                  bool horizontal, bool minor) const;

    // Readout
    Ref<NSAttributedString> attributedStringForDisplayValue(float value) const;
    static Ref<NSAttributedString> formattedReadoutStringForValueSuffixFontSize(const std::string& value,
                                                                                const std::string& suffix, double size);
    void setDisplayValue(float value) { setDisplayValueIgnoringMemoized(value, false); }
    void setDisplayValueIgnoringMemoized(float value, bool ignoringMemoized);
    void setReadoutString(const NSAttributedString* text);

    // Mapping
    float percentageFromPositionValue(float position) const;
    float positionValueFromPercentage(float percentage) const;
    float positionValueFromFloatValue(float value) const;
    float floatValueFromPositionValueGranularity(float position, QSDGranularity granularity) const;
    double handleValue() const;
    double idealHandleValue() const;
    double relevantFromPoint(NSPoint point) const { return _horizontal ? point.x : point.y; }
    float positionValueFromPointWithOffset(NSPoint point, bool withOffset) const;

    // Moving the handle
    void moveToValueAnimate(double position, bool animate);
    void updatePositionFloatValueAnimateSendAction(double position, float value, bool animate, bool sendAction);
    void normalizeAndMoveToPositionAnimateSendActionGranularity(double position, bool animate, bool sendAction,
                                                                QSDGranularity granularity);
    void moveToExactFloatValue(float value);

    // State, for the wrapper and tests
    double lowest() const { return _lowest; }
    double highest() const { return _highest; }
    double range() const { return _range; }
    bool horizontal() const { return _horizontal; }
    bool dragging() const { return _dragging; }
    bool writeLocked() const { return _writeLocked; }
    CALayer* trackLayer() const { return _background.get(); }
    CALayer* handleLayer() const { return _readoutBulb.get(); }
    CALayer* pillLayer() const { return _readoutBg.get(); }
    CATextLayer* readoutLayer() const { return _readout.get(); }
    QSDFocusBorder* readoutBorder() const { return _readoutBorder.get(); }

    void themeDidChange(NSNotification*);

private:
    void configureBackgroundLayer();
    void calculateSliderPixelExtents();
    void sizeReadoutToFitWidestValue();
    void layoutCueRects();
    bool handleIsMoving() const;
    void scheduleLatentRetry();
    void endGesture();
    NSPoint locationInView(NSEvent* event) const;

    bool _setOnce = false;
    double _clickOffset = 0;
    double _lowest = 0, _highest = 0, _range = 0;
    double _percentageWas = 0, _naivePercentageWas = 0;
    bool _writeLocked = false, _dragging = false;
    float _latentValue = 0;
    bool _latentPending = false;
    std::optional<float> _memoizedDisplayValue;
    bool _horizontal = false;
    Ref<CALayer> _background;
    Ref<CALayer> _readoutBulb;
    Ref<CALayer> _readoutBg;
    Ref<QSDFocusBorder> _readoutBorder;
    Ref<CATextLayer> _readout;
    bool _displayingTransientBufferValue = false;
    std::vector<CueRect> _cueRects;
    // A badge narrowed to its slider writes every value smaller, in these fonts (none at full size).
    Ref<NSFont> _narrowValueFont, _narrowSuffixFont;
};
