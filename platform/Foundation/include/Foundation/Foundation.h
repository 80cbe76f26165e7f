// Umbrella header of the Foundation stand-in.
#pragma once
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <Foundation/QSDClock.h>
#include <Foundation/NSGeometry.h>
#include <Foundation/NSAttributedString.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSValue.h>
#include <Foundation/NSNumberFormatter.h>
#include <Foundation/NSURL.h>
