// The Dorrel editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDDorrelHostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDDorrelHostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDDorrelHostViewData = {
    "Dorrel", "QSDDorrel_CocoaView", 570, 360, "QSDDorrelParameterSketch", false, kParameters};
