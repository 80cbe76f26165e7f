// FFT setups and transforms. A real transform of a size the effects use (64 to 16384 points,
// SplitFFT.h), in either precision, runs the library's own vectorised passes on the caller's split
// arrays and a scratch the setup owns; larger single-precision sizes run FFTW plans (a copy into the
// setup's scratch arrays, one plan execution and a copy out). Neither plans, allocates nor locks on the caller's
// thread. Only one thread at a time can own a setup's scratch; a thread that finds it taken runs the in-place radix-2
// kernels instead (same results to rounding), as do other strides, sizes below the setup's own and sizes below 64.
// Complex transforms, which the effects do not run, always take the radix-2 kernels.
//
// The library's own passes replace FFTW where they can because FFTW's start-up is dear: loading
// its library and setting up its planner (even with every plan known beforehand) cost several ms
// per process, more than the rest of an effect's start-up. Their speed at these sizes matches
// FFTW's plans with the copies those need.
//
// FFTW's plans are shared by every setup of the process: a setup makes (under the planner lock)
// only the plans of its own size that no earlier setup made, and they stay until the process ends.
// They run through FFTW's new-array interface on each setup's own scratch, which FFTW allows from
// several threads at once (all arrays come from FFTW's allocator, so they share the planned
// alignment). FFTW's library is opened by the first setup that plans, not when this library loads,
// so a process whose setups are all of the sizes above never maps or relocates its 2 MB. A setup
// that cannot open it (or find its functions) fails like one that finds no memory.
//
// Double-precision setups never plan: the effects transform in double precision only to design
// filters (at init and on some parameter changes, a few transforms each time), so beyond the own
// passes' sizes they run the radix-2 kernels.
#include "FFTKernels.h"
#include "SplitFFT.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

using namespace qsd::accelerate;

namespace {

constexpr vDSP_Length kMaxLog2n = 24;

// FFTW's planner is not thread-safe; every plan creation and destruction goes through this lock.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

// The FFTW functions the setups call, found in the library opened on first use.
struct FftwLibrary {
    decltype(&fftwf_malloc) allocate = nullptr;
    decltype(&fftwf_free) release = nullptr;
    decltype(&fftwf_plan_dft_r2c_1d) planRealToComplex = nullptr;
    decltype(&fftwf_plan_dft_c2r_1d) planComplexToReal = nullptr;
    decltype(&fftwf_execute_dft_r2c) executeRealToComplex = nullptr;
    decltype(&fftwf_execute_dft_c2r) executeComplexToReal = nullptr;
};

// Null when the library or one of its functions cannot be found. The library stays open for the
// process's life (plans live as long).
const FftwLibrary* fftwLibrary() {
    static const FftwLibrary* const library = []() -> const FftwLibrary* {
        void* handle = dlopen(QSD_FFTW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static FftwLibrary found;
        bool complete = true;
        const auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            complete = complete && function != nullptr;
        };
        find(found.allocate, "fftwf_malloc");
        find(found.release, "fftwf_free");
        find(found.planRealToComplex, "fftwf_plan_dft_r2c_1d");
        find(found.planComplexToReal, "fftwf_plan_dft_c2r_1d");
        find(found.executeRealToComplex, "fftwf_execute_dft_r2c");
        find(found.executeComplexToReal, "fftwf_execute_dft_c2r");
        return complete ? &found : nullptr;
    }();
    return library;
}

template <class T>
struct Fftw;

template <>
struct Fftw<float> {
    static constexpr bool kPlans = true;
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static bool available() { return fftwLibrary() != nullptr; }
    static void* allocate(std::size_t bytes) { return fftwLibrary()->allocate(bytes); }
    // Only what allocate gave (so the library is open) or null.
    static void release(void* p) {
        if (p) fftwLibrary()->release(p);
    }
    static Plan realToComplex(int n, float* in, Complex* out) {
        return fftwLibrary()->planRealToComplex(n, in, out, FFTW_ESTIMATE);
    }
    static Plan complexToReal(int n, Complex* in, float* out) {
        return fftwLibrary()->planComplexToReal(n, in, out, FFTW_ESTIMATE);
    }
    static void executeRealToComplex(Plan p, float* in, Complex* out) {
        fftwLibrary()->executeRealToComplex(p, in, out);
    }
    static void executeComplexToReal(Plan p, Complex* in, float* out) {
        fftwLibrary()->executeComplexToReal(p, in, out);
    }
};

template <>
struct Fftw<double> {
    static constexpr bool kPlans = false;
    using Plan = void*;
    using Complex = double[2];
    static void release(void*) {}
};

// The process's plans per kind and size (index log2 n), null until a setup of that size makes them.
template <class T>
struct SharedPlans {
    enum Kind { kRealToComplex, kComplexToReal, kKinds };
    static std::atomic<typename Fftw<T>::Plan>& at(Kind kind, unsigned log2n) {
        static std::atomic<typename Fftw<T>::Plan> plans[kKinds][kMaxLog2n + 1] = {};
        return plans[kind][log2n];
    }
};

template <class T>
class FFTSetupImpl {
public:
    using Lib = Fftw<T>;
    using Plan = typename Lib::Plan;
    using Complex = typename Lib::Complex;
    using Split = fft::StridedSplit<T>;

