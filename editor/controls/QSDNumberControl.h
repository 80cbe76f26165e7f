// QSDNumberControl: a numeric parameter as its value readout in a pill of the parameter's colour,
// with a darker bar inside that grows with the value and two small triangles that fade out at the
// ends of the range. Dragging along the control's axis changes the value (150 points of travel
// per range; Command drags fine, Shift snaps coarse); a click does not cycle. It also shows the
// number the user types in place of the value.
//
// While a drag runs, the axis's resize cursor stays, wherever the pointer goes; the release
// always takes it away again.
//
// Threads: main thread only.
#pragma once
#include "controls/QSDCycleControl.h"

class QSDNumberControl final : public QSDCycleControl, public QSDTransientBufferDisplay {
public:
    QSDNumberControl(NSRect frame, QSDParameter* parameter);
    ~QSDNumberControl() override;

    // A centred text layer holding one icon-font glyph (the step triangles; the preset control's
    // arrows).
    static Ref<CATextLayer> triangleForSymbolColorSize(const std::string& symbol, NSColor* color, CGFloat size);
    static Ref<NSAttributedString> attributedStringForTriangleColorSize(const std::string& symbol, NSColor* color,
                                                                        CGFloat size);

    Ref<NSAttributedString> attributedStringForFloatValue(float value) override;
    Ref<NSColor> backgroundColorForFloatValue(float value) override;
    void typesetAttributedStringValueBackgroundColor(const NSAttributedString* text, NSColor* background) override;
    void willUpdateHighlightWithFramePositionRoundingInset(CGRect frame, CGPoint position, double rounding,
                                                           bool inset) override;
    void setFloatValue(float value) override;
    void setPreventInteraction(bool prevent) override;
    bool incrementOnMouseUp() const override { return false; }

    void handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    void handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    void handleMouseUpWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    // How much faster or slower than the normal 1/150 of the range per point the value moves.
    float diffMultForGranularityFloatValue(QSDGranularity granularity, float value) const;
    void resetCursorRects() override;

    // QSDTransientBufferDisplay
    void displayTransientBufferValue(const NSAttributedString* text) override;
    void discardTransientBufferValue() override;
    double transientStringPreferredFontSize() override { return 14; }
    bool displayingTransientBufferValue() const override { return _displayingTransientBufferValue; }
    void setDisplayingTransientBufferValue(bool displaying) override { _displayingTransientBufferValue = displaying; }

    CATextLayer* inc() const { return _inc.get(); }
    CATextLayer* dec() const { return _dec.get(); }
    CALayer* ind() const { return _ind.get(); }
    bool horizontal() const { return _horizontal; }

    // The opacity of the increment triangle at the fraction f of the range (the decrement
    // triangle's is that of 1 - f): fully visible up to f = 0.84, gone at f = 1.
    static float triangleOpacityAtFraction(float f);

private:
    void placeTriangles();
    void showFraction();
    NSCursor* dragCursor() const;
    void endDrag();

    double _startPoint = 0;
    float _startValue = 0;
    float _startPercentage = 0;
    float _diffWas = 0;
    float _range = 100;
    bool _horizontal = false;
    Ref<CATextLayer> _inc, _dec;
    Ref<CALayer> _ind;
    bool _displayingTransientBufferValue = false;
    bool _cursorPushed = false;  // a drag's cursor is pushed and waits for its release
};
