// Umbrella header of the QuartzCore stand-in (graphics, text, layers, animation, display link).
#pragma once
#include <CoreGraphics/CGContext.h>
#include <CoreText/CTFont.h>
#include <CoreVideo/CVDisplayLink.h>
#include <Foundation/QSDClock.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATextLayer.h>
#include <QuartzCore/CATransaction.h>
#include <QuartzCore/QSDLayerRenderer.h>

inline NSTimeInterval CACurrentMediaTime() { return QSDNow(); }
