// The Ambrin editor's frame, parameters and conversions (ids in the effect's table order).
#include "QSDAmbrinHostViewData.h"

namespace {
using K = QSDValueConversion;
const QSDHostViewParameter kParameters[] = {
    {K::kBoolean, 0, 1},                           // Master On/Off
    {K::kNone, 0, 150},                            // Amount
    {K::kNone, 0, 75},                             // Angle
    {K::kNone, -9, 9},                             // Bass Gain
    {K::kNone, -9, 9},                             // Treble Gain
    {K::kBoolean, 0, 1},                           // Mono
    {K::kBoolean, 0, 1},                           // Flip L/R
    {K::kBoolean, 0, 1},                           // Polarity
    {K::kBoolean, 0, 1},                           // Dim
    {K::kNone, -100, 100},                         // L/R Balance
    {K::kNone, -24, 12},                           // Output Gain
    {K::kWhole, 0, 2},                             // Ambrin Realism
    {K::kLogFrequency, 20, 1000, 20, 1000},        // Bass Freq
    {K::kLogFrequency, 1000, 20000, 1000, 20000},  // Treble Freq
    {K::kNone, 0, 1000},                           // Soft Start Time
};
}  // namespace

const QSDHostViewData kQSDAmbrinHostViewData = {"Ambrin", "QSDAmbrin_CocoaView", 530, 360, nullptr, false, kParameters};
