// The Dorrel editor's view bundle classes: its host view and the factory the effect names.
#include "QSDDorrelHostViewData.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(Dorrel, kQSDDorrelHostViewData);
