// QSDFocusBorder: the dashed "marching ants" outline a value control shows around its value while
// the keyboard focus is on it. Each control makes one and decides where it lies (updateWithFrame)
// and whether it shows (its opacity); while it shows, the dashes travel around it for ever.
//
// The dash pattern is fitted to the outline's length at every opacity change, so a whole number of
// dash periods (3 on, 2 off, scaled) closes the outline without a seam. The length is taken from the
// layer's bounds, not its frame: a control that shows a half-size outline through a scale transform
// still gets a seamless pattern.
//
// Threads: main thread.
#pragma once
#include <AppKit/NSColor.h>
#include <QuartzCore/CAShapeLayer.h>

class QSDFocusBorder : public CAShapeLayer {
public:
    // Hidden (opacity 0), no fill, 2-point butt-capped dashes with round joins.
    QSDFocusBorder();
    static Ref<QSDFocusBorder> layer() { return make<QSDFocusBorder>(); }

    // The owner's colour; the outline strokes it at 70 % alpha.
    NSColor* strokeNSColor() const { return _strokeNSColor.get(); }
    void setStrokeNSColor(NSColor* color);

    // A rounded rectangle of the frame's size with corners of `rounding` points, placed at `frame`.
    // The dash pattern follows at the next opacity change.
    void updateWithFrameRounding(CGRect frame, double rounding);
    double rounding() const { return _rounding; }

    // Shows (> 0) or hides the outline; showing fits the dashes and starts them moving, hiding
    // stops them.
    void setOpacity(float opacity) override;
    void animate(bool on);

    // The outline's length for its current bounds and rounding.
    double perimeter() const;

    static constexpr const char* kPhaseShiftKey = "PhaseShift";

private:
    double _rounding = 0;
    Ref<NSColor> _strokeNSColor;
};

// A "lineDashPhase" animation from 0 to `value` over `duration` seconds, repeating for as long as it
// stays attached.
Ref<CABasicAnimation> PhaseShiftingAnimationToValue(double value, double duration);
