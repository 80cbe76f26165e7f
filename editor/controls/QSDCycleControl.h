// QSDCycleControl: a parameter's value shown as text or as an icon glyph, on a pill-shaped ground
// in the styles that have one, advanced to the next value by each click. The click acts on the
// release, so the press has reported "began" and the release reports "ended" after the change.
//
// It is also the base of the on/off switches (QSDBooleanControl, QSDGlowingBooleanControl), the
// number control and the preset control, which reuse its pill, text layer, typesetting and pulse
// and choose their own texts and colours through the virtual colour and text functions.
//
// The pill grows to fit the widest text shown so far and never shrinks, so a control does not
// jump in width as its value changes. Colours come from the theme in force and follow a theme
// change.
//
// Threads: main thread only.
#pragma once
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CATextLayer.h>

#include "controls/QSDFloatControl.h"

class NSNotification;

class QSDCycleControl : public QSDFloatControl {
public:
    QSDCycleControl(NSRect frame, QSDParameter* parameter);
    ~QSDCycleControl() override;

    static constexpr CGFloat defaultTextFontSize = 13;
    // The size of a value shown as an icon glyph.
    virtual CGFloat defaultIconFontSize() const { return 20; }

    void setFloatValue(float value) override;
    void setDimmed(bool dimmed) override;
    void setPreventInteraction(bool prevent) override;
    // Shows the focus outline only while the control can show one.
    void setHighlit(bool highlit) override;
    bool canHighlight() const { return _canHighlight; }
    // The value shown is not exact (an edited preset): the text is set in italics.
    bool inaccurate() const { return _inaccurate; }
    void setInaccurate(bool inaccurate);

    CALayer* bg() const { return _bg.get(); }
    CATextLayer* value() const { return _value.get(); }

    // Typesets the current value with its colours.
    void refreshAppearance();
    virtual Ref<NSAttributedString> attributedStringForFloatValue(float value);
    virtual Ref<NSAttributedString> attributedStringForStringValueColor(const std::string& text, NSColor* color);
    virtual Ref<NSColor> colorForFloatValue(float value);
    virtual Ref<NSColor> backgroundColorForFloatValue(float value);
    // Shows `text` with the pill in `background` (where the style has a coloured pill).
    virtual void typesetAttributedStringValueBackgroundColor(const NSAttributedString* text, NSColor* background);
    static Ref<NSAttributedString> modifyAttributedStringWithAttributes(const NSAttributedString* text,
                                                                        const NSAttributes& attributes);
    virtual void willUpdateHighlightWithFramePositionRoundingInset(CGRect frame, CGPoint position, double rounding,
                                                                   bool inset);

    // Whether the release advances the value (not for the number control, which drags).
    virtual bool incrementOnMouseUp() const { return true; }
    void handleMouseUpWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;

    // A short swell of the text and the pill, as a click's answer.
    void pulse();
    static constexpr const char* kPulseKey = "pulse";
    // Room kept clear at each end of the control when a long value is written smaller.
    static constexpr CGFloat kFittedTextMargin = 2;
    // "transform.scale" from 1 to 1.2 in 0.09 s, eased out, and back.
    static Ref<CABasicAnimation> standardPulse();

    // Redraws in the colours of the theme now in force.
    virtual void themeDidChange(NSNotification* notification);

protected:
    // For subclasses: creates the layers but lays them out only when the subclass calls
    // layOutCycleControl() from its own constructor, once its colour and text overrides are in
    // place (a base constructor would reach only this class's versions).
    struct DeferredLayout {};
    QSDCycleControl(NSRect frame, QSDParameter* parameter, DeferredLayout);
    void layOutCycleControl();
    // Whether the pill shows (by the style; the number control always shows it).
    bool pillVisible() const { return _bg->opacity() > 0; }

private:
    bool _canHighlight = true;
    bool _inaccurate = false;
    Ref<CALayer> _bg;
    Ref<CATextLayer> _value;
    Ref<CGColor> _texture;  // the Shadowed style's fill
    Ref<CGPath> _shadowPath;
    CGRect _shadowPathBounds{};
};

// A basic animation of `keyPath` from `from` to `to` over `duration`, eased out, that plays back
// to the start and is removed when done: the pulses and flashes of the controls.
Ref<CABasicAnimation> QSDThereAndBackAnimation(const std::string& keyPath, double from, double to,
                                               NSTimeInterval duration);

// Whether two texts draw the same: the same characters with attributes of equal value.
bool QSDSameAttributedText(const NSAttributedString* a, const NSAttributedString* b);

// Whether `text` is plain ASCII (a word or number rather than an icon glyph).
bool QSDIsASCIIText(const std::string& text);
// `text` written small enough to fit `width` points (unchanged when it fits; its fonts shrink
// together, down to 6 points at the least).
Ref<NSAttributedString> QSDTextFittedToWidth(const NSAttributedString* text, CGFloat width);
