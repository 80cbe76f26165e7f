// The view factory of an editor's view bundle: asked by the host for a view, it makes the bundle's
// host view with its fixed frame (whatever size the host asks for) and binds it to the unit.
//
// Each view bundle defines its two classes, named after the effect, with QSD_DEFINE_COCOA_VIEW
// (QSD<code>_CocoaView and QSD<code>_CocoaViewFactory) and registers them by name, so a host that
// loads the bundle's library finds the factory class the effect names; the editor's other classes
// are registered under their versioned names (QSDEditorClasses.h).
#pragma once
#include <AudioToolbox/AUCocoaUIView.h>
#include <Foundation/QSDClass.h>

#include "controller/QSDEditorClasses.h"
#include "controller/QSDGenericCocoaViewMM.h"

class QSDGenericCocoaViewFactory : public NSObject, public AUCocoaUIBase {
public:
    using ViewMaker = Ref<QSDGenericCocoaViewMM> (*)();
    explicit QSDGenericCocoaViewFactory(ViewMaker makeView) : _makeView(makeView) {}

    unsigned interfaceVersion() override { return 0; }
    std::string description() const override { return "Cocoa View"; }
    Ref<NSView> uiViewForAudioUnitWithSize(AudioUnit unit, NSSize) override {
        Ref<QSDGenericCocoaViewMM> view = _makeView();
        view->setAU(unit);
        return view;
    }

private:
    ViewMaker _makeView;
};

// The host view and factory classes of the effect `code`, with its host-view data `data`.
#define QSD_DEFINE_COCOA_VIEW(code, data)                                                          \
    class QSD##code##_CocoaView final : public QSDGenericCocoaViewMM {                             \
    public:                                                                                        \
        QSD##code##_CocoaView() : QSDGenericCocoaViewMM(data) {}                                   \
    };                                                                                             \
    class QSD##code##_CocoaViewFactory final : public QSDGenericCocoaViewFactory {                 \
    public:                                                                                        \
        QSD##code##_CocoaViewFactory()                                                             \
            : QSDGenericCocoaViewFactory(                                                          \
                  []() -> Ref<QSDGenericCocoaViewMM> { return make<QSD##code##_CocoaView>(); }) {} \
    };                                                                                             \
    QSD_REGISTER_CLASS(QSD##code##_CocoaView);                                                     \
    QSD_REGISTER_CLASS(QSD##code##_CocoaViewFactory);                                              \
    QSD_REGISTER_EDITOR_CLASSES(code)
