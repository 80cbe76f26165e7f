// The PX9 editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDPX9HostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDPX9HostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDPX9HostViewData = {"PX9", "QSDPX9_CocoaView", 502, 444, "QSDPX9ParameterSketch",
                                             true,  kParameters};
