// Correlation/convolution and the decimating FIR.
#include "Strided.h"

#include <Accelerate/QSDConvolvePair.h>
#include <Accelerate/QSDKernelDispatch.h>

#include <algorithm>
#include <cstring>

using namespace qsd::accelerate;

namespace {

// Outputs computed together by the unit-stride convolution: enough independent accumulators to keep
// the vector units busy, few enough to stay in registers.
template <class T>
constexpr vDSP_Length kConvBlock = 256 / sizeof(T);
// The outputs left after the wide blocks (all of a short call, such as a FIR head over a 16-frame
// render) go in blocks of one or two vectors. One accumulator per vector would be a single chain of
// dependent additions P long; the taps are dealt round kConvChains accumulators instead, which run in
// parallel and are summed at the end.
constexpr vDSP_Length kConvChains = 4;  // summed pairwise below

// Unit-stride outputs in blocks: a block of outputs accumulates tap after tap, so the inner loop
// runs across outputs (vectorised) and every output still sums its taps in order 0..P-1, exactly as
// the plain loop does. Returns the number of outputs done (whole blocks).
template <class T, vDSP_Length kBlock>
[[gnu::always_inline]] inline vDSP_Length convolveBlocks(const T* __restrict a, const T* f, vDSP_Stride iff,
                                                         T* __restrict c, vDSP_Length n, vDSP_Length p, vDSP_Length i) {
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

// Short blocks of kVectors vectors of kBytes, with the taps in kConvChains interleaved partial sums
// (tap k goes to sum k mod kConvChains); the rounding differs from the sequential sum by float
// rounding only. GCC vector types keep the accumulators in registers of the build's width.
template <class T, std::size_t kBytes, vDSP_Length kVectors>
[[gnu::always_inline]] inline vDSP_Length convolveShortBlocks(const T* __restrict a, const T* f, vDSP_Stride iff,
                                                              T* __restrict c, vDSP_Length n, vDSP_Length p,
                                                              vDSP_Length i) {
    using Vector [[gnu::vector_size(kBytes)]] = T;
    constexpr vDSP_Length kLanes = kBytes / sizeof(T);
    constexpr vDSP_Length kBlock = kLanes * kVectors;
    for (; i + kBlock <= n; i += kBlock) {
        Vector acc[kConvChains][kVectors] = {};
        const T* ab = a + i;
        vDSP_Length k = 0;
        for (; k + kConvChains <= p; k += kConvChains) {
            // The input window moves by a few samples per step, so a vector loaded now is loaded
            // again two steps later: hidden from the optimiser, every load stays folded into its
            // multiply-add instead of being carried (and spilled) across steps.
            const T* ak = ab + k;
            asm("" : "+r"(ak));
            for (vDSP_Length g = 0; g < kConvChains; ++g) {
                const T tap = at(f, iff, k + g);
                for (vDSP_Length v = 0; v < kVectors; ++v) {
                    Vector x;
                    std::memcpy(&x, ak + g + v * kLanes, sizeof(Vector));
                    acc[g][v] += x * tap;
                }
            }
        }
        for (; k < p; ++k) {
            const T tap = at(f, iff, k);
            for (vDSP_Length v = 0; v < kVectors; ++v) {
                Vector x;
                std::memcpy(&x, ab + k + v * kLanes, sizeof(Vector));
                acc[0][v] += x * tap;
            }
        }
        for (vDSP_Length v = 0; v < kVectors; ++v) {
            const Vector sum = (acc[0][v] + acc[1][v]) + (acc[2][v] + acc[3][v]);
            std::memcpy(c + i + v * kLanes, &sum, sizeof(Vector));
        }
    }
    return i;
}

// Two unit-stride channels through one filter, each output summed exactly as convolveShortBlocks
// sums it (the same kConvChains interleaved partial sums, each in tap order, added pairwise at the
// end): every tap is loaded once for kVectors vectors of both channels. Chains 0 and 1 run over all
// taps, then 2 and 3, so the accumulators of both channels fit in the registers.
template <class T, std::size_t kBytes, vDSP_Length kVectors>
[[gnu::always_inline]] inline vDSP_Length convolveShortBlocksPair(const T* __restrict a0, const T* __restrict a1,
                                                                  const T* f, vDSP_Stride iff, T* __restrict c0,
                                                                  T* __restrict c1, vDSP_Length n, vDSP_Length p,
                                                                  vDSP_Length i) {
    static_assert(kConvChains == 4);
    using Vector [[gnu::vector_size(kBytes)]] = T;
    constexpr vDSP_Length kLanes = kBytes / sizeof(T);
    constexpr vDSP_Length kBlock = kLanes * kVectors;
    const vDSP_Length whole = p - p % kConvChains;
    for (; i + kBlock <= n; i += kBlock) {
        const T* a[2] = {a0 + i, a1 + i};
        Vector low[2][kVectors];  // chains 0 + 1
        for (vDSP_Length half = 0; half < kConvChains; half += 2) {
            Vector acc[2][2][kVectors] = {};  // [chain][channel][vector]
            // Two steps of kConvChains taps at a time where they fit: the loop costs less per tap.
            const auto step = [&](vDSP_Length k, const T* ak0, const T* ak1) {
                for (vDSP_Length g = 0; g < 2; ++g) {
                    const T tap = at(f, iff, k + half + g);
                    for (vDSP_Length v = 0; v < kVectors; ++v) {
                        Vector x0, x1;
                        std::memcpy(&x0, ak0 + g + v * kLanes, sizeof(Vector));
                        std::memcpy(&x1, ak1 + g + v * kLanes, sizeof(Vector));
                        acc[g][0][v] += x0 * tap;
                        acc[g][1][v] += x1 * tap;
                    }
                }
            };
            vDSP_Length k = 0;
            for (; k + 2 * kConvChains <= whole; k += 2 * kConvChains) {
                const T* ak0 = a[0] + k + half;
                const T* ak1 = a[1] + k + half;
                asm("" : "+r"(ak0), "+r"(ak1));
                step(k, ak0, ak1);
                step(k + kConvChains, ak0 + kConvChains, ak1 + kConvChains);
            }
            for (; k < whole; k += kConvChains) step(k, a[0] + k + half, a[1] + k + half);
            if (half == 0) {
                // The taps left over go to chain 0 after its own, as convolveShortBlocks adds them.
                for (vDSP_Length k = whole; k < p; ++k) {
                    const T tap = at(f, iff, k);
                    for (vDSP_Length ch = 0; ch < 2; ++ch)
                        for (vDSP_Length v = 0; v < kVectors; ++v) {
                            Vector x;
                            std::memcpy(&x, a[ch] + k + v * kLanes, sizeof(Vector));
                            acc[0][ch][v] += x * tap;
                        }
                }
                for (vDSP_Length ch = 0; ch < 2; ++ch)
                    for (vDSP_Length v = 0; v < kVectors; ++v) low[ch][v] = acc[0][ch][v] + acc[1][ch][v];
            } else {
                T* c[2] = {c0 + i, c1 + i};
                for (vDSP_Length ch = 0; ch < 2; ++ch)
                    for (vDSP_Length v = 0; v < kVectors; ++v) {
                        const Vector sum = low[ch][v] + (acc[0][ch][v] + acc[1][ch][v]);
                        std::memcpy(c[ch] + v * kLanes, &sum, sizeof(Vector));
                    }
            }
        }
    }
    return i;
}

template <class T>
vDSP_Length convolveUnitBlocks(const T* a, const T* f, vDSP_Stride iff, T* c, vDSP_Length n, vDSP_Length p) {
    return qsd::dispatchKernelWithWidth(
        [](auto width, const T* a, const T* f, vDSP_Stride iff, T* c, vDSP_Length n, vDSP_Length p) {
            vDSP_Length i = convolveBlocks<T, kConvBlock<T>>(a, f, iff, c, n, p, 0);
            i = convolveShortBlocks<T, width, 2>(a, f, iff, c, n, p, i);
            return convolveShortBlocks<T, width, 1>(a, f, iff, c, n, p, i);
        },
        a, f, iff, c, n, p);
}

// The unit-stride part of two channels' convolutions through one filter: the outputs each of them
// would get from convolveUnitBlocks, bit for bit. Returns the number of outputs done per channel.
template <class T>
vDSP_Length convolveUnitBlocksPair(const T* a0, const T* a1, const T* f, vDSP_Stride iff, T* c0, T* c1, vDSP_Length n,
                                   vDSP_Length p) {
    return qsd::dispatchKernelWithWidth(
        [](auto width, const T* a0, const T* a1, const T* f, vDSP_Stride iff, T* c0, T* c1, vDSP_Length n,
           vDSP_Length p) {
            vDSP_Length i = convolveBlocks<T, kConvBlock<T>>(a0, f, iff, c0, n, p, 0);
            convolveBlocks<T, kConvBlock<T>>(a1, f, iff, c1, n, p, 0);
            // Short blocks of one or two vectors sum alike, lane by lane: two vectors at a time
            // for both channels, then one vector per channel.
            // A FIR reads its taps backwards: that stride as a constant makes the tap loads plain.
            if (iff == -1)
                i = convolveShortBlocksPair<T, width, 2>(a0, a1, f, -1, c0, c1, n, p, i);
            else
                i = convolveShortBlocksPair<T, width, 2>(a0, a1, f, iff, c0, c1, n, p, i);
            convolveShortBlocks<T, width, 1>(a1, f, iff, c1, n, p, i);
            return convolveShortBlocks<T, width, 1>(a0, f, iff, c0, n, p, i);
        },
        a0, a1, f, iff, c0, c1, n, p);
}

// Outputs from i on, one by one.
template <class T>
void convolveRest(const T* a, vDSP_Stride ia, const T* f, vDSP_Stride iff, T* c, vDSP_Stride ic, vDSP_Length n,
                  vDSP_Length p, vDSP_Length i) {
    for (; i < n; ++i) {
        T sum = 0;
        for (vDSP_Length k = 0; k < p; ++k) sum += at(a, ia, i + k) * at(f, iff, k);
        at(c, ic, i) = sum;
    }
}

template <class T>
void convolve(const T* a, vDSP_Stride ia, const T* f, vDSP_Stride iff, T* c, vDSP_Stride ic, vDSP_Length n,
              vDSP_Length p) {
    vDSP_Length i = 0;
    if (ia == 1 && ic == 1) i = convolveUnitBlocks(a, f, iff, c, n, p);
    convolveRest(a, ia, f, iff, c, ic, n, p, i);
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
[[gnu::always_inline]] inline void decimate(const T* a, vDSP_Stride factor, const T* f, T* c, vDSP_Length n,
                                            vDSP_Length p) {
    for (vDSP_Length i = 0; i < n; ++i) {
        const T* x = &at(a, factor, i);
        vDSP_Length k = 0;
        T sum = partialDot<T, 128 / sizeof(T)>(x, f, p, k);
        sum += partialDot<T, 32 / sizeof(T)>(x, f, p, k);
        for (; k < p; ++k) sum += x[k] * f[k];
        c[i] = sum;
    }
}

template <class T>
void decimateDispatched(const T* a, vDSP_Stride factor, const T* f, T* c, vDSP_Length n, vDSP_Length p) {
    qsd::dispatchKernel([](const T* a, vDSP_Stride factor, const T* f, T* c, vDSP_Length n,
                           vDSP_Length p) { decimate(a, factor, f, c, n, p); },
                        a, factor, f, c, n, p);
}

}  // namespace

extern "C" {

void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC, vDSP_Length N,
               vDSP_Length P) {
    convolve(A, IA, F, IF, C, IC, N, P);
}
void vDSP_convD(const double* A, vDSP_Stride IA, const double* F, vDSP_Stride IF, double* C, vDSP_Stride IC,
                vDSP_Length N, vDSP_Length P) {
    convolve(A, IA, F, IF, C, IC, N, P);
}
void vDSP_desamp(const float* A, vDSP_Stride DF, const float* F, float* C, vDSP_Length N, vDSP_Length P) {
    decimateDispatched(A, DF, F, C, N, P);
}
void vDSP_desampD(const double* A, vDSP_Stride DF, const double* F, double* C, vDSP_Length N, vDSP_Length P) {
    decimateDispatched(A, DF, F, C, N, P);
}

}  // extern "C"

void qsd::convolvePair(const float* a0, const float* a1, const float* f, vDSP_Stride iff, float* c0, float* c1,
                       vDSP_Length n, vDSP_Length p) {
    const vDSP_Length i = convolveUnitBlocksPair(a0, a1, f, iff, c0, c1, n, p);
    convolveRest(a0, 1, f, iff, c0, 1, n, p, i);
    convolveRest(a1, 1, f, iff, c1, 1, n, p, i);
}
