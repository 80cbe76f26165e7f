// The PX9 editor's view bundle classes: its host view and the factory the effect names.
#include "QSDPX9HostViewData.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(PX9, kQSDPX9HostViewData);
