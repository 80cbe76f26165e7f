// Page presence and page faults, for tests that check which thread first touches memory: a fresh
// page costs a fault (microseconds, tens of them on some virtual machines) on the thread that first
// uses it, which the render thread must never be.
#pragma once
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qsd::test {

// A large zeroed array is a mapping of its own whose pages stay absent until used, except under the
// sanitizers, whose calloc hands out every array and may clear it.
#if defined(QSD_SANITIZED)
inline constexpr bool kLargeArraysAbsentUntilUsed = false;
#else
inline constexpr bool kLargeArraysAbsentUntilUsed = true;
#endif

// Page faults taken so far by the calling thread (minor and major).
inline long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Pages the range [memory, memory + bytes) touches.
inline std::size_t pagesSpanned(const void* memory, std::size_t bytes) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory) & ~(page - 1);
    return (reinterpret_cast<std::uintptr_t>(memory) + bytes - begin + page - 1) / page;
}

// How many of those pages the process has present.
inline std::size_t residentPages(const void* memory, std::size_t bytes) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory) & ~(page - 1);
    std::vector<unsigned char> present(pagesSpanned(memory, bytes));
    if (mincore(reinterpret_cast<void*>(begin), present.size() * page, present.data()) != 0) return 0;
    return std::size_t(std::count_if(present.begin(), present.end(), [](unsigned char p) { return p & 1; }));
}

}  // namespace qsd::test
