// The Okrel editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDOkrelHostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},    // Master On/Off
    {K::kNone, -36, 0},     // Threshold
    {K::kWhole, 0, 3},      // Ratio
    {K::kNone, 0, 200},     // Color
    {K::kNone, -100, 100},  // Warmth
    {K::kNone, 0.125f, 8},  // Attack Time Constant
    {K::kNone, 0.125f, 8},  // Release Time Constant
    {K::kNone, -24, 12},    // Output Gain
    {K::kWhole, 0, 1},      // Link Mode
    {K::kNone, -18, 18},    // Link Side Gain
    {K::kNone, 0, 100},     // Link Amount
    {K::kWhole, 0, 1},      // Constant Gain
    {K::kWhole, 0, 1},      // HQ Mode
};
}  // namespace

const QSDHostViewData kQSDOkrelHostViewData = {"Okrel", "QSDOkrel_CocoaView", 502, 380, "QSDOkrelParameterSketch",
                                               true,    kParameters};
