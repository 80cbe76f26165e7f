// What the host view asks of its controller (QSDGenericUI adopts it; tests adopt it on a recorder).
#pragma once
#include <CoreFoundation/CoreFoundation.h>

class QSDHostedController {
public:
    virtual ~QSDHostedController() = default;
    // A value in the editor's domain, already converted and clamped.
    virtual void updateParameterKeyedValue(int id, float value) = 0;
    virtual void setChannelsInChannelsOut(UInt32 in, UInt32 out) = 0;
    // The name the effect holds as its last preset (null for none).
    virtual void lastSavedPresetWasNamed(CFStringRef name) = 0;
    virtual void setHasFocus(bool hasFocus) = 0;
    virtual bool hasFocus() const = 0;
    // Stops everything the controller has pending (delayed messages, timers, observers) before the
    // view lets it go; nothing reaches the effect afterwards.
    virtual void tearDown() {}
};
