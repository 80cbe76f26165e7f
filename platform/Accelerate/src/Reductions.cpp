// Maxima, minima, sums and means. Comparisons are strict, so the FIRST of equal extremes wins and
// NaN elements are passed over.
#include "Strided.h"

#include <cmath>
#include <limits>

using namespace qsd::accelerate;

namespace {

template <class T>
void maxIndex(const T* a, vDSP_Stride ia, T* c, vDSP_Length* index, vDSP_Length n) {
    T best = -std::numeric_limits<T>::infinity();
    vDSP_Length found = 0;
    for (vDSP_Length i = 0; i < n; ++i) {
        const T x = at(a, ia, i);
        if (x > best) {
            best = x;
            found = i;
        }
    }
    *c = best;
    // The platform reports the position in elements, stride included.
    *index = found * static_cast<vDSP_Length>(ia);
}

template <class T>
void maxMagnitudeIndex(const T* a, vDSP_Stride ia, T* c, vDSP_Length* index, vDSP_Length n) {
    T best = 0;
    vDSP_Length found = 0;
    bool any = false;
    for (vDSP_Length i = 0; i < n; ++i) {
        const T x = std::fabs(at(a, ia, i));
        if (x > best || (!any && x == best)) {
            best = x;
            found = i;
            any = true;
        }
    }
    *c = best;
    *index = found * static_cast<vDSP_Length>(ia);
}

template <class T>
T maximum(const T* a, vDSP_Stride ia, vDSP_Length n) {
    T best = -std::numeric_limits<T>::infinity();
    for (vDSP_Length i = 0; i < n; ++i) {
        const T x = at(a, ia, i);
        if (x > best) best = x;
    }
    return best;
}

template <class T>
T minimum(const T* a, vDSP_Stride ia, vDSP_Length n) {
    T best = std::numeric_limits<T>::infinity();
    for (vDSP_Length i = 0; i < n; ++i) {
        const T x = at(a, ia, i);
        if (x < best) best = x;
    }
    return best;
}

template <class T>
T maxMagnitude(const T* a, vDSP_Stride ia, vDSP_Length n) {
    T best = 0;
    for (vDSP_Length i = 0; i < n; ++i) {
        const T x = std::fabs(at(a, ia, i));
        if (x > best) best = x;
    }
    return best;
}

// Single-precision sums accumulate in double: the means and energies of long vectors stay exact to
// float precision.
template <class T, class Op>
double sum(const T* a, vDSP_Stride ia, vDSP_Length n, Op op) {
    double total = 0;
    for (vDSP_Length i = 0; i < n; ++i) total += op(static_cast<double>(at(a, ia, i)));
    return total;
}

constexpr auto identity = [](double x) { return x; };
constexpr auto square = [](double x) { return x * x; };

}  // namespace

extern "C" {

void vDSP_maxv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) { *C = maximum(A, IA, N); }
void vDSP_maxvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) { *C = maximum(A, IA, N); }
void vDSP_minv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) { *C = minimum(A, IA, N); }
void vDSP_minvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) { *C = minimum(A, IA, N); }
void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) { *C = maxMagnitude(A, IA, N); }
void vDSP_maxmgvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) { *C = maxMagnitude(A, IA, N); }
void vDSP_maxvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N) { maxIndex(A, IA, C, I, N); }
void vDSP_maxviD(const double* A, vDSP_Stride IA, double* C, vDSP_Length* I, vDSP_Length N) {
    maxIndex(A, IA, C, I, N);
}
void vDSP_maxmgvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N) {
    maxMagnitudeIndex(A, IA, C, I, N);
}
void vDSP_maxmgviD(const double* A, vDSP_Stride IA, double* C, vDSP_Length* I, vDSP_Length N) {
    maxMagnitudeIndex(A, IA, C, I, N);
}
void vDSP_meanv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) {
    *C = N == 0 ? 0.0f : static_cast<float>(sum(A, IA, N, identity) / static_cast<double>(N));
}
void vDSP_meanvD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) {
    *C = N == 0 ? 0.0 : sum(A, IA, N, identity) / static_cast<double>(N);
}
void vDSP_sve(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) {
    *C = static_cast<float>(sum(A, IA, N, identity));
}
void vDSP_sveD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) { *C = sum(A, IA, N, identity); }
void vDSP_svesq(const float* A, vDSP_Stride IA, float* C, vDSP_Length N) {
    *C = static_cast<float>(sum(A, IA, N, square));
}
void vDSP_svesqD(const double* A, vDSP_Stride IA, double* C, vDSP_Length N) { *C = sum(A, IA, N, square); }

}  // extern "C"
