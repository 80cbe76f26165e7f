// The factor by which rate-dependent lengths (FIR and FFT sizes, look-ahead windows) grow with the
// sample rate: 1 up to 48 kHz (44.1 and 48), 2 up to 96 kHz (88.2 and 96), 4 above (176.4 and 192),
// so a length keeps about the same duration in every family of rates.
//
// Threads: a pure function; any thread.
#pragma once
#include <cstdint>

namespace qsd {

constexpr std::uint32_t rateTier(double sampleRate) { return sampleRate <= 48000 ? 1 : sampleRate <= 96000 ? 2 : 4; }

// The rates an instance commonly runs at: the host rates from 44.1 to 192 kHz and the HQ instances'
// rates, twice or four times those. Tables that are pure functions of the rate are built into an
// effect's library for these (QSDBuiltTablesSource.h).
inline constexpr double kCommonInstanceRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

}  // namespace qsd
