/*
 * The host view's work: setAU binds a unit, makes one parameter listener with a record per
 * parameter id, builds the controller from the bundle's configuration and pushes the effect's
 * current values, last preset and channel counts into it. Reports from the effect pass through the
 * listener to the main queue and are converted with the host-view data. Edits, gestures, the theme
 * flag and the preset name from the controller go back to the unit. Window notifications move
 * focus and first responder. tearDown undoes all of it and clears the unit, so every later call to
 * the unit returns early.
 */
#include "controller/QSDGenericCocoaViewMM.h"

#include <AppKit/NSWindow.h>
#include <CoreFoundation/QSDLog.h>
#include <QSDProperties.h>
#include <dispatch/dispatch.h>

#include "controller/QSDGenericUI.h"
#include "drawing/QSDInterfacePreference.h"
#include "drawing/QSDUITheme.h"

#include <cstring>

namespace {
// One line per failed Audio Unit call; the work carries on as if it had succeeded.
void logResult(int line, const char* label, OSStatus status) {
    // Success logs nothing.
    if (status == noErr) return;
    // Five bytes with a final zero, so %4.4s can print the four status bytes as characters.
    char code[5] = {};
    std::memcpy(code, &status, 4);  // the status's bytes in memory order
    // Unprintable non-zero bytes become '?' so the log line stays readable.
    for (char& c : code)
        if (c && (c < 32 || c > 126)) c = '?';
    NSLog(CFSTR("%s:%d: %s result %d %08X %4.4s"), "QSDGenericCocoaViewMM", line, label, (int)status, (unsigned)status,
          code);
}

// refCon is the view that addListeners passed to AUListenerCreate, so the view must outlive the
// listener; removeListeners disposes of it first.
void parameterListenerDispatcher(void* refCon, void* object, const AudioUnitParameter* parameter, float value) {
    static_cast<QSDGenericCocoaViewMM*>(refCon)->parameterListenerParameterValue(object, parameter, value);
}

// A window of a window notification.
NSWindow* windowOf(NSObject* notification) {
    // Anything that is not a notification, or whose object is not a window, gives null. The
    // handlers check window() first, so null never matches.
    auto* note = dynamic_cast<NSNotification*>(notification);
    return note ? dynamic_cast<NSWindow*>(note->object()) : nullptr;
}
}  // namespace

QSDGenericCocoaViewMM::QSDGenericCocoaViewMM(const QSDHostViewData& data)
    : NSView(NSMakeRect(0, 0, data.width, data.height)), _data(data) {}

QSDGenericCocoaViewMM::~QSDGenericCocoaViewMM() { tearDown(); }

void QSDGenericCocoaViewMM::setAU(AudioUnit unit) {
    // The old listener is removed while its parameter records still name the old unit.
    if (_au) removeListeners();
    _au = unit;
    // One record per id from 0 to N-1 (global scope, element 0). AUParameterSet and the events
    // below reach these records by id.
    _parameter.assign(_data.parameterCount(), AudioUnitParameter{});
    for (int i = 0; i < _data.parameterCount(); ++i)
        _parameter[i] = {unit, (AudioUnitParameterID)i, kAudioUnitScope_Global, 0};
    setWantsLayer(true);
    addListeners();
    // A previous controller is torn down and detached before the new one is built.
    if (_ui) {
        if (QSDHostedController* ui = hosted()) ui->tearDown();
        _ui->removeFromSuperview();
    }
    // The editor opens in the theme the user chose last (the effect's interface flag), so the
    // controller builds its views in it.
    QSDUIThemeFollowInterfaceFlag(unit, window());
    // makeController may return null. Then no subview is added, and hosted() gives null, so every
    // later controller call is skipped.
    _ui = makeController();
    if (auto* ui = dynamic_cast<QSDGenericUI*>(_ui.get())) {
        // The effect's sketch is added by class name after kSketchDelay, not during this call.
        if (_data.sketchClass)
            ui->performSelectorWithObjectAfterDelay(QSD_SELECTOR(QSDGenericUI, addSketchWithSubclassNamed),
                                                    make<NSString>(_data.sketchClass), QSDGenericUI::kSketchDelay);
        if (_data.hasMeteringHook) ui->setMeteringCallback({GetMeteringResultFunction, unit});
    }
    if (_ui) addSubview(_ui);
    // Observers are added once per view however often setAU runs. tearDown clears the flag, so the
    // next setAU adds them again.
    if (!_observing) {
        // No object filter: a view fresh from the factory has no window yet; the handlers filter.
        NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
        const SEL resign = QSD_SELECTOR(QSDGenericCocoaViewMM, containingWindowDidResignKey);
        const SEL become = QSD_SELECTOR(QSDGenericCocoaViewMM, containingWindowDidBecomeKey);
        // The resign-main and resign-key notifications share one handler, and the become pair
        // shares the other.
        center->addObserverSelectorNameObject(this, resign, NSWindowDidResignMainNotification, nullptr);
        center->addObserverSelectorNameObject(this, resign, NSWindowDidResignKeyNotification, nullptr);
        center->addObserverSelectorNameObject(this, become, NSWindowDidBecomeKeyNotification, nullptr);
        center->addObserverSelectorNameObject(this, become, NSWindowDidBecomeMainNotification, nullptr);
        _observing = true;
    }
    // A view with no window yet gets the keyboard later, in viewDidMoveToWindow.
    if (window() && _ui) window()->makeFirstResponder(_ui);
    synchronizeUIWithParameterValues();
    // A failed read leaves a count at 0, and the controller gets that 0.
    UInt32 in = 0, out = 0, size = sizeof(UInt32);
    logResult(__LINE__, "in",
              AudioUnitGetProperty(unit, kQSDProperty_ChannelsIn, kAudioUnitScope_Global, 0, &in, &size));
    // The size is reset because AudioUnitGetProperty writes back the size it filled.
    size = sizeof(UInt32);
    logResult(__LINE__, "out",
              AudioUnitGetProperty(unit, kQSDProperty_ChannelsOut, kAudioUnitScope_Global, 0, &out, &size));
    if (QSDHostedController* ui = hosted()) ui->setChannelsInChannelsOut(in, out);
}

