// The Dorrel editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDDorrelHostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},                       // Master On/Off
    {K::kWhole, 0, 3},                         // Filter Type
    {K::kLogFrequency, 20, 20000, 20, 20000},  // Filter Freq
    {K::kNone, 6, 96},                         // Filter Slope
    {K::kNone, 0, 18},                         // Filter Resonance
    {K::kNone, 0, 100},                        // Filter Mix
    {K::kWhole, 0, 1},                         // Okrel On/Off
    {K::kNone, -24, 0},                        // Okrel Threshold
    {K::kNone, 0, 200},                        // Okrel Color
    {K::kNone, -24, 12},                       // Output Gain
    {K::kWhole, 0, 1},                         // Okrel Constant Gain
    {K::kWhole, 0, 1},                         // Okrel Stereo Link
    {K::kWhole, 0, 1},                         // HQ Mode
};
}  // namespace

const QSDHostViewData kQSDDorrelHostViewData = {
    "Dorrel", "QSDDorrel_CocoaView", 570, 360, "QSDDorrelParameterSketch", false, kParameters};
