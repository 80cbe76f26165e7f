// QSDPresetControl: the preset chooser of the preset bar. The current preset's name sits between
// a "previous" arrow at the left and a "next" arrow at the right, each set off by a thin divider.
// A click on an arrow (or up to 20 points above or below it) steps to the previous or next preset,
// wrapping at the ends; a click on the name tells the delegate that the click meant nothing (the
// controller then opens or closes the presets drawer). The name is set in italics while the
// current preset has been edited (`inaccurate`).
//
// Choosing a preset is not a gesture on any parameter of the effect: the control reports no
// interaction "began" or "ended" to its delegate, and a press with Option does not reset it. It
// never shows a focus outline.
//
// Threads: main thread only.
#pragma once
#include "controls/QSDCycleControl.h"

class QSDPresetControl final : public QSDCycleControl {
public:
    QSDPresetControl(NSRect frame, QSDParameter* parameter);

    // The arrows: a column up to 44 points wide at `edge`, the glyph centred in a 12-point strip.
    Ref<CATextLayer> addCrementerWithGlyphEdge(const std::string& glyph, CGRectEdge edge);
    Ref<CALayer> addDividerWithX(CGFloat x);

    Ref<NSAttributedString> attributedStringForStringValueColor(const std::string& text, NSColor* color) override;
    void setHighlit(bool) override {}

    void handleMouseDownEvent(NSEvent* event) override;
    void handleMouseUpEvent(NSEvent* event) override;

    CATextLayer* inc() const { return _inc.get(); }
    CATextLayer* dec() const { return _dec.get(); }
    CALayer* dividerInc() const { return _dividerInc.get(); }
    CALayer* dividerDec() const { return _dividerDec.get(); }

    void themeDidChange(NSNotification* notification) override;

private:
    void colourArrowsAndDividers();

    Ref<CATextLayer> _inc, _dec;
    Ref<CALayer> _dividerInc, _dividerDec;
    bool _pressed = false;  // a press was accepted; its release acts
};
