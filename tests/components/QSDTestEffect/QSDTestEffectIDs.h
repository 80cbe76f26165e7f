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
    kOnOff = 0,            // Boolean, default 1; off passes the (delayed) input through
    kGain = 1,             // dB, -60..12, default 0
    kMode = 2,             // Indexed 0..2: "Normal", "Inverted" (polarity), "Muted"
    kLatency = 3,          // samples, 0..kMaxLatency; delays the output and is reported as the latency
    kFollowTransport = 4,  // Boolean, default 0; on: silent unless the host's transport reports playing
    kCutoff = 5,           // a slider position 20..20000 shown in Hz through the text properties (no effect on sound)
    kNumParameters = 6,
};

// Cutoff's warp: position p (20..20000) shows 20 * 1000^((p - 20) / 19980) Hz, so both ends read the same.
inline constexpr double kCutoffMinHz = 20.0, kCutoffMaxHz = 20000.0;
inline constexpr UInt32 kMaxLatency = 4096;

enum Clump : UInt32 { kClumpLevel = 1, kClumpTiming = 2 };

inline constexpr const char* kSavedNamedParametersKey = "QSDSavedNamedParameters";

}  // namespace qsd::test::effect
