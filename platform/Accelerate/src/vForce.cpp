// vForce subset: element-wise functions over arrays with the count passed by pointer.
#include <Accelerate/vForce.h>

#include <cmath>

namespace {

// Shared loop of every routine below: y[i] = op(x[i]) for each i below *n, one element at a time
// in rising index order.
template <class T, class Op>
void apply(T* y, const T* x, const int* n, Op op) {
    // The count is read once through the pointer; zero or a negative count writes nothing, since
    // the loop runs only while i < count.
    const int count = *n;
    // When y and x are the same array this works in place, because each element is read before it
    // is written.
    for (int i = 0; i < count; ++i) y[i] = op(x[i]);
}

}  // namespace

extern "C" {

void vvexpf(float* y, const float* x, const int* n) {
    apply(y, x, n, [](float v) { return std::exp(v); });
}
void vvexp(double* y, const double* x, const int* n) {
    apply(y, x, n, [](double v) { return std::exp(v); });
}
// std::log of zero gives minus infinity and of a negative value NaN, element by element.
void vvlogf(float* y, const float* x, const int* n) {
    apply(y, x, n, [](float v) { return std::log(v); });
}
void vvlog(double* y, const double* x, const int* n) {
    apply(y, x, n, [](double v) { return std::log(v); });
}
void vvlog10f(float* y, const float* x, const int* n) {
    apply(y, x, n, [](float v) { return std::log10(v); });
}
void vvlog10(double* y, const double* x, const int* n) {
    apply(y, x, n, [](double v) { return std::log10(v); });
}
void vvsqrtf(float* y, const float* x, const int* n) {
    apply(y, x, n, [](float v) { return std::sqrt(v); });
}
void vvsqrt(double* y, const double* x, const int* n) {
    apply(y, x, n, [](double v) { return std::sqrt(v); });
}
// floor rounds toward minus infinity: -1.5 gives -2, 1.5 gives 1.
void vvfloorf(float* y, const float* x, const int* n) {
    apply(y, x, n, [](float v) { return std::floor(v); });
}
void vvfloor(double* y, const double* x, const int* n) {
    apply(y, x, n, [](double v) { return std::floor(v); });
}

}  // extern "C"
