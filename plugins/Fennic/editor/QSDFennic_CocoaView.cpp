// The Fennic editor's view bundle classes: its host view, the factory the effect names and its sketch.
#include "QSDFennicHostViewData.h"
#include "QSDFennicParameterSketch.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(Fennic, kQSDFennicHostViewData);
QSD_REGISTER_SKETCH_CLASS(QSDFennicParameterSketch, QSDCurveSketch);
