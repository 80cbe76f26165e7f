// The Ambrin editor's view bundle classes: its host view and the factory the effect names.
#include "QSDAmbrinHostViewData.h"
#include "controller/QSDGenericCocoaViewFactory.h"

QSD_DEFINE_COCOA_VIEW(Ambrin, kQSDAmbrinHostViewData);
