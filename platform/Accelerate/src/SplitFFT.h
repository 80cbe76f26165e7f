// The library's own vectorised FFT for the real transforms of the setups (single and double precision): a complex
// FFT of M = N/2 points in radix-4 Stockham passes (each pass reads one array and writes the other,
// so the result comes out in natural order with no bit-reversal pass), on the platform's split
// arrays directly, with the real transform's untangling step vectorised too. It replaces FFTW for
// the sizes the effects use: FFTW's library load and planner set-up cost several ms per process,
// more than every other part of an effect's start-up together.
//
// Each pass reads x[j + k M/4] (k = 0..3) for j < M/4 contiguously, whatever its stride s, and
// writes y[q + s (4p + k)] for j = q + s p: contiguous runs when s is at least a vector, a 4 x V
// transpose when s = 1, half-vector runs when s = 4 and V = 8. A last radix-2 pass ends an odd
// log2 M. The twiddles of a pass with s < 8 are stored per element j (vector loads), those of the
// later passes once per p (broadcast).
//
// Both kernel builds (baseline x86-64 and AVX2 with FMA) run the same passes; their results differ
// by float rounding only. Threads: the tables are read-only once built; a transform needs scratch of
// M complex values that only one thread may use at a time (the setup's busy flag guards it).
#pragma once
#include <Accelerate/vDSP.h>

#include <cstddef>
#include <memory>

namespace qsd::accelerate::fft {

template <class T>
class SplitFFT {
public:
    // Smallest and largest log2 N of a real transform the passes serve; other sizes run elsewhere.
    static constexpr unsigned kMinLog2n = 6;
    static constexpr unsigned kMaxLog2n = 14;
    static bool serves(unsigned log2n) { return log2n >= kMinLog2n && log2n <= kMaxLog2n; }

    // Tables for real transforms of N = 2^log2n points (serves(log2n)); cosine and sine hold
    // cos and sin of 2 pi k / N for k < N/2 (the caller's table, kept by pointer). False when
    // memory fails.
    bool build(unsigned log2n, const T* cosine, const T* sine);

    // vDSP's packed real transforms of N points in place on unit-stride split arrays (forward: twice
    // the DFT, DC in re[0] and Nyquist in im[0]; inverse: unscaled), using the scratch.
    void realForward(T* re, T* im);
    void realInverse(T* re, T* im);

    // One radix-4 pass's twiddles: W^p, W^2p, W^3p (W = e^(-2 pi i / n), n = M / s) as six arrays of
    // count values, per element j when s < 8 and per p otherwise.
    struct Pass {
        std::size_t stride;
        const T* twiddles;
        std::size_t count;
    };
    static constexpr unsigned kMaxPasses = (kMaxLog2n - 1) / 2 + 1;

private:
    struct Free {
        void operator()(T* p) const;
    };
    unsigned log2m_ = 0;
    std::unique_ptr<T[], Free> storage_;
    T* scratchRe_ = nullptr;
    T* scratchIm_ = nullptr;
    const T* cosine_ = nullptr;
    const T* sine_ = nullptr;
    Pass passes_[kMaxPasses] = {};
    unsigned radix4Passes_ = 0;
};

}  // namespace qsd::accelerate::fft
