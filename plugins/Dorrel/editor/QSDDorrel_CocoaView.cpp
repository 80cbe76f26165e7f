// The Dorrel editor's view bundle classes: its host view, the factory the effect names and its sketch.
#include "QSDDorrelHostViewData.h"
#include "QSDDorrelParameterSketch.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(Dorrel, kQSDDorrelHostViewData);
QSD_REGISTER_SKETCH_CLASS(QSDDorrelParameterSketch, QSDCurveSketch);
