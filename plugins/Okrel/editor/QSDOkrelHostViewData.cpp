// The Okrel editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDOkrelHostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDOkrelHostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDOkrelHostViewData = {"Okrel", "QSDOkrel_CocoaView", 502, 380, "QSDOkrelParameterSketch",
                                               true,    kParameters};
