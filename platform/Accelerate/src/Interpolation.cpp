// Polynomial evaluation, interpolating table lookup, linear and quadratic interpolation.
#include "Strided.h"

#include "Accelerate/QSDTableLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace qsd::accelerate;

namespace {

template <class T>
void poly(const T* coeffs, vDSP_Stride ia, const T* x, vDSP_Stride ib, T* c, vDSP_Stride ic, vDSP_Length n,
          vDSP_Length degree) {
    if (ib == 1 && ic == 1) {
        // Horner's rule a block of samples at a time: the inner loops run across samples, so they
        // vectorise, and the results equal the sample-by-sample rule exactly. The block is written
        // only after it is complete, so C may be B.
        constexpr vDSP_Length kBlock = 64;
        T y[kBlock];
        for (vDSP_Length start = 0; start < n; start += kBlock) {
            const vDSP_Length len = std::min(kBlock, n - start);
            const T* xb = x + start;
            const T lead = coeffs[0];
            for (vDSP_Length j = 0; j < len; ++j) y[j] = lead;
            for (vDSP_Length p = 1; p <= degree; ++p) {
                const T k = at(coeffs, ia, p);
                for (vDSP_Length j = 0; j < len; ++j) y[j] = y[j] * xb[j] + k;
            }
            std::copy(y, y + len, c + start);
        }
        return;
    }
    for (vDSP_Length i = 0; i < n; ++i) {
        const T xi = at(x, ib, i);
        T y = coeffs[0];
        for (vDSP_Length p = 1; p <= degree; ++p) y = y * xi + at(coeffs, ia, p);
        at(c, ic, i) = y;
    }
}

template <class T>
void tableInterpolate(const T* a, vDSP_Stride ia, T scale, T offset, const T* table, vDSP_Length m, T* d,
                      vDSP_Stride id, vDSP_Length n) {
    if (m == 0) {
        for (vDSP_Length i = 0; i < n; ++i) at(d, id, i) = 0;
        return;
    }
    mapUnary(a, ia, d, id, n, [=](T x) { return qsd::tableLookup(scale * x + offset, table, m); });
}

// Positions beyond this cannot be converted to an index without overflow (and are out of any table).
template <class T>
bool indexable(T b) {
    return std::fabs(b) < static_cast<T>(4.0e18);
}

template <class T>
void linearInterpolate(const T* a, const T* b, vDSP_Stride ib, T* c, vDSP_Stride ic, vDSP_Length n) {
    mapUnary(b, ib, c, ic, n, [a](T x) {
        if (!indexable(x)) return std::numeric_limits<T>::quiet_NaN();
        const T whole = std::trunc(x);
        const T f = x - whole;
        const auto q = static_cast<std::ptrdiff_t>(whole);
        return a[q] + f * (a[q + 1] - a[q]);
    });
}

template <class T>
void quadraticInterpolate(const T* a, const T* b, vDSP_Stride ib, T* c, vDSP_Stride ic, vDSP_Length n) {
    mapUnary(b, ib, c, ic, n, [a](T x) {
        if (!indexable(x)) return std::numeric_limits<T>::quiet_NaN();
        // The integer part names the middle of three neighbours; it is at least 1 so that the
        // left neighbour exists, and below that the fraction extrapolates.
        const T whole = std::max(std::trunc(x), static_cast<T>(1));
        const T f = x - whole;
        const auto q = static_cast<std::ptrdiff_t>(whole);
        const T f2 = f * f;
        return (a[q - 1] * (f2 - f) + a[q] * (2 - 2 * f2) + a[q + 1] * (f2 + f)) / 2;
    });
}

}  // namespace

extern "C" {

void vDSP_vpoly(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N,
                vDSP_Length P) {
    poly(A, IA, B, IB, C, IC, N, P);
}
void vDSP_vpolyD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                 vDSP_Length N, vDSP_Length P) {
    poly(A, IA, B, IB, C, IC, N, P);
}
void vDSP_vtabi(const float* A, vDSP_Stride IA, const float* S1, const float* S2, const float* C, vDSP_Length M,
                float* D, vDSP_Stride ID, vDSP_Length N) {
    tableInterpolate(A, IA, *S1, *S2, C, M, D, ID, N);
}
void vDSP_vtabiD(const double* A, vDSP_Stride IA, const double* S1, const double* S2, const double* C, vDSP_Length M,
                 double* D, vDSP_Stride ID, vDSP_Length N) {
    tableInterpolate(A, IA, *S1, *S2, C, M, D, ID, N);
}
void vDSP_vlint(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N, vDSP_Length) {
    linearInterpolate(A, B, IB, C, IC, N);
}
void vDSP_vlintD(const double* A, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC, vDSP_Length N,
                 vDSP_Length) {
    linearInterpolate(A, B, IB, C, IC, N);
}
void vDSP_vqint(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N, vDSP_Length) {
    quadraticInterpolate(A, B, IB, C, IC, N);
}
void vDSP_vqintD(const double* A, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC, vDSP_Length N,
                 vDSP_Length) {
    quadraticInterpolate(A, B, IB, C, IC, N);
}

}  // extern "C"
