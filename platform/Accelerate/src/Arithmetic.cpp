// Conversions, fills, ramps and element-wise arithmetic.
#include "Strided.h"

#include <cmath>
#include <cstdint>

using namespace qsd::accelerate;

namespace {

template <class T>
void ramp(T start, T step, T* c, vDSP_Stride ic, vDSP_Length n) {
    // C[n] = start + n * step per element rather than by accumulation, so the error does not grow
    // along the vector; a 32-bit counter lets the unit-stride loop vectorise.
    if (ic == 1 && n <= static_cast<vDSP_Length>(INT32_MAX)) {
        const auto count = static_cast<std::int32_t>(n);
        for (std::int32_t i = 0; i < count; ++i) c[i] = start + static_cast<T>(i) * step;
    } else {
        for (vDSP_Length i = 0; i < n; ++i) at(c, ic, i) = start + static_cast<T>(i) * step;
    }
}

template <class T>
void fill(T value, T* c, vDSP_Stride ic, vDSP_Length n) {
    if (ic == 1) {
        for (vDSP_Length i = 0; i < n; ++i) c[i] = value;
    } else {
        for (vDSP_Length i = 0; i < n; ++i) at(c, ic, i) = value;
    }
}

template <class T>
T clip(T x, T low, T high) {
    return x < low ? low : (x > high ? high : x);
}

}  // namespace

extern "C" {

void vDSP_vspdp(const float* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](float x) { return static_cast<double>(x); });
}
void vDSP_vdpsp(const double* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](double x) { return static_cast<float>(x); });
}

void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N) { fill(*A, C, IC, N); }
void vDSP_vfillD(const double* A, double* C, vDSP_Stride IC, vDSP_Length N) { fill(*A, C, IC, N); }
void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N) { fill(0.0f, C, IC, N); }
void vDSP_vclrD(double* C, vDSP_Stride IC, vDSP_Length N) { fill(0.0, C, IC, N); }
void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N) { ramp(*A, *B, C, IC, N); }
void vDSP_vrampD(const double* A, const double* B, double* C, vDSP_Stride IC, vDSP_Length N) { ramp(*A, *B, C, IC, N); }

void vDSP_vadd(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
               vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](float a, float b) { return a + b; });
}
void vDSP_vaddD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](double a, double b) { return a + b; });
}
void vDSP_vsub(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC,
               vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](float a, float b) { return a - b; });
}
void vDSP_vsubD(const double* B, vDSP_Stride IB, const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](double a, double b) { return a - b; });
}
void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
               vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](float a, float b) { return a * b; });
}
void vDSP_vmulD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, double* C, vDSP_Stride IC,
                vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](double a, double b) { return a * b; });
}
void vDSP_vdiv(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC,
               vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](float a, float b) { return a / b; });
}
void vDSP_vdivD(const double* B, vDSP_Stride IB, const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                vDSP_Length N) {
    mapBinary(A, IA, B, IB, C, IC, N, [](double a, double b) { return a / b; });
}

void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N) {
    const float b = *B;
    mapUnary(A, IA, C, IC, N, [b](float a) { return a + b; });
}
void vDSP_vsaddD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N) {
    const double b = *B;
    mapUnary(A, IA, C, IC, N, [b](double a) { return a + b; });
}
void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N) {
    const float b = *B;
    mapUnary(A, IA, C, IC, N, [b](float a) { return a * b; });
}
void vDSP_vsmulD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N) {
    const double b = *B;
    mapUnary(A, IA, C, IC, N, [b](double a) { return a * b; });
}
void vDSP_vsdiv(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N) {
    const float b = *B;
    mapUnary(A, IA, C, IC, N, [b](float a) { return a / b; });
}
void vDSP_vsdivD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC, vDSP_Length N) {
    const double b = *B;
    mapUnary(A, IA, C, IC, N, [b](double a) { return a / b; });
}
void vDSP_vsma(const float* A, vDSP_Stride IA, const float* B, const float* C, vDSP_Stride IC, float* D, vDSP_Stride ID,
               vDSP_Length N) {
    const float b = *B;
    mapBinary(A, IA, C, IC, D, ID, N, [b](float a, float c) { return a * b + c; });
}
void vDSP_vsmaD(const double* A, vDSP_Stride IA, const double* B, const double* C, vDSP_Stride IC, double* D,
                vDSP_Stride ID, vDSP_Length N) {
    const double b = *B;
    mapBinary(A, IA, C, IC, D, ID, N, [b](double a, double c) { return a * b + c; });
}
void vDSP_vsmsa(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID,
                vDSP_Length N) {
    const float b = *B, c = *C;
    mapUnary(A, IA, D, ID, N, [b, c](float a) { return a * b + c; });
}
void vDSP_vsmsaD(const double* A, vDSP_Stride IA, const double* B, const double* C, double* D, vDSP_Stride ID,
                 vDSP_Length N) {
    const double b = *B, c = *C;
    mapUnary(A, IA, D, ID, N, [b, c](double a) { return a * b + c; });
}
void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC, float* D,
              vDSP_Stride ID, vDSP_Length N) {
    mapTernary(A, IA, B, IB, C, IC, D, ID, N, [](float a, float b, float c) { return a * b + c; });
}
void vDSP_vmaD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, const double* C, vDSP_Stride IC,
               double* D, vDSP_Stride ID, vDSP_Length N) {
    mapTernary(A, IA, B, IB, C, IC, D, ID, N, [](double a, double b, double c) { return a * b + c; });
}
void vDSP_vintb(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, float* D,
                vDSP_Stride ID, vDSP_Length N) {
    const float t = *C;
    mapBinary(A, IA, B, IB, D, ID, N, [t](float a, float b) { return a + t * (b - a); });
}
void vDSP_vintbD(const double* A, vDSP_Stride IA, const double* B, vDSP_Stride IB, const double* C, double* D,
                 vDSP_Stride ID, vDSP_Length N) {
    const double t = *C;
    mapBinary(A, IA, B, IB, D, ID, N, [t](double a, double b) { return a + t * (b - a); });
}
void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](float a) { return -a; });
}
void vDSP_vnegD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](double a) { return -a; });
}
void vDSP_vabs(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](float a) { return std::fabs(a); });
}
void vDSP_vabsD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](double a) { return std::fabs(a); });
}
void vDSP_vsq(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](float a) { return a * a; });
}
void vDSP_vsqD(const double* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N) {
    mapUnary(A, IA, C, IC, N, [](double a) { return a * a; });
}
void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID,
                vDSP_Length N) {
    const float low = *B, high = *C;
    mapUnary(A, IA, D, ID, N, [low, high](float a) { return clip(a, low, high); });
}
void vDSP_vclipD(const double* A, vDSP_Stride IA, const double* B, const double* C, double* D, vDSP_Stride ID,
                 vDSP_Length N) {
    const double low = *B, high = *C;
    mapUnary(A, IA, D, ID, N, [low, high](double a) { return clip(a, low, high); });
}

}  // extern "C"