    explicit FFTSetupImpl(unsigned log2n) : log2n_(log2n) {}
    FFTSetupImpl(const FFTSetupImpl&) = delete;
    FFTSetupImpl& operator=(const FFTSetupImpl&) = delete;

    ~FFTSetupImpl() {
        Lib::release(real_);
        Lib::release(spectrum_);
    }

    // Allocates the scratch and tables and makes every plan; false when memory or FFTW fails.
    bool build() {
        const std::size_t n = std::size_t{1} << log2n_;
        const std::size_t entries = n > 1 ? n / 2 : 1;
        cosine_.resize(entries);
        sine_.resize(entries);
        // The first eighth of the circle from the library, the rest of the half circle by its exact
        // symmetries (cos and sin exchange about pi/4, and past pi/2 the cosine changes sign): a
        // quarter of the calls, and values at least as close to the true ones.
        const std::size_t quarter = n / 4, eighth = n >= 8 ? n / 8 : entries - 1;
        for (std::size_t k = 0; k <= eighth; ++k) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            cosine_[k] = static_cast<T>(std::cos(angle));
            sine_[k] = static_cast<T>(std::sin(angle));
        }
        if (n >= 8) {
            for (std::size_t k = 0; k <= eighth; ++k) {
                cosine_[quarter - k] = sine_[k];
                sine_[quarter - k] = cosine_[k];
            }
            for (std::size_t k = 1; k < quarter; ++k) {
                cosine_[quarter + k] = -sine_[k];
                sine_[quarter + k] = cosine_[k];
            }
        }
        if (fft::SplitFFT<T>::serves(log2n_)) return split_.emplace().build(log2n_, cosine_.data(), sine_.data());
        if constexpr (!Lib::kPlans) {
            return true;
        } else {
            if (log2n_ < fft::SplitFFT<T>::kMinLog2n) return true;
            if (!Lib::available()) return false;
            real_ = static_cast<T*>(Lib::allocate(sizeof(T) * n));
            spectrum_ = static_cast<Complex*>(Lib::allocate(sizeof(Complex) * (n / 2 + 1)));
            if (!real_ || !spectrum_) return false;
            // Present before the first transform (see SplitFFT::build).
            std::fill_n(real_, n, T(0));
            std::fill_n(&spectrum_[0][0], 2 * (n / 2 + 1), T(0));
            return makePlans(n);
        }
    }

    // The plans of this size that the process does not have yet, on this setup's scratch.
    bool makePlans(std::size_t n) {
        using Shared = SharedPlans<T>;
        std::lock_guard<std::mutex> guard(plannerLock());
        const int size = 1 << log2n_;
        const auto make = [&](typename Shared::Kind kind, auto plan) {
            std::atomic<Plan>& slot = Shared::at(kind, log2n_);
            if (slot.load(std::memory_order_relaxed)) return true;
            // FFTW's planner has no failure path: an allocation it cannot make stops the process.
            // So memory for it is made sure of first (taken and given straight back); a shortage
            // then fails this set-up instead. An estimated plan needs a few transforms' worth. (A
            // call of the allocation function itself: a new-expression here could be elided.)
            void* headroom = ::operator new(plannerHeadroom(n), std::nothrow);
            if (!headroom) return false;
            ::operator delete(headroom);
            const Plan p = plan();
            slot.store(p, std::memory_order_release);
            return p != nullptr;
        };
        // Interleaved out-of-place plans: FFTW's split-array and in-place plans may allocate buffers
        // when they run.
        if (log2n_ == 0) return true;
        return make(Shared::kRealToComplex, [&] { return Lib::realToComplex(size, real_, spectrum_); }) &&
               make(Shared::kComplexToReal, [&] { return Lib::complexToReal(size, spectrum_, real_); });
    }

    static std::size_t plannerHeadroom(std::size_t n) { return 4 * sizeof(Complex) * n + (std::size_t{1} << 20); }

    void realTransform(Split x, unsigned log2n, bool forward) {
        const fft::Twiddles<T> tw{cosine_.data(), sine_.data(), vDSP_Length{1} << log2n_};
        if (split_) {
            if (log2n != log2n_ || x.stride != 1 || busy_.test_and_set(std::memory_order_acquire)) {
                forward ? fft::realForward(x, log2n, tw) : fft::realInverse(x, log2n, tw);
                return;
            }
            forward ? split_->realForward(x.re, x.im) : split_->realInverse(x.re, x.im);
            busy_.clear(std::memory_order_release);
            return;
        }
        if constexpr (!Lib::kPlans) {
            forward ? fft::realForward(x, log2n, tw) : fft::realInverse(x, log2n, tw);
        } else {
            planned(x, log2n, forward, tw);
        }
    }

