// The PX9 editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDPX9HostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},  // Master On/Off
    {K::kNone, -24, 12},  // Input Gain
    {K::kNone, 0, 100},   // Compression Amount
    {K::kNone, 0, 100},   // Wow/Flutter Amount
    {K::kNone, 0, 100},   // Lo-Fi Amount
    {K::kNone, -24, 12},  // Output Gain
    {K::kNone, 0, 100},   // Master Mix
    {K::kNone, 0.1f, 8},  // Comp Attack Time Constant
    {K::kNone, 0.1f, 8},  // Comp Release Time Constant
    {K::kWhole, 0, 1},    // Comp Stereo Link
    {K::kNone, 0, 100},   // Wow/Flutter Mix
    {K::kWhole, 0, 2},    // Wow/Flutter Speed
    {K::kNone, 0, 360},   // Wow/Flutter Phase
    {K::kNone, -60, 12},  // Lo-Fi Noise Gain
    {K::kWhole, 0, 2},    // Lo-Fi Type
    {K::kNone, 0, 100},   // Lo-Fi Crunch
    {K::kWhole, 0, 1},    // HQ Mode
    {K::kNone, -36, 0},   // Digital Ref Level
};
}  // namespace

const QSDHostViewData kQSDPX9HostViewData = {"PX9", "QSDPX9_CocoaView", 502, 444, "QSDPX9ParameterSketch",
                                             true,  kParameters};
