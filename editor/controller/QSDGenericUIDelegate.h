// What the controller tells its delegate, the host view. The gesture messages are optional: a
// delegate that adopts QSDGenericUIGestureDelegate as well gets them (the controller asks with a
// dynamic_cast before sending either), the others are always sent.
#pragma once
#include <Foundation/NSObject.h>

#include <string>

class QSDGenericUIDelegate {
public:
    virtual ~QSDGenericUIDelegate() = default;
    // A value in the editor's domain for parameter `id`.
    virtual void interfaceUpdatedParameterKeyedValue(NSObject* ui, int id, float value) = 0;
    // The interface preference `name` (the theme) now has `value` (its truth is what counts).
    virtual void interfaceDidUpdateInterfacePreferenceValue(NSObject* ui, const std::string& name, double value) = 0;
    virtual void interfaceDidUpdateCurrentPresetToValueNamed(NSObject* ui, const std::string& name) = 0;
};

class QSDGenericUIGestureDelegate {
public:
    virtual ~QSDGenericUIGestureDelegate() = default;
    virtual void interfaceBeganInteractionWithParameterKeyed(NSObject* ui, int id) = 0;
    virtual void interfaceEndedInteractionWithParameterKeyed(NSObject* ui, int id) = 0;
};
