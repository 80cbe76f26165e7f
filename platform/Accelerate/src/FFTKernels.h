// In-place radix-2 FFT kernels working directly on (strided) split complex data. They serve a setup
// that another thread is using at the same moment (its FFTW scratch is then taken), so transforms
// stay lock-free and allocation-free whatever the callers do.
#pragma once
#include <Accelerate/vDSP.h>

#include <cstddef>
#include <utility>

namespace qsd::accelerate::fft {

// cos and sin of 2 pi k / size for k < size / 2; size is a power of two at least as large as every
// transform that uses the table.
template <class T>
struct Twiddles {
    const T* cosine;
    const T* sine;
    vDSP_Length size;
};

template <class T>
struct StridedSplit {
    T* re;
    T* im;
    vDSP_Stride stride;
    T& r(vDSP_Length n) const { return re[static_cast<std::ptrdiff_t>(n) * stride]; }
    T& i(vDSP_Length n) const { return im[static_cast<std::ptrdiff_t>(n) * stride]; }
};

// Unscaled forward DFT, X[k] = sum x[n] e^(-2 pi i k n / M), M = 2^log2m, in place. The inverse
// (sign +) is the same call with the real and imaginary arrays exchanged.
template <class T>
void complexForward(StridedSplit<T> x, unsigned log2m, const Twiddles<T>& tw) {
    const vDSP_Length m = vDSP_Length{1} << log2m;
    if (m < 2) return;
    for (vDSP_Length a = 0, b = 0; a < m; ++a) {
        if (b > a) {
            std::swap(x.r(a), x.r(b));
            std::swap(x.i(a), x.i(b));
        }
        vDSP_Length bit = m >> 1;
        while (bit != 0 && (b & bit) != 0) {
            b ^= bit;
            bit >>= 1;
        }
        b |= bit;
    }
    for (vDSP_Length len = 2; len <= m; len <<= 1) {
        const vDSP_Length half = len / 2;
        const vDSP_Length step = tw.size / len;
        for (vDSP_Length start = 0; start < m; start += len) {
            for (vDSP_Length j = 0; j < half; ++j) {
                const T c = tw.cosine[j * step], s = tw.sine[j * step];
                const vDSP_Length p = start + j, q = p + half;
                const T vr = x.r(q) * c + x.i(q) * s;
                const T vi = x.i(q) * c - x.r(q) * s;
                const T ur = x.r(p), ui = x.i(p);
                x.r(p) = ur + vr;
                x.i(p) = ui + vi;
                x.r(q) = ur - vr;
                x.i(q) = ui - vi;
            }
        }
    }
}

template <class T>
void complexInverse(StridedSplit<T> x, unsigned log2m, const Twiddles<T>& tw) {
    complexForward(StridedSplit<T>{x.im, x.re, x.stride}, log2m, tw);
}

// Real forward FFT of N = 2^log2n samples packed even/odd into the split pair, with the platform's
// packing and scaling (twice the DFT; DC in re[0], Nyquist in im[0]). The N/2-point complex FFT of
// z[n] = x[2n] + i x[2n+1] gives Z; the even and odd halves' spectra are (Z[k] + conj Z[M-k]) / 2 and
// (Z[k] - conj Z[M-k]) / 2i, joined with the twiddle e^(-2 pi i k / N).
template <class T>
void realForward(StridedSplit<T> x, unsigned log2n, const Twiddles<T>& tw) {
    if (log2n < 1) return;
    const vDSP_Length m = vDSP_Length{1} << (log2n - 1);
    complexForward(x, log2n - 1, tw);
    const T z0r = x.r(0), z0i = x.i(0);
    x.r(0) = 2 * (z0r + z0i);
    x.i(0) = 2 * (z0r - z0i);
    const vDSP_Length step = tw.size / (2 * m);
    for (vDSP_Length k = 1; k <= m / 2; ++k) {
        const vDSP_Length j = m - k;
        const T zkr = x.r(k), zki = x.i(k), zjr = x.r(j), zji = x.i(j);
        const T ar = zkr + zjr, ai = zki - zji;  // Z[k] + conj Z[j]
        const T br = zkr - zjr, bi = zki + zji;  // Z[k] - conj Z[j]
        const T c = tw.cosine[k * step], s = tw.sine[k * step];
        const T tr = c * br + s * bi, ti = c * bi - s * br;  // e^(-2 pi i k / N) (Z[k] - conj Z[j])
        x.r(k) = ar + ti;
        x.i(k) = ai - tr;
        x.r(j) = ar - ti;
        x.i(j) = -ai - tr;
    }
}

// Inverse of the packed real FFT, unscaled (forward then inverse gives 2 N times the input): the
// packed spectrum is folded back into the spectrum of z[n] = x[2n] + i x[2n+1], then transformed.
template <class T>
void realInverse(StridedSplit<T> x, unsigned log2n, const Twiddles<T>& tw) {
    if (log2n < 1) return;
    const vDSP_Length m = vDSP_Length{1} << (log2n - 1);
    const T dc = x.r(0), nyquist = x.i(0);
    x.r(0) = dc + nyquist;
    x.i(0) = dc - nyquist;
    const vDSP_Length step = tw.size / (2 * m);
    for (vDSP_Length k = 1; k <= m / 2; ++k) {
        const vDSP_Length j = m - k;
        const T ykr = x.r(k), yki = x.i(k), yjr = x.r(j), yji = x.i(j);
        const T pr = ykr + yjr, pi = yki - yji;  // Y[k] + conj Y[j]
        const T qr = ykr - yjr, qi = yki + yji;  // Y[k] - conj Y[j]
        const T c = tw.cosine[k * step], s = tw.sine[k * step];
        const T ur = c * qr - s * qi, ui = c * qi + s * qr;  // e^(2 pi i k / N) (Y[k] - conj Y[j])
        x.r(k) = pr - ui;
        x.i(k) = pi + ur;
        x.r(j) = pr + ui;
        x.i(j) = -pi + ur;
    }
    complexInverse(x, log2n - 1, tw);
}

}  // namespace qsd::accelerate::fft
