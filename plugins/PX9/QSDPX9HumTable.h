// PX9's hum table: one period of the 60 Hz hum at an instance rate, P = round(fs / 60) samples of
// seven odd partials. The table is a pure function of the rate, so the rates a host or an HQ
// instance commonly runs at are computed when the library is built (by the same code, so the same
// bits) and read from the library's read-only data: instances share them, and an instance that never
// plays never reads them. Other rates compute theirs at init.
//
// Threads: any; the built tables are constant.
#pragma once
#include <QSDRateTier.h>

#include <cstdint>

namespace QSDPX9HumTable {

// The table's length at rate fs.
std::uint32_t period(double fs);
// Writes the period(fs) samples of the table at rate fs.
void compute(double fs, double* out);
// The table built into the library for rate fs (period(fs) samples), or null when fs is not one of
// the built rates.
const double* built(double fs);

// The rates whose tables are built into the library.
inline constexpr const auto& kBuiltRates = qsd::kCommonInstanceRates;

}  // namespace QSDPX9HumTable
