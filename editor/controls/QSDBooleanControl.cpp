#include "controls/QSDBooleanControl.h"

#include <algorithm>
#include <cmath>

#include "drawing/QSDUITheme.h"

namespace {
constexpr float kDarkOffAlpha = 0.55f;
}  // namespace

float QSDOnFraction(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

QSDBooleanControl::QSDBooleanControl(NSRect frame, QSDParameter* parameter)
    : QSDCycleControl(frame, parameter, DeferredLayout{}) {
    layOutCycleControl();
}

CGFloat QSDBooleanControl::defaultIconFontSize() const {
    return parameter() ? std::floor(parameter()->controlScale() * 20) : 0;
}

Ref<NSColor> QSDBooleanControl::colorForFloatValue(float value) {
    const float v = QSDOnFraction(value);
    // The theme's colour for the parameter's text (its own text colour in the dark theme).
    const Ref<NSColor> own = QSDColorOfParameter(parameter());
    const Ref<NSColor> colour = QSDUITheme::theme()->foregroundGivenSpecified(own.get());
    // A faded "off" on the dark ground needs more of its colour to stay readable.
    const bool dark = QSDUITheme::theme()->isDark();
    switch (parameter() ? parameter()->controlStyle() : QSDControlStyleDefault) {
        case QSDControlStyleFilled:
            return NSColor::colorWithCalibratedWhiteAlpha(1.0, std::max(v, 0.5f));
        case QSDControlStylePilled:
            if (v < 0.5f) return colour->colorWithAlphaComponent(dark ? kDarkOffAlpha : 0.4);
            return NSColor::colorWithCalibratedWhiteAlpha(1.0, 0.9);
        case QSDControlStyleShadowed:
            // On the light textured pill in either theme: the parameter's own colour.
            return own->colorWithAlphaComponent(std::max(0.35f, v));
        default:
            return colour->colorWithAlphaComponent(std::max(dark ? kDarkOffAlpha : 0.35f, v));
    }
}

Ref<NSColor> QSDBooleanControl::backgroundColorForFloatValue(float value) {
    const bool on = QSDOnFraction(value) >= 0.5f;
    Ref<NSColor> colour = QSDColorOfParameter(parameter());
    switch (parameter() ? parameter()->controlStyle() : QSDControlStyleDefault) {
        case QSDControlStyleFilled:
            return on ? colour->colorWithAlphaComponent(1.0) : colour;
        case QSDControlStylePilled:
            return on ? colour->colorWithAlphaComponent(1.0) : Ref<NSColor>(QSDUITheme::theme()->backgroundPattern());
        default:
            // No pill shows (Default), or the textured fill replaces it (Shadowed).
            return QSDUITheme::theme()->backgroundPattern();
    }
}
