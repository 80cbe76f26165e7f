// QSDGlowingBooleanControl: the effect's master on/off switch. Its text is set in the theme's
// background colour on the power box and glows (a soft dark halo) while the effect is on.
//
// Threads: main thread only.
#pragma once
#include "controls/QSDCycleControl.h"

class QSDGlowingBooleanControl final : public QSDCycleControl {
public:
    QSDGlowingBooleanControl(NSRect frame, QSDParameter* parameter);

    CGFloat defaultIconFontSize() const override { return 24; }
    Ref<NSColor> colorForFloatValue(float value) override;
    // Any value but 0 glows.
    void setFloatValue(float value) override;
};
