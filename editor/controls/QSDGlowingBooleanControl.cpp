/*
 * Draws the master switch with no pill and with a glow that follows the value, laying out first
 * and then adjusting the base's layers.
 */
#include "controls/QSDGlowingBooleanControl.h"

#include <algorithm>

#include "controls/QSDBooleanControl.h"
#include "drawing/QSDUITheme.h"

QSDGlowingBooleanControl::QSDGlowingBooleanControl(NSRect frame, QSDParameter* parameter)
    : QSDCycleControl(frame, parameter, DeferredLayout{}) {
    layOutCycleControl();
    // The pill is hidden after layout, so the text stands alone.
    bg()->setOpacity(0);
    value()->setShadowColor(NSColor::colorWithCalibratedWhiteAlpha(0, 0.15)->cgColorValue());
    value()->setShadowOffset(CGSizeZero);
    value()->setShadowRadius(2);
    // The glow starts off, and setFloatValue turns it on.
    value()->setShadowOpacity(0);
}

Ref<NSColor> QSDGlowingBooleanControl::colorForFloatValue(float value) {
    // The alpha is never below 0.7, whatever QSDOnFraction returns.
    return QSDUITheme::theme()->backgroundColor()->colorWithAlphaComponent(std::max(QSDOnFraction(value), 0.7f));
}

void QSDGlowingBooleanControl::setFloatValue(float v) {
    QSDCycleControl::setFloatValue(v);
    value()->setShadowOpacity(v != 0 ? 1 : 0);
}
