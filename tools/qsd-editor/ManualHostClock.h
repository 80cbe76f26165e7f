// The host clock run by hand while it is in scope (every effect and editor of the process reads
// it), from a fixed origin, so an offline render stamps its meter readings, and the editor ages
// them, by the time the audio stands for rather than by how fast the machine renders it.
#pragma once
#include <mach/mach_time.h>

#include <cmath>
#include <cstdint>

namespace qsd::editortool {

class ManualHostClock {
public:
    ManualHostClock() { setSeconds(0); }
    ~ManualHostClock() { QSDHostTimeSetManual(0); }
    ManualHostClock(const ManualHostClock&) = delete;
    ManualHostClock& operator=(const ManualHostClock&) = delete;

    // The clock shows the origin plus `seconds`.
    void setSeconds(double seconds) { QSDHostTimeSetManual(kOrigin + (uint64_t)std::llround(seconds * 1e9)); }

private:
    // Any time but 0 (which gives the clock back); one second, so nothing reads as older than boot.
    static constexpr uint64_t kOrigin = 1000000000ull;
};

}  // namespace qsd::editortool
