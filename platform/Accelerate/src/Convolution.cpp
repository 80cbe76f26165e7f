// Correlation/convolution and the decimating FIR.
#include "Strided.h"

#include <algorithm>

using namespace qsd::accelerate;

namespace {

// Outputs computed together by the unit-stride convolution: enough independent accumulators to keep
// the vector units busy, few enough to stay in registers; the remainder goes in short blocks.
template <class T>
constexpr vDSP_Length kConvBlock = 256 / sizeof(T);
template <class T>
constexpr vDSP_Length kConvTailBlock = 32 / sizeof(T);

// Unit-stride outputs in blocks: a block of outputs accumulates tap after tap, so the inner loop
// runs across outputs (vectorised) and every output still sums its taps in order 0..P-1, exactly as
// the plain loop does. Returns the number of outputs done (whole blocks).
template <class T, vDSP_Length kBlock>
[[gnu::always_inline]] inline vDSP_Length convolveBlocks(const T* __restrict a, const T* f, vDSP_Stride iff,
                                                         T* __restrict c, vDSP_Length n, vDSP_Length p,
                                                         vDSP_Length i) {
    for (; i + kBlock <= n; i += kBlock) {
        T acc[kBlock] = {};
        const T* ab = a + i;
        for (vDSP_Length k = 0; k < p; ++k) {
            const T tap = at(f, iff, k);
            const T* ak = ab + k;
            for (vDSP_Length j = 0; j < kBlock; ++j) acc[j] += ak[j] * tap;
        }
        std::copy(acc, acc + kBlock, c + i);
    }
    return i;
}

// The block kernels are also built for AVX2 and picked at load time where the processor has it. Not
// under ThreadSanitizer: the load-time resolver would run instrumented before the sanitizer is up.
#if defined(QSD_TSAN)
#define QSD_AVX2_CLONES
#else
#define QSD_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

QSD_AVX2_CLONES vDSP_Length convolveBlocksFloat(const float* a, const float* f,
                                                                        vDSP_Stride iff, float* c,
                                                                        vDSP_Length n, vDSP_Length p) {
    const vDSP_Length i = convolveBlocks<float, kConvBlock<float>>(a, f, iff, c, n, p, 0);
    return convolveBlocks<float, kConvTailBlock<float>>(a, f, iff, c, n, p, i);
}
QSD_AVX2_CLONES vDSP_Length convolveBlocksDouble(const double* a, const double* f,
                                                                         vDSP_Stride iff, double* c,
                                                                         vDSP_Length n, vDSP_Length p) {
    const vDSP_Length i = convolveBlocks<double, kConvBlock<double>>(a, f, iff, c, n, p, 0);
    return convolveBlocks<double, kConvTailBlock<double>>(a, f, iff, c, n, p, i);
}

vDSP_Length convolveUnitBlocks(const float* a, const float* f, vDSP_Stride iff, float* c, vDSP_Length n,
                               vDSP_Length p) {
    return convolveBlocksFloat(a, f, iff, c, n, p);
}
vDSP_Length convolveUnitBlocks(const double* a, const double* f, vDSP_Stride iff, double* c,
                               vDSP_Length n, vDSP_Length p) {
    return convolveBlocksDouble(a, f, iff, c, n, p);
}

template <class T>
void convolve(const T* a, vDSP_Stride ia, const T* f, vDSP_Stride iff, T* c, vDSP_Stride ic,
              vDSP_Length n, vDSP_Length p) {
    vDSP_Length i = 0;
    if (ia == 1 && ic == 1) i = convolveUnitBlocks(a, f, iff, c, n, p);
    for (; i < n; ++i) {
        T sum = 0;
        for (vDSP_Length k = 0; k < p; ++k) sum += at(a, ia, i + k) * at(f, iff, k);
        at(c, ic, i) = sum;
    }
}

// Dot product of two unit-stride vectors in independent partial sums, wide ones first, then a
// short set, then one by one (vectorised; the partial sums make the rounding differ slightly from a
// sequential sum).
template <class T, vDSP_Length kLanes>
[[gnu::always_inline]] inline T partialDot(const T* x, const T* f, vDSP_Length p, vDSP_Length& k) {
    T acc[kLanes] = {};
    for (; k + kLanes <= p; k += kLanes) {
        for (vDSP_Length j = 0; j < kLanes; ++j) acc[j] += x[k + j] * f[k + j];
    }
    for (vDSP_Length width = kLanes / 2; width > 0; width /= 2) {
        for (vDSP_Length j = 0; j < width; ++j) acc[j] += acc[j + width];
    }
    return acc[0];
}

template <class T>
[[gnu::always_inline]] inline void decimate(const T* a, vDSP_Stride factor, const T* f, T* c,
                                            vDSP_Length n, vDSP_Length p) {
    for (vDSP_Length i = 0; i < n; ++i) {
        const T* x = &at(a, factor, i);
        vDSP_Length k = 0;
        T sum = partialDot<T, 128 / sizeof(T)>(x, f, p, k);
        sum += partialDot<T, 32 / sizeof(T)>(x, f, p, k);
        for (; k < p; ++k) sum += x[k] * f[k];
        c[i] = sum;
    }
}

QSD_AVX2_CLONES void decimateFloat(const float* a, vDSP_Stride factor,
                                                           const float* f, float* c, vDSP_Length n,
                                                           vDSP_Length p) {
    decimate(a, factor, f, c, n, p);
}
QSD_AVX2_CLONES void decimateDouble(const double* a, vDSP_Stride factor,
                                                            const double* f, double* c,
                                                            vDSP_Length n, vDSP_Length p) {
    decimate(a, factor, f, c, n, p);
}

}  // namespace

extern "C" {

void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C,
               vDSP_Stride IC, vDSP_Length N, vDSP_Length P) {
    convolve(A, IA, F, IF, C, IC, N, P);
}
void vDSP_convD(const double* A, vDSP_Stride IA, const double* F, vDSP_Stride IF, double* C,
                vDSP_Stride IC, vDSP_Length N, vDSP_Length P) {
    convolve(A, IA, F, IF, C, IC, N, P);
}
void vDSP_desamp(const float* A, vDSP_Stride DF, const float* F, float* C, vDSP_Length N,
                 vDSP_Length P) {
    decimateFloat(A, DF, F, C, N, P);
}
void vDSP_desampD(const double* A, vDSP_Stride DF, const double* F, double* C, vDSP_Length N,
                  vDSP_Length P) {
    decimateDouble(A, DF, F, C, N, P);
}

}  // extern "C"
