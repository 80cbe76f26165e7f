// The NW4 editor's view bundle classes: its host view, the factory the effect names and its sketch.
#include "QSDNW4HostViewData.h"
#include "QSDNW4ParameterSketch.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(NW4, kQSDNW4HostViewData);
QSD_REGISTER_SKETCH_CLASS(QSDNW4ParameterSketch, QSDCurveSketch);
