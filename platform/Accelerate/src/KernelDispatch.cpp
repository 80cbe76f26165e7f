#include <Accelerate/QSDKernelDispatch.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool detectWide() noexcept {
#if defined(QSD_KERNEL_DISPATCH)
    __builtin_cpu_init();  // static initialisers may run before libgcc's own
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool baselineAskedInEnvironment() noexcept {
    const char* value = std::getenv("QSD_BASELINE_KERNELS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// Set while the library loads, from its static initialisers (after any sanitizer runtime is up);
// false until then, which only means the baseline builds run.
const bool gProcessorHasWide = detectWide();

}  // namespace

namespace qsd {

std::atomic<bool> detail::gWideKernels{gProcessorHasWide && !baselineAskedInEnvironment()};

bool processorHasWideKernels() noexcept { return gProcessorHasWide; }

void forceBaselineKernels(bool force) noexcept {
    detail::gWideKernels.store(gProcessorHasWide && !force, std::memory_order_relaxed);
}

}  // namespace qsd