Ref<NSView> QSDGenericCocoaViewMM::makeController() {
    // The editor's code and its resources live in one view bundle (or, in a program that links the
    // editor, the bundle it names).
    Ref<QSDConfig> config = QSDConfig::configNamedFromBundle("config", QSDUITheme::resourceBundle());
    // A missing or refused configuration gives a view without a controller.
    if (!config) return nullptr;
    Ref<QSDGenericUI> ui = QSDGenericUI::genericUIWithFrameConfig(bounds(), config.get());
    ui->setDelegate(this);
    return ui;
}

void QSDGenericCocoaViewMM::addListeners() {
    // Reports run on the calling thread's run loop in the default mode, with a notification
    // interval of 0.
    OSStatus status = AUListenerCreate(parameterListenerDispatcher, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                                       0.0f, &_parameterListener);
    logResult(__LINE__, "AUListenerCreate()", status);
    // If creation failed, no parameters are added, and removeListeners later does nothing.
    if (!_parameterListener) return;
    for (AudioUnitParameter& parameter : _parameter) {
        parameter.mAudioUnit = _au;
        logResult(__LINE__, "AUListenerAddParameter()",
                  AUListenerAddParameter(_parameterListener, nullptr, &parameter));
    }
}

void QSDGenericCocoaViewMM::removeListeners() {
    if (!_parameterListener) return;
    for (const AudioUnitParameter& parameter : _parameter)
        logResult(__LINE__, "AUListenerRemoveParameter()",
                  AUListenerRemoveParameter(_parameterListener, nullptr, &parameter));
    logResult(__LINE__, "AUListenerDispose()", AUListenerDispose(_parameterListener));
    _parameterListener = nullptr;
}

void QSDGenericCocoaViewMM::synchronizeUIWithParameterValues() {
    if (!_au) return;
    for (const AudioUnitParameter& parameter : _parameter) {
        AudioUnitParameterValue value = 0;
        const OSStatus got = AudioUnitGetParameter(_au, parameter.mParameterID, kAudioUnitScope_Global, 0, &value);
        logResult(__LINE__, "get", got);
        // Only a value read from the effect is ever set back.
        if (got != noErr) continue;
        // The value is set and announced to listeners; the controller is not updated here.
        logResult(__LINE__, "set", AUParameterSet(_parameterListener, this, &parameter, value, 0));
        logResult(__LINE__, "listen", AUParameterListenerNotify(_parameterListener, this, &parameter));
    }
    QSDLastPreset lastPreset{};
    UInt32 size = sizeof lastPreset;
    const OSStatus status =
        AudioUnitGetProperty(_au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &lastPreset, &size);
    logResult(__LINE__, "last preset", status);
    // A failed read passes a null name to the controller.
    if (QSDHostedController* ui = hosted())
        ui->lastSavedPresetWasNamed(status == noErr ? lastPreset.mPresetName : nullptr);
}

void QSDGenericCocoaViewMM::parameterListenerParameterValue(void*, const AudioUnitParameter* parameter, float value) {
    if (!parameter) return;
    const int id = (int)parameter->mParameterID;
    // keep holds the view until the main-queue block has run. After tearDown the block finds no
    // controller and does nothing.
    Ref<QSDGenericCocoaViewMM> keep(this);
    dispatch_async(dispatch_get_main_queue(), [keep, id, value] {
        QSDHostedController* ui = keep->hosted();
        // The id is checked against N on the main thread; an id outside 0..N-1 is dropped.
        if (!ui || id < 0 || id >= keep->_data.parameterCount()) return;
        ui->updateParameterKeyedValue(id, keep->_data.editorValue(id, value));
    });
}

