// The host view: binds one editor to one Audio Unit instance. It owns the parameter listener,
// converts values between the effect's domain and the editor's (the host-view data: conversions
// and clamps per id, N parameters), and relays between the effect and its one subview, the
// controller. Every effect's view bundle makes its host view from this class and its own data.
//
// Tear-down is explicit (a pending delayed message keeps the view alive, so a destructor could
// never cancel it): `tearDown` runs when the view leaves its window and when the host closes the
// editor, before the unit goes. It is idempotent; after it the view sends nothing to the unit.
//
// Threads: main thread. The listener is scheduled on the binding thread's run loop; its reports
// reach the controller through the main queue.
#pragma once
#include <AppKit/NSView.h>
#include <AudioToolbox/AUListener.h>
#include <CoreFoundation/QSDCFOwned.h>
#include <Foundation/NSNotificationCenter.h>
#include <QSDMeteringResult.h>

#include <vector>

#include "controller/QSDGenericUIDelegate.h"
#include "controller/QSDHostedController.h"
#include "model/QSDHostViewData.h"

// The metering hook's reader: the unit's meter record, `valid` 1 when the read succeeded.
QSDMeteringResult GetMeteringResultFunction(void* unit);

class QSDGenericCocoaViewMM : public NSView, public QSDGenericUIDelegate, public QSDGenericUIGestureDelegate {
public:
    explicit QSDGenericCocoaViewMM(const QSDHostViewData& data);
    ~QSDGenericCocoaViewMM() override;

    const QSDHostViewData& hostViewData() const { return _data; }
    AudioUnit audioUnit() const { return _au; }
    NSView* controller() const { return _ui.get(); }

    // Binds the unit (once; a second call drops the first binding's listener) and builds the editor.
    void setAU(AudioUnit unit);
    void addListeners();
    void removeListeners();
    void synchronizeUIWithParameterValues();
    // Cancels the delayed messages aimed at the view, leaves the notification centre, removes the
    // listener and drops the controller.
    void tearDown();

    // Effect to editor (the listener's report, on its run loop).
    void parameterListenerParameterValue(void* object, const AudioUnitParameter* parameter, float value);
    // Editor to effect (the controller as delegate).
    void interfaceUpdatedParameterKeyedValue(NSObject* ui, int id, float value) override;
    void interfaceBeganInteractionWithParameterKeyed(NSObject* ui, int id) override;
    void interfaceEndedInteractionWithParameterKeyed(NSObject* ui, int id) override;
    // Stores the theme flag in the effect (one byte; the preference's name is not looked at).
    void interfaceDidUpdateInterfacePreferenceValue(NSObject* ui, const std::string& name, double value) override;
    // Hands the name to the effect as its last preset; the view keeps the string at least until the
    // effect has taken its own reference.
    void interfaceDidUpdateCurrentPresetToValueNamed(NSObject* ui, const std::string& name) override;
    // Ids of N and above send nothing and read no record.
    void notifyEventTypeForPid(AudioUnitEventType type, int id);

    void containingWindowDidResignKey(NSObject* notification);
    void containingWindowDidBecomeKey(NSObject* notification);
    void ensureFirstResponder();

    void viewWillMoveToWindow(NSWindow* window) override;
    // A view that enters a window that is already key (a host's window it is embedded in) takes the
    // keyboard at once: no become-key notification will come.
    void viewDidMoveToWindow() override;

protected:
    // The controller for this view's bounds, built from the configuration "config" of the bundle
    // that holds the view's class; null (a view without one) when that configuration is missing or
    // refused (the loader logs why). It adopts QSDHostedController.
    virtual Ref<NSView> makeController();

private:
    QSDHostedController* hosted() const { return dynamic_cast<QSDHostedController*>(_ui.get()); }

    const QSDHostViewData& _data;
    AudioUnit _au = nullptr;
    std::vector<AudioUnitParameter> _parameter;
    AUParameterListenerRef _parameterListener = nullptr;
    Ref<NSView> _ui;
    CFOwned<CFStringRef> _lastPresetName;
    bool _observing = false;
};
