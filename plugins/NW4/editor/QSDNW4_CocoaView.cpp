// The NW4 editor's view bundle classes: its host view and the factory the effect names.
#include "QSDNW4HostViewData.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(NW4, kQSDNW4HostViewData);
