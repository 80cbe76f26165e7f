// The harness of the controller tests: each of the six editors opened on its real effect bundle,
// initialised as a host does, with the configuration of its view bundle of the build, in a headless
// window on the manual clock; and a recorder of the begin- and end-gesture events a host hears.
#pragma once
#include <AppKit/NSWindow.h>
#include <AudioToolbox/AUListener.h>
#include <QSDProperties.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QSDHostViewDataLookup.h"
#include "QSDTestBundles.h"
#include "QSDTestUnit.h"
#include "controller/QSDGenericCocoaViewMM.h"
#include "controller/QSDGenericUI.h"
#include "drawing/QSDUITheme.h"

namespace qsd::test {

struct EditorCase {
    const char* code;
    const char* component;  // the effect bundle's name
    const char* subtype;
    CGFloat width, height;
};

inline const std::vector<EditorCase>& editorCases() {
    static const std::vector<EditorCase> all = {
        {"Ambrin", "Ambrinhall", "Ambr", 530, 360}, {"NW4", "Nuwelby", "Nw4t", 744, 360},
        {"Dorrel", "Darvo", "Drrl", 570, 360},      {"PX9", "Pexmoor", "Px9c", 502, 444},
        {"Okrel", "Orvathel", "Okrl", 502, 380},    {"Fennic", "Fennic", "Fnnc", 480, 380},
    };
    return all;
}

inline const EditorCase& editorCase(const std::string& code) {
    for (const EditorCase& e : editorCases())
        if (code == e.code) return e;
    throw std::invalid_argument(code);
}

inline std::string viewBundlePath(const EditorCase& e) {
    return std::string(QSD_COMPONENTS_DIR) + "/" + e.component + ".component/Contents/Resources/QSD" + e.code +
           "_CocoaViewFactory.bundle";
}

// Plays editor time on the manual clock.
inline void runFor(double seconds) { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + seconds); }

// The effect's interface flag (the stored theme), -1 when it cannot be read.
inline int interfaceFlag(AudioUnit unit) {
    QSDUserInterfaceSettings settings{};
    UInt32 size = sizeof settings;
    const OSStatus status =
        AudioUnitGetProperty(unit, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &settings, &size);
    return status == noErr ? settings.mDark : -1;
}

// The preset the effect was last told of ("?" when it cannot be read).
inline std::string lastPresetName(AudioUnit unit) {
    QSDLastPreset record{};
    UInt32 size = sizeof record;
    if (AudioUnitGetProperty(unit, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &record, &size) != noErr)
        return "?";
    return text(record.mPresetName);
}

// One editor as a host opens it: the effect initialised (stereo), with a private home folder for
// its stored interface flag, which holds `dark` as the user's last choice; the host view bound to it
// (its controller built from the view bundle's configuration, in the stored theme) in a key window.
// `makeHostView` makes a host view of a test's own instead; `beforeOpening` acts on the initialised
// effect before the editor is bound to it (a host restoring a session). Closing the window tears the
// editor down.
class OpenEditor {
public:
    using HostViewMaker = std::function<Ref<QSDGenericCocoaViewMM>(const QSDHostViewData&)>;
    using UnitStep = std::function<void(AudioUnit)>;
    explicit OpenEditor(const EditorCase& e, CGFloat scale = 1, bool dark = false,
                        const HostViewMaker& makeHostView = nullptr, const UnitStep& beforeOpening = nullptr)
        : unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe") {
        // The editor linked into the test finds its resources in the bundle it is pointed at.
        CFBundleRef bundle = bundleAtPath(viewBundlePath(e));
        EXPECT_NE(bundle, nullptr) << e.code;
        if (bundle) QSDUITheme::setResourceBundle(bundle);
        const QSDHostViewData* data = QSDHostViewDataForCode(e.code);
        EXPECT_NE(data, nullptr) << e.code;
        EXPECT_NE(unit.au, nullptr) << e.code;
        EXPECT_EQ(unit.initialize(), noErr) << e.code;
        // The theme the user chose last: the effect stores it in the home folder's settings file.
        const QSDUserInterfaceSettings choice{UInt8(dark ? 1 : 0)};
        EXPECT_EQ(AudioUnitSetProperty(unit.au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &choice,
                                       sizeof choice),
                  noErr);
        if (beforeOpening) beforeOpening(unit.au);
        window = make<NSWindow>(NSMakeRect(0, 0, e.width, e.height), scale);
        view = makeHostView ? makeHostView(*data) : make<QSDGenericCocoaViewMM>(*data);
        view->setAU(unit.au);
        window->setContentView(view);
        window->makeKeyWindow();
        runFor(0.1);  // the synchronised values arrive
    }
    ~OpenEditor() { close(); }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    QSDGenericUI* ui() const { return dynamic_cast<QSDGenericUI*>(view->controller()); }
    QSDParameterControl* control(const std::string& codename) const {
        return ui() ? ui()->parameterControlWithCodename(codename) : nullptr;
    }
    // A value the host sets, heard by every listener of the parameter.
    void hostSets(AudioUnitParameterID id, float value) {
        unit.set(id, value);
        AudioUnitParameter parameter{unit.au, id, kAudioUnitScope_Global, 0};
        AUParameterListenerNotify(nullptr, nullptr, &parameter);
    }
    void close() {
        if (window) window->close();
        window = nullptr;
    }

    TempHome home;  // made before the unit, gone after it
    Unit unit;
    Ref<QSDGenericCocoaViewMM> view;
    Ref<NSWindow> window;
};

// The begin- and end-gesture events a host hears from one unit.
struct Gestures {
    using Event = std::pair<AudioUnitEventType, AudioUnitParameterID>;
    AUEventListenerRef listener = nullptr;
    std::vector<Event> heard;
    explicit Gestures(AudioUnit unit) {
        AUEventListenerCreate(
            [](void* self, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue) {
                static_cast<Gestures*>(self)->heard.emplace_back(e->mEventType, e->mArgument.mParameter.mParameterID);
            },
            this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0, 0, &listener);
        for (AudioUnitEventType type :
             {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture}) {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener, nullptr, &event);
        }
    }
    ~Gestures() { AUListenerDispose(listener); }
    Gestures(const Gestures&) = delete;
    Gestures& operator=(const Gestures&) = delete;
};

}  // namespace qsd::test
