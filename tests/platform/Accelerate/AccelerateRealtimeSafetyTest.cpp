// The routines run on render threads: once a setup exists, no call may allocate. The test replaces
// the C allocator of this process to count allocations (not possible under the sanitizers, which
// own the allocator; there the test is skipped).
#include "AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#if !defined(QSD_SANITIZED)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
void note() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    note();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

TEST(vDSPRealtimeSafety, TransformsAndFiltersAllocateNothing) {
#if defined(QSD_SANITIZED)
    GTEST_SKIP() << "the sanitizers own the allocator";
#else
    FFTSetup setup = vDSP_create_fftsetup(16, kFFTRadix2);
    FFTSetupD setupD = vDSP_create_fftsetupD(16, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setupD, nullptr);
    std::vector<float> re(65536), im(65536), a(8192), f(2048), c(4096);
    std::vector<double> reD(65536), imD(65536);
    std::vector<vDSP_Length> index(4096);
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    DSPSplitComplex split{re.data(), im.data()};
    DSPDoubleSplitComplex splitD{reD.data(), imD.data()};

    // Proves that the counter sees allocations at all.
    void* (*volatile allocate)(std::size_t) = malloc;
    gCounting = true;
    void* probe = allocate(16);
    gCounting = false;
    free(probe);
    ASSERT_EQ(gAllocations.exchange(0), 1);

    gCounting = true;
    for (vDSP_Length log2n = 1; log2n <= 16; ++log2n) {
        vDSP_fft_zrip(setup, &split, 1, log2n, kFFTDirection_Forward);
        vDSP_fft_zrip(setup, &split, 1, log2n, kFFTDirection_Inverse);
        vDSP_fft_zripD(setupD, &splitD, 1, log2n, kFFTDirection_Forward);
        vDSP_fft_zripD(setupD, &splitD, 1, log2n, kFFTDirection_Inverse);
        vDSP_fft_zip(setup, &split, 1, log2n, kFFTDirection_Forward);
        vDSP_fft_zipD(setupD, &splitD, 2, log2n - 1, kFFTDirection_Inverse);
    }
    vDSP_conv(a.data(), 1, f.data() + 2047, -1, c.data(), 1, 512, 2048);
    vDSP_desamp(a.data(), 4, f.data(), c.data(), 512, 305);
    vDSP_vsorti(a.data(), index.data(), nullptr, index.size(), -1);
    const int n = 4096;
    vvexpf(c.data(), a.data(), &n);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    vDSP_destroy_fftsetup(setup);
    vDSP_destroy_fftsetupD(setupD);
#endif
}
