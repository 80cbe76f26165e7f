// Interleaved/split complex conversions, polar form, magnitudes, the index sort and the Hann window.
#include "Strided.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace qsd::accelerate;

namespace {

// Interleaved data are addressed in reals: pair n starts at element n * stride.
template <class T, class Complex, class Split>
void interleavedToSplit(const Complex* c, vDSP_Stride ic, const Split* z, vDSP_Stride iz, vDSP_Length n) {
    // The strides count T elements, not pairs, and pair i starts at element i * ic. So ic = 2
    // reads consecutive pairs, and ic = 4 reads the pairs at elements 0, 4, 8, skipping every
    // other one.
    const T* reals = reinterpret_cast<const T*>(c);
    for (vDSP_Length i = 0; i < n; ++i) {
        const T* pair = &at(reals, ic, i);
        at(z->realp, iz, i) = pair[0];
        at(z->imagp, iz, i) = pair[1];
    }
}

template <class T, class Complex, class Split>
void splitToInterleaved(const Split* z, vDSP_Stride iz, Complex* c, vDSP_Stride ic, vDSP_Length n) {
    // This mirrors interleavedToSplit with the same addressing: split element i * iz fills
    // elements i * ic and i * ic + 1 of the interleaved array.
    T* reals = reinterpret_cast<T*>(c);
    for (vDSP_Length i = 0; i < n; ++i) {
        T* pair = &at(reals, ic, i);
        pair[0] = at(z->realp, iz, i);
        pair[1] = at(z->imagp, iz, i);
    }
}

template <class T>
void toPolar(const T* a, vDSP_Stride ia, T* c, vDSP_Stride ic, vDSP_Length n) {
    // Each pair becomes (magnitude, angle), with atan2 keeping the angle in [-pi, pi]. For
    // example, (0, -1) becomes (1, -pi/2) and (0, 0) becomes (0, 0). Both inputs are read before
    // either output is written, so a == c with equal strides works.
    for (vDSP_Length i = 0; i < n; ++i) {
        const T* in = &at(a, ia, i);
        const T re = in[0], im = in[1];
        T* out = &at(c, ic, i);
        out[0] = std::sqrt(re * re + im * im);
        out[1] = std::atan2(im, re);
    }
}

template <class T>
void toRect(const T* a, vDSP_Stride ia, T* c, vDSP_Stride ic, vDSP_Length n) {
    // This is the inverse of toPolar: (2, pi/2) gives roughly (0, 2), with a tiny real part left
    // by rounding. A negative r gives the point opposite phi.
    for (vDSP_Length i = 0; i < n; ++i) {
        const T* in = &at(a, ia, i);
        const T r = in[0], phi = in[1];
        T* out = &at(c, ic, i);
        out[0] = r * std::cos(phi);
        out[1] = r * std::sin(phi);
    }
}

template <class T, class Split, class Op>
void splitMagnitudes(const Split* a, vDSP_Stride ia, T* c, vDSP_Stride ic, vDSP_Length n, Op op) {
    // op receives re² + im². vDSP_zvabs passes sqrt and vDSP_zvmags passes it through unchanged,
    // so (3, 4) gives 5 or 25.
    for (vDSP_Length i = 0; i < n; ++i) {
        const T re = at(a->realp, ia, i), im = at(a->imagp, ia, i);
        at(c, ic, i) = op(re * re + im * im);
    }
}

// A strict total order on (key, index): NaN keys rank below every number, and equal keys fall back
// on the index, so std::sort gets a valid ordering whatever the data and the result does not depend
// on the sort's internals.
template <class T>
void indexSort(const T* keys, vDSP_Length* index, vDSP_Length n, int order) {
    const bool descending = order < 0;
    // Only the index array is permuted and the keys stay in place. Every entry of index must
    // already be a valid position in keys, because the comparator reads keys[x] directly.
    std::sort(index, index + n, [keys, descending](vDSP_Length x, vDSP_Length y) {
        const T kx = keys[x], ky = keys[y];
        const bool nx = std::isnan(kx), ny = std::isnan(ky);
        // When exactly one key is NaN, the NaN sorts first in ascending order and last in
        // descending order.
        if (nx != ny) return descending ? ny : nx;
        if (!nx && kx != ky) return descending ? kx > ky : kx < ky;
        // Equal keys, or two NaNs, keep the lower index first. So indices {1, 0} over keys {5, 5}
        // become {0, 1} in both directions.
        return x < y;
    });
}

template <class T>
void hann(T* c, vDSP_Length n, int flag) {
    // With scale 0.5 the peak is 1.0 at i = n/2. With vDSP_HANN_NORM it is about 1.633.
    const double scale = (flag & vDSP_HANN_NORM) ? 0.8165 : 0.5;
    // A half window writes only the first (n + 1) / 2 values: 4 values for either n = 7 or n = 8.
    const vDSP_Length count = (flag & vDSP_HALF_WINDOW) ? (n + 1) / 2 : n;
    // The period is n rather than n - 1, so c[0] = 0 and n = 4 gives 0, 0.5, 1, 0.5. When n = 0
    // the step is infinite, but count is also 0, so nothing is written.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (vDSP_Length i = 0; i < count; ++i)
        c[i] = static_cast<T>(scale * (1.0 - std::cos(step * static_cast<double>(i))));
}

}  // namespace

