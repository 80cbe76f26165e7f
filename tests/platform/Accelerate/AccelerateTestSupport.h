// Helpers of the Accelerate tests: random data and vectors laid out with a given (signed) stride.
#pragma once
#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <random>
#include <vector>

namespace qsd::test {

// Runs `check` with the baseline build of the dispatched kernels, then with the AVX2+FMA build where
// the processor has it, and leaves the processor's choice in place.
template <class Check>
void forEachKernelBuild(Check check) {
    for (const bool wide : {false, true}) {
        if (wide && !qsd::processorHasWideKernels()) continue;
        qsd::forceBaselineKernels(!wide);
        SCOPED_TRACE(wide ? "AVX2+FMA kernels" : "baseline kernels");
        check();
    }
    qsd::forceBaselineKernels(false);
}

// A vector of n logical elements stored with stride s: element i is base()[i * s]. With a negative
// stride base() points at the highest-addressed element, as vDSP expects. The gaps hold a sentinel
// so that a routine writing outside its elements is caught.
template <class T>
class StridedVector {
public:
    static constexpr T kSentinel = static_cast<T>(-12345.0);

    StridedVector(std::size_t n, vDSP_Stride stride)
        : n_(n),
          stride_(stride),
          storage_(n == 0 ? 1 : static_cast<std::size_t>(std::labs(stride)) * (n - 1) + 1, kSentinel) {}

    T* base() { return stride_ >= 0 ? storage_.data() : storage_.data() + (storage_.size() - 1); }
    T& operator[](std::size_t i) { return base()[static_cast<std::ptrdiff_t>(i) * stride_]; }
    vDSP_Stride stride() const { return stride_; }
    std::size_t size() const { return n_; }

    // True when every storage slot that is not one of the n elements still holds the sentinel.
    bool gapsUntouched() {
        std::vector<bool> used(storage_.size(), false);
        for (std::size_t i = 0; i < n_; ++i) used[&(*this)[i] - storage_.data()] = true;
        for (std::size_t k = 0; k < storage_.size(); ++k)
            if (!used[k] && storage_[k] != kSentinel) return false;
        return true;
    }

private:
    std::size_t n_;
    vDSP_Stride stride_;
    std::vector<T> storage_;
};

template <class T>
std::vector<T> randomVector(std::size_t n, unsigned seed, T low = -1, T high = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(low, high);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(dist(rng));
    return v;
}

template <class T>
StridedVector<T> randomStrided(std::size_t n, vDSP_Stride stride, unsigned seed) {
    StridedVector<T> v(n, stride);
    const auto values = randomVector<T>(n, seed);
    for (std::size_t i = 0; i < n; ++i) v[i] = values[i];
    return v;
}

}  // namespace qsd::test
