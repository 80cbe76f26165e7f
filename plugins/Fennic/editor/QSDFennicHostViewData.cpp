// The Fennic editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDFennicHostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDFennicHostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDFennicHostViewData = {
    "Fennic", "QSDFennic_CocoaView", 480, 380, "QSDFennicParameterSketch", false, kParameters};
