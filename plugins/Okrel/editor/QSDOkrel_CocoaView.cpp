// The Okrel editor's view bundle classes: its host view, the factory the effect names and its sketch.
#include "QSDOkrelHostViewData.h"
#include "QSDOkrelParameterSketch.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(Okrel, kQSDOkrelHostViewData);
QSD_REGISTER_SKETCH_CLASS(QSDOkrelParameterSketch, QSDMeterSketch);
