// Element access with the platform's signed strides, shared by the routine files.
#pragma once
#include <Accelerate/QSDKernelDispatch.h>
#include <Accelerate/vDSP.h>

#include <cstddef>

namespace qsd::accelerate {

// Element n of a vector whose stride may be negative (the pointer then addresses the highest
// element used).
template <class T>
inline T& at(T* base, vDSP_Stride stride, vDSP_Length n) {
    return base[static_cast<std::ptrdiff_t>(n) * stride];
}

// Applies c[n] = op(a[n]); the unit-stride loop is kept separate so that it vectorises, and is
// dispatched to the wide build where the processor has it.
template <class T, class U, class Op>
inline void mapUnary(const T* a, vDSP_Stride ia, U* c, vDSP_Stride ic, vDSP_Length n, Op op) {
    if (ia == 1 && ic == 1) {
        qsd::dispatchKernel(
            [](const T* a, U* c, vDSP_Length n, Op op) {
                for (vDSP_Length i = 0; i < n; ++i) c[i] = op(a[i]);
            },
            a, c, n, op);
    } else {
        for (vDSP_Length i = 0; i < n; ++i) at(c, ic, i) = op(at(a, ia, i));
    }
}

// Applies c[n] = op(a[n], b[n]).
template <class T, class Op>
inline void mapBinary(const T* a, vDSP_Stride ia, const T* b, vDSP_Stride ib, T* c, vDSP_Stride ic, vDSP_Length n,
                      Op op) {
    if (ia == 1 && ib == 1 && ic == 1) {
        qsd::dispatchKernel(
            [](const T* a, const T* b, T* c, vDSP_Length n, Op op) {
                for (vDSP_Length i = 0; i < n; ++i) c[i] = op(a[i], b[i]);
            },
            a, b, c, n, op);
    } else {
        for (vDSP_Length i = 0; i < n; ++i) at(c, ic, i) = op(at(a, ia, i), at(b, ib, i));
    }
}

// Applies d[n] = op(a[n], b[n], c[n]).
template <class T, class Op>
inline void mapTernary(const T* a, vDSP_Stride ia, const T* b, vDSP_Stride ib, const T* c, vDSP_Stride ic, T* d,
                       vDSP_Stride id, vDSP_Length n, Op op) {
    if (ia == 1 && ib == 1 && ic == 1 && id == 1) {
        qsd::dispatchKernel(
            [](const T* a, const T* b, const T* c, T* d, vDSP_Length n, Op op) {
                for (vDSP_Length i = 0; i < n; ++i) d[i] = op(a[i], b[i], c[i]);
            },
            a, b, c, d, n, op);
    } else {
        for (vDSP_Length i = 0; i < n; ++i) at(d, id, i) = op(at(a, ia, i), at(b, ib, i), at(c, ic, i));
    }
}

}  // namespace qsd::accelerate