extern "C" {

void vDSP_ctoz(const DSPComplex* C, vDSP_Stride IC, const DSPSplitComplex* Z, vDSP_Stride IZ, vDSP_Length N) {
    interleavedToSplit<float>(C, IC, Z, IZ, N);
}
void vDSP_ctozD(const DSPDoubleComplex* C, vDSP_Stride IC, const DSPDoubleSplitComplex* Z, vDSP_Stride IZ,
                vDSP_Length N) {
    interleavedToSplit<double>(C, IC, Z, IZ, N);
}
void vDSP_ztoc(const DSPSplitComplex* Z, vDSP_Stride IZ, DSPComplex* C, vDSP_Stride IC, vDSP_Length N) {
    splitToInterleaved<float>(Z, IZ, C, IC, N);
}
void vDSP_ztocD(const DSPDoubleSplitComplex* Z, vDSP_Stride IZ, DSPDoubleComplex* C, vDSP_Stride IC, vDSP_Length N) {
    splitToInterleaved<double>(Z, IZ, C, IC, N);
}
void vDSP_polar(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) { toPolar(A, IA, C, IC, N); }
void vDSP_polarD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    toPolar(A, IA, C, IC, N);
}
void vDSP_rect(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) { toRect(A, IA, C, IC, N); }
void vDSP_rectD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) { toRect(A, IA, C, IC, N); }
void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    splitMagnitudes<float>(A, IA, C, IC, N, [](float m) { return std::sqrt(m); });
}
void vDSP_zvabsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    splitMagnitudes<double>(A, IA, C, IC, N, [](double m) { return std::sqrt(m); });
}
void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    splitMagnitudes<float>(A, IA, C, IC, N, [](float m) { return m; });
}
void vDSP_zvmagsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    splitMagnitudes<double>(A, IA, C, IC, N, [](double m) { return m; });
}
void vDSP_vsorti(const float* C, vDSP_Length* I, vDSP_Length*, vDSP_Length N, int Order) { indexSort(C, I, N, Order); }
void vDSP_vsortiD(const double* C, vDSP_Length* I, vDSP_Length*, vDSP_Length N, int Order) {
    indexSort(C, I, N, Order);
}
void vDSP_hann_window(float* C, vDSP_Length N, int Flag) { hann(C, N, Flag); }
void vDSP_hann_windowD(double* C, vDSP_Length N, int Flag) { hann(C, N, Flag); }

}  // extern "C"
