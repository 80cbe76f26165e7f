// The PX9 editor's view bundle classes: its host view, the factory the effect names and its sketch.
#include "QSDPX9HostViewData.h"
#include "QSDPX9ParameterSketch.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(PX9, kQSDPX9HostViewData);
QSD_REGISTER_SKETCH_CLASS(QSDPX9ParameterSketch, QSDMeterSketch);
