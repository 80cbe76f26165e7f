// Correlation/convolution and the decimating FIR.
#include "Strided.h"

#include <algorithm>

using namespace qsd::accelerate;

namespace {

// Outputs computed together by the unit-stride convolution: enough independent accumulators to keep
// the vector units busy, few enough to stay in registers.
template <class T>
constexpr vDSP_Length kConvBlock = 64 / sizeof(T) * 2;

template <class T>
void convolve(const T* a, vDSP_Stride ia, const T* f, vDSP_Stride iff, T* c, vDSP_Stride ic,
              vDSP_Length n, vDSP_Length p) {
    vDSP_Length i = 0;
    if (ia == 1 && ic == 1) {
        // A block of outputs accumulates tap after tap, so the inner loop runs across outputs
        // (vectorised) and every output still sums its taps in order 0..P-1, exactly as the
        // plain loop does.
        constexpr vDSP_Length kBlock = kConvBlock<T>;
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
    }
    for (; i < n; ++i) {
        T sum = 0;
        for (vDSP_Length k = 0; k < p; ++k) sum += at(a, ia, i + k) * at(f, iff, k);
        at(c, ic, i) = sum;
    }
}

// Dot product of two unit-stride vectors in eight partial sums (vectorised; the partial sums make
// the rounding differ slightly from a sequential sum).
template <class T>
T dot(const T* x, const T* f, vDSP_Length p) {
    constexpr vDSP_Length kLanes = 8;
    T acc[kLanes] = {};
    vDSP_Length k = 0;
    for (; k + kLanes <= p; k += kLanes) {
        for (vDSP_Length j = 0; j < kLanes; ++j) acc[j] += x[k + j] * f[k + j];
    }
    T sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    for (; k < p; ++k) sum += x[k] * f[k];
    return sum;
}

template <class T>
void decimate(const T* a, vDSP_Stride factor, const T* f, T* c, vDSP_Length n, vDSP_Length p) {
    for (vDSP_Length i = 0; i < n; ++i) c[i] = dot(&at(a, factor, i), f, p);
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
    decimate(A, DF, F, C, N, P);
}
void vDSP_desampD(const double* A, vDSP_Stride DF, const double* F, double* C, vDSP_Length N,
                  vDSP_Length P) {
    decimate(A, DF, F, C, N, P);
}

}  // extern "C"
