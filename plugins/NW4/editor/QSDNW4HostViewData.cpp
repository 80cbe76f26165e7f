// The NW4 editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDNW4HostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDNW4HostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDNW4HostViewData = {"NW4", "QSDNW4_CocoaView", 744, 360, "QSDNW4ParameterSketch",
                                             false, kParameters};
