// Flush denormals for the span of a render call: denormal results become zero (FTZ) and denormal
// inputs read as zero (DAZ), so decaying filter states and feedback paths never fall onto the slow
// denormal path. The caller's floating-point mode comes back when the guard ends.
// Threads: the mode is per thread; construct the guard on the render thread at each render entry.
#pragma once
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QSD_DENORMALS_X86 1
#endif

namespace qsd {

class ScopedFlushDenormals {
public:
#if defined(QSD_DENORMALS_X86)
    static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR.FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ

    ScopedFlushDenormals() noexcept : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr(mSaved); }

private:
    unsigned mSaved;
#else
    // Other architectures: nothing is changed yet; their flush bits live in other registers
    // (FPCR.FZ on AArch64) and no build targets them so far.
    ScopedFlushDenormals() noexcept {}
#endif

public:
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

}  // namespace qsd
