// What the host tests need to know about the test effect bundle: its codes and parameter ids.
#pragma once
#include <MacTypes.h>

namespace qsd::test::effect {

inline constexpr OSType kType = 0x61756678;          // 'aufx'
inline constexpr OSType kSubtype = 0x74737431;       // 'tst1'
inline constexpr OSType kManufacturer = 0x51534478;  // 'QSDx'
inline constexpr const char* kName = "QSD: Test Effect";
inline constexpr UInt32 kVersion = 65536;

enum Parameter : UInt32 {
    kOnOff = 0,    // Boolean, default 1; off passes the (delayed) input through
    kGain = 1,     // dB, -60..12, default 0
    kMode = 2,     // Indexed 0..2: "Normal", "Inverted" (polarity), "Muted"
    kLatency = 3,  // samples, 0..kMaxLatency; delays the output and is reported as the latency
    kNumParameters = 4,
};
inline constexpr UInt32 kMaxLatency = 4096;

enum Clump : UInt32 { kClumpLevel = 1, kClumpTiming = 2 };

inline constexpr const char* kSavedNamedParametersKey = "QSDSavedNamedParameters";

}  // namespace qsd::test::effect
