// The taps of Okrel's tilt filter (QSDOkrelTilt.h) at an instance rate: the minimum-phase FIR of
// 1024 taps per rate tier whose magnitude at the bins k fs / length is -10 log10(1 + f / 300) dB, the
// same taps, to the bit, as QSDFAMEQ designs from that curve. They are a pure function of the rate,
// so the rates a host or an HQ instance commonly runs at are designed when the library is built (by
// the same code, so the same bits) and read from the library's read-only data; other rates design
// theirs at init.
//
// Threads: any; compute allocates (throws std::bad_alloc); the built taps are constant.
#pragma once
#include <QSDRateTier.h>

#include <cstdint>

namespace QSDOkrelTiltTaps {

// The number of taps at rate fs.
std::uint32_t length(double fs);
// Writes the length(fs) taps at rate fs (a rate that is not positive designs at 44.1 kHz).
void compute(double fs, float* out);
// The taps built into the library for rate fs, or null when fs is not one of the built rates.
const float* built(double fs);

// The rates whose taps are built into the library.
inline constexpr const auto& kBuiltRates = qsd::kCommonInstanceRates;

}  // namespace QSDOkrelTiltTaps
