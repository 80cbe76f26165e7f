// Test-only fault injection for TPCircularBufferInit: lets a test make the ring's memory allocation
// fail at a chosen call, so that every owner's handling of a failed ring can be proved. Production
// code never includes this header; while nothing is armed, Init pays one relaxed atomic load.
//
// Threads: any thread. The counters are process-wide (per copy of this library: a bundle loaded
// at run time has its own).
#pragma once
#include <cstdint>

namespace qsd::test {
// Arms the nth TPCircularBufferInit call from now (1 = the very next one) to fail as if the
// memory could not be mapped; 0 disarms. The fault fires once.
void failRingInitAt(std::uint32_t nth);
// TPCircularBufferInit calls made since the process started (failed ones included). A test counts
// the rings an operation creates by reading this before and after it.
std::uint32_t ringInitCount();
}  // namespace qsd::test
