// The NW4 editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDNW4HostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},                           // Master On/Off
    {K::kWhole, 0, 1},                             // Low Cut On/Off
    {K::kLogFrequency, 10, 20000, 10, 20000},      // Low Cut Freq
    {K::kNone, 6, 48},                             // Low Cut Slope
    {K::kLogFrequency, 20, 1000, 20, 1000},        // Bass Freq
    {K::kNone, -15, 15},                           // Bass Gain
    {K::kNone, 0, 100},                            // Bass Slope
    {K::kLogFrequency, 1000, 20000, 1000, 20000},  // Treble Freq
    {K::kNone, -15, 15},                           // Treble Gain
    {K::kNone, 0, 100},                            // Treble Slope
    {K::kWhole, 0, 1},                             // High Cut On/Off
    {K::kLogFrequency, 10, 24000, 10, 24000},      // High Cut Freq
    {K::kNone, 6, 48},                             // High Cut Slope
    {K::kNone, -100, 100},                         // Master Air
    {K::kNone, 0, 200},                            // Master Mix
    {K::kNone, -15, 15},                           // Master Gain
};
}  // namespace

const QSDHostViewData kQSDNW4HostViewData = {"NW4", "QSDNW4_CocoaView", 744, 360, "QSDNW4ParameterSketch",
                                             false, kParameters};