    void planned(Split x, unsigned log2n, bool forward, const fft::Twiddles<T>& tw) {
        const Plan plan =
            SharedPlans<T>::at(forward ? SharedPlans<T>::kRealToComplex : SharedPlans<T>::kComplexToReal, log2n)
                .load(std::memory_order_acquire);
        if (!plan || busy_.test_and_set(std::memory_order_acquire)) {
            forward ? fft::realForward(x, log2n, tw) : fft::realInverse(x, log2n, tw);
            return;
        }
        const vDSP_Length m = vDSP_Length{1} << (log2n - 1);
        if (forward) {
            for (vDSP_Length n = 0; n < m; ++n) {
                real_[2 * n] = x.r(n);
                real_[2 * n + 1] = x.i(n);
            }
            Lib::executeRealToComplex(plan, real_, spectrum_);
            x.r(0) = 2 * spectrum_[0][0];
            x.i(0) = 2 * spectrum_[m][0];
            for (vDSP_Length k = 1; k < m; ++k) {
                x.r(k) = 2 * spectrum_[k][0];
                x.i(k) = 2 * spectrum_[k][1];
            }
        } else {
            spectrum_[0][0] = x.r(0);
            spectrum_[0][1] = 0;
            spectrum_[m][0] = x.i(0);
            spectrum_[m][1] = 0;
            for (vDSP_Length k = 1; k < m; ++k) {
                spectrum_[k][0] = x.r(k);
                spectrum_[k][1] = x.i(k);
            }
            Lib::executeComplexToReal(plan, spectrum_, real_);
            for (vDSP_Length n = 0; n < m; ++n) {
                x.r(n) = real_[2 * n];
                x.i(n) = real_[2 * n + 1];
            }
        }
        busy_.clear(std::memory_order_release);
    }

    void complexTransform(Split x, unsigned log2n, bool forward) {
        const fft::Twiddles<T> tw{cosine_.data(), sine_.data(), vDSP_Length{1} << log2n_};
        forward ? fft::complexForward(x, log2n, tw) : fft::complexInverse(x, log2n, tw);
    }

    unsigned log2n() const { return log2n_; }

private:
    unsigned log2n_;
    T* real_ = nullptr;
    Complex* spectrum_ = nullptr;
    std::vector<T> cosine_, sine_;
    std::optional<fft::SplitFFT<T>> split_;  // at the sizes its passes serve
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

template <class Setup>
Setup* create(vDSP_Length log2n, FFTRadix radix) {
    if (radix != kFFTRadix2 || log2n > kMaxLog2n) return nullptr;
    std::unique_ptr<Setup> setup(new (std::nothrow) Setup(static_cast<unsigned>(log2n)));
    try {
        if (!setup || !setup->build()) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return setup.release();
}

template <class Setup, class SplitComplex>
void runReal(Setup* setup, const SplitComplex* c, vDSP_Stride ic, vDSP_Length log2n, FFTDirection direction) {
    if (!setup || !c || ic < 1 || log2n < 1 || log2n > setup->log2n()) return;
    if (direction != kFFTDirection_Forward && direction != kFFTDirection_Inverse) return;
    setup->realTransform({c->realp, c->imagp, ic}, static_cast<unsigned>(log2n), direction == kFFTDirection_Forward);
}

template <class Setup, class SplitComplex>
void runComplex(Setup* setup, const SplitComplex* c, vDSP_Stride ic, vDSP_Length log2n, FFTDirection direction) {
    if (!setup || !c || ic < 1 || log2n > setup->log2n()) return;
    if (direction != kFFTDirection_Forward && direction != kFFTDirection_Inverse) return;
    setup->complexTransform({c->realp, c->imagp, ic}, static_cast<unsigned>(log2n), direction == kFFTDirection_Forward);
}

}  // namespace

struct OpaqueFFTSetup : FFTSetupImpl<float> {
    using FFTSetupImpl<float>::FFTSetupImpl;
};
struct OpaqueFFTSetupD : FFTSetupImpl<double> {
    using FFTSetupImpl<double>::FFTSetupImpl;
};

extern "C" {

FFTSetup vDSP_create_fftsetup(vDSP_Length Log2n, FFTRadix Radix) { return create<OpaqueFFTSetup>(Log2n, Radix); }
FFTSetupD vDSP_create_fftsetupD(vDSP_Length Log2n, FFTRadix Radix) { return create<OpaqueFFTSetupD>(Log2n, Radix); }
void vDSP_destroy_fftsetup(FFTSetup setup) { delete setup; }
void vDSP_destroy_fftsetupD(FFTSetupD setup) { delete setup; }

void vDSP_fft_zrip(FFTSetup Setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N,
                   FFTDirection Direction) {
    runReal(Setup, C, IC, Log2N, Direction);
}
void vDSP_fft_zripD(FFTSetupD Setup, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N,
                    FFTDirection Direction) {
    runReal(Setup, C, IC, Log2N, Direction);
}
void vDSP_fft_zip(FFTSetup Setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N, FFTDirection Direction) {
    runComplex(Setup, C, IC, Log2N, Direction);
}
void vDSP_fft_zipD(FFTSetupD Setup, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length Log2N,
                   FFTDirection Direction) {
    runComplex(Setup, C, IC, Log2N, Direction);
}

}  // extern "C"
