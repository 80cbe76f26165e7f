// The Ambrin editor's frame and sketch; its parameters' conversions and ranges come from the effect's
// parameter table (made at build time, in id order).
#include "QSDAmbrinHostViewData.h"

namespace {
const QSDHostViewParameter kParameters[] = {
#include "QSDAmbrinHostViewRows.inc"
};
}  // namespace

const QSDHostViewData kQSDAmbrinHostViewData = {"Ambrin", "QSDAmbrin_CocoaView", 530, 360, nullptr, false, kParameters};
