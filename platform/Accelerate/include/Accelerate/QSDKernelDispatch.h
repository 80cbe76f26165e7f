// Load-time choice of the hot kernels' instruction set. The bundles are built for baseline x86-64;
// a kernel wrapped in qsd::dispatchKernel is compiled twice, once for baseline x86-64 and once for AVX2
// with FMA (x86-64-v3), and each call runs the wide build where the processor has it. Results
// differ from the baseline build only by float rounding (FMA rounds once where the baseline rounds
// twice; wider vectors may sum partial sums in another order).
//
//   // out[i] = a[i] * g + b[i], dispatched:
//   qsd::dispatchKernel([](const float* a, const float* b, float* out, float g, std::size_t n) {
//       for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * g + b[i];
//   }, a, b, out, gain, n);
//
// The kernel is a lambda (or any function object) taking its operands by value; both builds inline
// it with everything it calls, so keep it to the loop itself. A lambda that captures by reference
// makes the compiler reload the captured values through the closure; pass operands as arguments.
//
// The choice is a plain flag read inline at every call (a render call of a few frames runs dozens of
// kernels: no call into the library for it), set once when the library loads (no load-time resolver:
// those run before a sanitizer's runtime is up). Setting QSD_BASELINE_KERNELS=1 in the environment,
// or forceBaselineKernels(true), runs the baseline builds on any processor, to compare both builds
// in one process (tests, benchmarks).
//
// Threads: wideKernels() may be called from any thread, the render thread included (a relaxed atomic
// load, no lock). forceBaselineKernels is for tests and benchmarks between renders.
#pragma once
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace qsd {

namespace detail {
// Whether the wide builds run; read through wideKernels().
extern std::atomic<bool> gWideKernels;
}  // namespace detail

// The processor runs AVX2 and FMA instructions.
bool processorHasWideKernels() noexcept;
// The wide builds run: the processor has them and the baseline is not forced.
inline bool wideKernels() noexcept { return detail::gWideKernels.load(std::memory_order_relaxed); }
// true: every dispatched kernel runs its baseline build from now on; false: the processor's choice again.
void forceBaselineKernels(bool force) noexcept;

#if defined(__x86_64__) && defined(__GNUC__)
#define QSD_KERNEL_DISPATCH 1
template <class Kernel, class... Args>
[[gnu::target("avx2,fma"), gnu::flatten, gnu::noinline]] auto runWideKernel(Kernel kernel, Args... args) {
    return kernel(args...);
}
#endif

template <class Kernel, class... Args>
[[gnu::flatten]] inline auto runBaselineKernel(Kernel kernel, Args... args) {
    return kernel(args...);
}

template <class Kernel, class... Args>
inline auto dispatchKernel(Kernel kernel, Args... args) {
#if defined(QSD_KERNEL_DISPATCH)
    if (wideKernels()) return runWideKernel(kernel, args...);
#endif
    return runBaselineKernel(kernel, args...);
}

// The same for a kernel written with GCC vector types, which must match its build's registers: the
// kernel gets the build's vector width in bytes (32 wide, 16 baseline) as a first argument of type
// std::integral_constant<std::size_t, ...>, usable as a template argument.
template <class Kernel, class... Args>
inline auto dispatchKernelWithWidth(Kernel kernel, Args... args) {
#if defined(QSD_KERNEL_DISPATCH)
    if (wideKernels())
        return runWideKernel([kernel](Args... a) { return kernel(std::integral_constant<std::size_t, 32>{}, a...); },
                             args...);
#endif
    return runBaselineKernel([kernel](Args... a) { return kernel(std::integral_constant<std::size_t, 16>{}, a...); },
                             args...);
}

}  // namespace qsd
