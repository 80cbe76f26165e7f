// PX9's static tables. compThreshTable and compMakeupTable are the measured knob rows; the others
// are produced by tools/px9-tables (see its README) and committed in QSDPX9Tables.cpp.
#pragma once

namespace QSDPX9Tables {
constexpr int kSoftClipSize = 2047;
constexpr int kKnobSteps = 21;
constexpr int kOvershootColumns = 64;
constexpr int kLevelColumns = 23;
constexpr int kLofiRespSize = 1713;
constexpr int kLongRespSize = 1806;

extern const double softClipTable[kSoftClipSize];
extern const double compThreshTable[kKnobSteps];
extern const double compMakeupTable[kKnobSteps];
extern const double compGrTargetTable[kKnobSteps][kOvershootColumns];
extern const double compV0Table[kKnobSteps][kLevelColumns];
extern const double compV1Table[kKnobSteps][kLevelColumns];
extern const double compV2Table[kKnobSteps][kLevelColumns];
extern const double lofiRespTable[kLofiRespSize];
extern const double longRespTable[kLongRespSize];
}  // namespace QSDPX9Tables
