// QSDBooleanControl: an on/off parameter shown as its value text (or glyph) that a click flips.
// Off and on differ in colour by the style: a faded text, or a pill in the parameter's colour.
//
// Threads: main thread only.
#pragma once
#include "controls/QSDCycleControl.h"

class QSDBooleanControl final : public QSDCycleControl {
public:
    QSDBooleanControl(NSRect frame, QSDParameter* parameter);

    // The parameter's control scale sets the glyph size (20 points at scale 1).
    CGFloat defaultIconFontSize() const override;
    Ref<NSColor> colorForFloatValue(float value) override;
    Ref<NSColor> backgroundColorForFloatValue(float value) override;
};

// A value as the fraction of "on" it shows, within 0 and 1 (NaN shows off).
float QSDOnFraction(float value);