void QSDGenericCocoaViewMM::interfaceUpdatedParameterKeyedValue(NSObject*, int id, float value) {
    // The editor value is converted to the effect's domain before it is set. Nothing is sent after
    // tearDown, because _au is then null.
    if (id < 0 || id >= _data.parameterCount() || !_au) return;
    logResult(__LINE__, "native ui set",
              AUParameterSet(_parameterListener, this, &_parameter[id], _data.effectValue(id, value), 0));
}

void QSDGenericCocoaViewMM::interfaceBeganInteractionWithParameterKeyed(NSObject*, int id) {
    notifyEventTypeForPid(kAudioUnitEvent_BeginParameterChangeGesture, id);
}

void QSDGenericCocoaViewMM::interfaceEndedInteractionWithParameterKeyed(NSObject*, int id) {
    notifyEventTypeForPid(kAudioUnitEvent_EndParameterChangeGesture, id);
}

void QSDGenericCocoaViewMM::notifyEventTypeForPid(AudioUnitEventType type, int id) {
    if (id < 0 || id >= _data.parameterCount() || !_au) return;
    AudioUnitEvent event{};
    event.mEventType = type;
    // The event carries the stored record, so it names the bound unit.
    event.mArgument.mParameter = _parameter[id];
    logResult(__LINE__, "event", AUEventListenerNotify(nullptr, this, &event));
}

void QSDGenericCocoaViewMM::interfaceDidUpdateInterfacePreferenceValue(NSObject*, const std::string&, double value) {
    if (!_au) return;
    // Any non-zero value stores 1 (0.5 gives 1) and zero stores 0.
    const QSDUserInterfaceSettings settings{UInt8(value != 0 ? 1 : 0)};
    logResult(__LINE__, "interface preference",
              AudioUnitSetProperty(_au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &settings,
                                   sizeof settings));
}

void QSDGenericCocoaViewMM::interfaceDidUpdateCurrentPresetToValueNamed(NSObject*, const std::string& name) {
    if (!_au) return;
    // The string is kept as a member so it outlives the property call. Each new name releases the
    // previous string.
    _lastPresetName =
        CFOwned<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8));
    const QSDLastPreset record{_lastPresetName.get()};
    logResult(__LINE__, "last preset",
              AudioUnitSetProperty(_au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &record, sizeof record));
}

QSDMeteringResult GetMeteringResultFunction(void* unit) {
    QSDMeteringResult result{};
    UInt32 size = sizeof result;
    const OSStatus status = AudioUnitGetProperty(static_cast<AudioUnit>(unit), kQSDProperty_MeteringResult,
                                                 kAudioUnitScope_Global, 0, &result, &size);
    // valid is 1 when the low 16 bits of the status are zero (0x00010000 counts as valid).
    result.valid = (SInt16)status == 0 ? 1 : 0;  // the status as a 16-bit error code
    return result;
}

void QSDGenericCocoaViewMM::containingWindowDidResignKey(NSObject* notification) {
    QSDHostedController* ui = hosted();
    // Notifications from other windows are ignored.
    if (ui && window() && windowOf(notification) == window()) ui->setHasFocus(false);
}

void QSDGenericCocoaViewMM::containingWindowDidBecomeKey(NSObject* notification) {
    QSDHostedController* ui = hosted();
    if (!ui || !window() || windowOf(notification) != window()) return;
    ui->setHasFocus(true);
    window()->makeFirstResponder(_ui);
    // A second claim runs half a second later. tearDown cancels it, and it acts only while the
    // controller still has focus.
    performSelectorWithObjectAfterDelay(QSD_SELECTOR(QSDGenericCocoaViewMM, ensureFirstResponder), nullptr, 0.5);
}

void QSDGenericCocoaViewMM::ensureFirstResponder() {
    QSDHostedController* ui = hosted();
    if (ui && ui->hasFocus() && window()) window()->makeFirstResponder(_ui);
}

void QSDGenericCocoaViewMM::viewWillMoveToWindow(NSWindow* window) {
    NSView::viewWillMoveToWindow(window);
    // The view tears down only when it leaves a window for none; a move from one window to another
    // keeps the binding.
    if (!window && this->window()) tearDown();
}

void QSDGenericCocoaViewMM::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    QSDHostedController* ui = hosted();
    // A window that is not key waits for its become-key notification.
    if (!ui || !window() || !window()->isKeyWindow()) return;
    ui->setHasFocus(true);
    window()->makeFirstResponder(_ui);
}

void QSDGenericCocoaViewMM::tearDown() {
    // This cancels the delayed first-responder retry aimed at the view.
    cancelPreviousPerformRequestsWithTarget(this);
    if (_observing) NSNotificationCenter::defaultCenter()->removeObserver(this);
    _observing = false;
    removeListeners();
    if (_ui) {
        if (QSDHostedController* ui = hosted()) ui->tearDown();
        _ui->removeFromSuperview();
        _ui = nullptr;
    }
    // With _au null, the delegate methods and synchronizeUIWithParameterValues return early.
    _au = nullptr;
}
