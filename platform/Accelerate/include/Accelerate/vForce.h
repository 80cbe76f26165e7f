// vForce subset: element-wise transcendental functions over arrays. The element count is passed by
// pointer, as the platform defines it; a count of 0 or less does nothing. Output may alias the input.
#pragma once

/* The single-precision vector power is deliberately absent: callers run their own loop instead. */
#define QSD_HAS_VVPOWF 0

#ifdef __cplusplus
extern "C" {
#endif

void vvexpf(float* y, const float* x, const int* n);
void vvexp(double* y, const double* x, const int* n);
void vvlogf(float* y, const float* x, const int* n);
void vvlog(double* y, const double* x, const int* n);
void vvlog10f(float* y, const float* x, const int* n);
void vvlog10(double* y, const double* x, const int* n);
void vvsqrtf(float* y, const float* x, const int* n);
void vvsqrt(double* y, const double* x, const int* n);
void vvfloorf(float* y, const float* x, const int* n);
void vvfloor(double* y, const double* x, const int* n);

#ifdef __cplusplus
}
#endif
