// The Fennic editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDFennicHostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},                       // Master On/Off
    {K::kNone, 0, 100},                        // Loss Amount
    {K::kNone, 0, 100},                        // Loss Speed
    {K::kNone, -24, 24},                       // Loss Gain
    {K::kLogFrequency, 20, 20000, 20, 20000},  // Low Cut Freq
    {K::kLogFrequency, 20, 20000, 20, 20000},  // High Cut Freq
    {K::kNone, 6, 96},                         // Filter Slope
    {K::kNone, 0, 100},                        // Master Mix
    {K::kWhole, 0, 2},                         // Stereo Mode
    {K::kNone, -96, 0},                        // Gate Threshold
    {K::kWhole, 0, 1},                         // Weighting
    {K::kNone, 0, 100},                        // Auto Gain
};
}  // namespace

const QSDHostViewData kQSDFennicHostViewData = {
    "Fennic", "QSDFennic_CocoaView", 480, 380, "QSDFennicParameterSketch", false, kParameters};
