// One version of a stand-in view bundle, built twice (QSD_VIEW_BUNDLE_VERSION 65794 and 65795) and
// loaded side by side by QSDVersionedClassesTest: the editor's classes registered as a view bundle
// registers them, a sketch class of one plain name in both, and a factory class of one name in
// both whose description names the sketch class it finds for its editor and that class's ancestors.
#include "controller/QSDEditorClasses.h"

namespace {

class QSDProbeParameterSketch final : public QSDMeterSketch {
public:
    QSDProbeParameterSketch() : QSDMeterSketch(-10) {}
};

class QSDProbe_CocoaViewFactory final : public NSObject {
public:
    std::string description() const override {
        std::string names;
        for (const QSDClass* c = QSDParameterSketch::sketchClassNamed("QSDProbeParameterSketch"); c;
             c = c->superclass())
            names += (names.empty() ? "" : " < ") + std::string(c->name());
        return names;
    }
};

}  // namespace

QSD_REGISTER_CLASS(QSDProbe_CocoaViewFactory);
QSD_REGISTER_EDITOR_CLASSES(Probe);
QSD_REGISTER_SKETCH_CLASS(QSDProbeParameterSketch, QSDMeterSketch);
