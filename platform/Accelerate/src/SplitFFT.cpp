#include "SplitFFT.h"

#include <Accelerate/QSDKernelDispatch.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace qsd::accelerate::fft {

namespace {

constexpr std::align_val_t kAlignment{64};

// The helpers below take and answer vectors of both builds' widths; they are always inlined into the
// build of their width, so the ABI of a wide vector argument never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

using Mask8x4 [[gnu::vector_size(32)]] = std::int32_t;
using Mask4x4 [[gnu::vector_size(16)]] = std::int32_t;
using Mask4x8 [[gnu::vector_size(32)]] = std::int64_t;
using Mask2x8 [[gnu::vector_size(16)]] = std::int64_t;

// Vectors of T of the build's width (kBytes: 32 wide, 16 baseline), loaded and stored unaligned.
template <class T, std::size_t kBytes>
struct Lanes {
    using V [[gnu::vector_size(kBytes)]] = T;
    static constexpr std::size_t kCount = kBytes / sizeof(T);
    // __builtin_shuffle's index vectors: integers of the elements' size.
    using Mask = std::conditional_t<sizeof(T) == 4, std::conditional_t<kCount == 8, Mask8x4, Mask4x4>,
                                    std::conditional_t<kCount == 4, Mask4x8, Mask2x8>>;

    [[gnu::always_inline]] static V load(const T* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void store(T* p, V v) { std::memcpy(p, &v, sizeof v); }
    [[gnu::always_inline]] static V reversed(V v) {
        if constexpr (kCount == 8) {
            return __builtin_shuffle(v, Mask{7, 6, 5, 4, 3, 2, 1, 0});
        } else if constexpr (kCount == 4) {
            return __builtin_shuffle(v, Mask{3, 2, 1, 0});
        } else {
            return __builtin_shuffle(v, Mask{1, 0});
        }
    }
    // Lanes of a and b alternated, from the low half of each, and from the high half.
    [[gnu::always_inline]] static V low(V a, V b) {
        if constexpr (kCount == 8) {
            return __builtin_shuffle(a, b, Mask{0, 8, 1, 9, 2, 10, 3, 11});
        } else if constexpr (kCount == 4) {
            return __builtin_shuffle(a, b, Mask{0, 4, 1, 5});
        } else {
            return __builtin_shuffle(a, b, Mask{0, 2});
        }
    }
    [[gnu::always_inline]] static V high(V a, V b) {
        if constexpr (kCount == 8) {
            return __builtin_shuffle(a, b, Mask{4, 12, 5, 13, 6, 14, 7, 15});
        } else if constexpr (kCount == 4) {
            return __builtin_shuffle(a, b, Mask{2, 6, 3, 7});
        } else {
            return __builtin_shuffle(a, b, Mask{1, 3});
        }
    }
};

// A split complex vector pair.
template <class T, std::size_t kBytes>
struct Cx {
    using V = typename Lanes<T, kBytes>::V;
    V r, i;
};

template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline Cx<T, kBytes> times(Cx<T, kBytes> x, typename Lanes<T, kBytes>::V wr,
                                                  typename Lanes<T, kBytes>::V wi) {
    return {x.r * wr - x.i * wi, x.r * wi + x.i * wr};
}

// The four outputs of one radix-4 butterfly, twiddled: y_k = W^(k p) X_k.
template <class T, std::size_t kBytes>
struct Butterfly {
    using L = Lanes<T, kBytes>;
    using V = typename L::V;
    Cx<T, kBytes> y[4];

    [[gnu::always_inline]] Butterfly(const T* xr, const T* xi, std::size_t j, std::size_t quarter, const V (&w)[6]) {
        const Cx<T, kBytes> a{L::load(xr + j), L::load(xi + j)};
        const Cx<T, kBytes> b{L::load(xr + j + quarter), L::load(xi + j + quarter)};
        const Cx<T, kBytes> c{L::load(xr + j + 2 * quarter), L::load(xi + j + 2 * quarter)};
        const Cx<T, kBytes> d{L::load(xr + j + 3 * quarter), L::load(xi + j + 3 * quarter)};
        const Cx<T, kBytes> apc{a.r + c.r, a.i + c.i}, amc{a.r - c.r, a.i - c.i};
        const Cx<T, kBytes> bpd{b.r + d.r, b.i + d.i}, bmd{b.r - d.r, b.i - d.i};
        y[0] = {apc.r + bpd.r, apc.i + bpd.i};
        // X1 = (a - c) - i (b - d), X3 = (a - c) + i (b - d)
        y[1] = times<T, kBytes>({amc.r + bmd.i, amc.i - bmd.r}, w[0], w[1]);
        y[2] = times<T, kBytes>({apc.r - bpd.r, apc.i - bpd.i}, w[2], w[3]);
        y[3] = times<T, kBytes>({amc.r - bmd.i, amc.i + bmd.r}, w[4], w[5]);
    }
};

// One radix-4 pass: x (M points) to y, stride s.
template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline void radix4Pass(const T* __restrict xr, const T* __restrict xi, T* __restrict yr,
                                              T* __restrict yi, std::size_t m, const typename SplitFFT<T>::Pass& pass) {
    using L = Lanes<T, kBytes>;
    using V = typename L::V;
    constexpr std::size_t kLanes = L::kCount;
    const std::size_t quarter = m / 4, s = pass.stride, count = pass.count;
    const T* t = pass.twiddles;
    if (s >= 8) {
        // A vector lies within one p: twiddles broadcast, outputs in runs of s.
        for (std::size_t p = 0; p < count; ++p) {
            const V w[6] = {V{} + t[p],
                            V{} + t[count + p],
                            V{} + t[2 * count + p],
                            V{} + t[3 * count + p],
                            V{} + t[4 * count + p],
                            V{} + t[5 * count + p]};
            for (std::size_t q = 0; q < s; q += kLanes) {
                const std::size_t j = p * s + q;
                const Butterfly<T, kBytes> f(xr, xi, j, quarter, w);
                T* outR = yr + q + 4 * s * p;
                T* outI = yi + q + 4 * s * p;
                for (int k = 0; k < 4; ++k) {
                    L::store(outR + k * s, f.y[k].r);
                    L::store(outI + k * s, f.y[k].i);
                }
            }
        }
        return;
    }
    for (std::size_t j = 0; j < quarter; j += kLanes) {
        const V w[6] = {L::load(t + j),
                        L::load(t + count + j),
                        L::load(t + 2 * count + j),
                        L::load(t + 3 * count + j),
                        L::load(t + 4 * count + j),
                        L::load(t + 5 * count + j)};
        const Butterfly<T, kBytes> f(xr, xi, j, quarter, w);
        if (s >= kLanes) {
            const std::size_t q = j % s, p = j / s;
            for (int k = 0; k < 4; ++k) {
                L::store(yr + q + s * (4 * p + k), f.y[k].r);
                L::store(yi + q + s * (4 * p + k), f.y[k].i);
            }
        } else if (s == 1) {
            // y[4p + k]: a 4 x V transpose.
            const auto put = [&](T* out, V a0, V a1, V a2, V a3) {
                const V t0 = L::low(a0, a2), t1 = L::high(a0, a2), t2 = L::low(a1, a3), t3 = L::high(a1, a3);
                L::store(out, L::low(t0, t2));
                L::store(out + kLanes, L::high(t0, t2));
                L::store(out + 2 * kLanes, L::low(t1, t3));
                L::store(out + 3 * kLanes, L::high(t1, t3));
            };
            put(yr + 4 * j, f.y[0].r, f.y[1].r, f.y[2].r, f.y[3].r);
            put(yi + 4 * j, f.y[0].i, f.y[1].i, f.y[2].i, f.y[3].i);
        } else {
            // s = 4 with 8 lanes: a vector holds p and p + 1; y[q + 16 p + 4 k] takes half-vectors.
            if constexpr (kLanes == 8) {
                using Mask = typename L::Mask;
                const auto put = [&](T* out, V a0, V a1, V a2, V a3) {
                    L::store(out, __builtin_shuffle(a0, a1, Mask{0, 1, 2, 3, 8, 9, 10, 11}));
                    L::store(out + 8, __builtin_shuffle(a2, a3, Mask{0, 1, 2, 3, 8, 9, 10, 11}));
                    L::store(out + 16, __builtin_shuffle(a0, a1, Mask{4, 5, 6, 7, 12, 13, 14, 15}));
                    L::store(out + 24, __builtin_shuffle(a2, a3, Mask{4, 5, 6, 7, 12, 13, 14, 15}));
                };
                put(yr + 4 * j, f.y[0].r, f.y[1].r, f.y[2].r, f.y[3].r);
                put(yi + 4 * j, f.y[0].i, f.y[1].i, f.y[2].i, f.y[3].i);
            }
        }
    }
}

// The last pass of an odd log2 M: n = 2, s = M/2, no twiddle.
template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline void radix2Pass(const T* __restrict xr, const T* __restrict xi, T* __restrict yr,
                                              T* __restrict yi, std::size_t m) {
    using L = Lanes<T, kBytes>;
    const std::size_t half = m / 2;
    for (std::size_t j = 0; j < half; j += L::kCount) {
        const auto ar = L::load(xr + j), ai = L::load(xi + j);
        const auto br = L::load(xr + j + half), bi = L::load(xi + j + half);
        L::store(yr + j, ar + br);
        L::store(yi + j, ai + bi);
        L::store(yr + j + half, ar - br);
        L::store(yi + j + half, ai - bi);
    }
}

// The complex forward DFT of the M points in (re, im), through the passes; the other pair is the
// scratch. Answers which pair holds the result (false: re, im; true: the scratch).
template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline bool complexPasses(T* re, T* im, T* sre, T* sim, std::size_t m,
                                                 const typename SplitFFT<T>::Pass* passes, unsigned radix4,
                                                 bool radix2) {
    T *xr = re, *xi = im, *yr = sre, *yi = sim;
    for (unsigned i = 0; i < radix4; ++i) {
        radix4Pass<T, kBytes>(xr, xi, yr, yi, m, passes[i]);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (radix2) {
        radix2Pass<T, kBytes>(xr, xi, yr, yi, m);
        std::swap(xr, yr);
    }
    return xr != re;
}

// Forward real transform's last step: the M-point spectrum Z of z[n] = x[2n] + i x[2n+1] (in sr, si)
// to twice the spectrum of x in vDSP's packing (into dr, di, which may be sr, si). X[k] and X[M-k]
// come from Z[k] and Z[M-k], so blocks of k run against reversed blocks of M-k.
template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline void untangleForward(const T* sr, const T* si, T* dr, T* di, std::size_t m,
                                                   const T* cosine, const T* sine) {
    using L = Lanes<T, kBytes>;
    constexpr std::size_t kLanes = L::kCount;
    const T z0r = sr[0], z0i = si[0];
    std::size_t k = 1;
    for (; k + kLanes <= m / 2; k += kLanes) {
        const std::size_t j = m - k - (kLanes - 1);
        const auto zkr = L::load(sr + k), zki = L::load(si + k);
        const auto zjr = L::reversed(L::load(sr + j)), zji = L::reversed(L::load(si + j));
        const auto c = L::load(cosine + k), s = L::load(sine + k);
        const auto ar = zkr + zjr, ai = zki - zji, br = zkr - zjr, bi = zki + zji;
        const auto tr = c * br + s * bi, ti = c * bi - s * br;
        L::store(dr + k, ar + ti);
        L::store(di + k, ai - tr);
        L::store(dr + j, L::reversed(ar - ti));
        L::store(di + j, L::reversed(-ai - tr));
    }
    for (; k <= m / 2; ++k) {
        const std::size_t j = m - k;
        const T zkr = sr[k], zki = si[k], zjr = sr[j], zji = si[j];
        const T ar = zkr + zjr, ai = zki - zji, br = zkr - zjr, bi = zki + zji;
        const T c = cosine[k], s = sine[k];
        const T tr = c * br + s * bi, ti = c * bi - s * br;
        dr[k] = ar + ti;
        di[k] = ai - tr;
        dr[j] = ar - ti;
        di[j] = -ai - tr;
    }
    dr[0] = 2 * (z0r + z0i);
    di[0] = 2 * (z0r - z0i);
}

// The inverse's first step: vDSP's packed spectrum (sr, si) folded into the spectrum of
// z[n] = x[2n] + i x[2n+1] (into dr, di, which may be sr, si).
template <class T, std::size_t kBytes>
[[gnu::always_inline]] inline void untangleInverse(const T* sr, const T* si, T* dr, T* di, std::size_t m,
                                                   const T* cosine, const T* sine) {
    using L = Lanes<T, kBytes>;
    constexpr std::size_t kLanes = L::kCount;
    const T dc = sr[0], nyquist = si[0];
    std::size_t k = 1;
    for (; k + kLanes <= m / 2; k += kLanes) {
        const std::size_t j = m - k - (kLanes - 1);
        const auto ykr = L::load(sr + k), yki = L::load(si + k);
        const auto yjr = L::reversed(L::load(sr + j)), yji = L::reversed(L::load(si + j));
        const auto c = L::load(cosine + k), s = L::load(sine + k);
        const auto pr = ykr + yjr, pi = yki - yji, qr = ykr - yjr, qi = yki + yji;
        const auto ur = c * qr - s * qi, ui = c * qi + s * qr;
        L::store(dr + k, pr - ui);
        L::store(di + k, pi + ur);
        L::store(dr + j, L::reversed(pr + ui));
        L::store(di + j, L::reversed(-pi + ur));
    }
    for (; k <= m / 2; ++k) {
        const std::size_t j = m - k;
        const T ykr = sr[k], yki = si[k], yjr = sr[j], yji = si[j];
        const T pr = ykr + yjr, pi = yki - yji, qr = ykr - yjr, qi = yki + yji;
        const T c = cosine[k], s = sine[k];
        const T ur = c * qr - s * qi, ui = c * qi + s * qr;
        dr[k] = pr - ui;
        di[k] = pi + ur;
        dr[j] = pr + ui;
        di[j] = -pi + ur;
    }
    dr[0] = dc + nyquist;
    di[0] = dc - nyquist;
}

}  // namespace

template <class T>
void SplitFFT<T>::Free::operator()(T* p) const {
    ::operator delete[](p, kAlignment);
}

template <class T>
bool SplitFFT<T>::build(unsigned log2n, const T* cosine, const T* sine) {
    if (!serves(log2n)) return false;
    log2m_ = log2n - 1;
    const std::size_t m = std::size_t{1} << log2m_, n = 2 * m;
    cosine_ = cosine;
    sine_ = sine;
    radix4Passes_ = log2m_ / 2;
    std::size_t values = 2 * m;
    for (unsigned i = 0, s = 1; i < radix4Passes_; ++i, s *= 4) {
        passes_[i].stride = s;
        passes_[i].count = s < 8 ? m / 4 : m / s / 4;
        values += 6 * passes_[i].count;
    }
    T* storage = static_cast<T*>(::operator new[](values * sizeof(T), kAlignment, std::nothrow));
    if (!storage) return false;
    storage_.reset(storage);
    // W^(k p) with W = e^(-2 pi i / (M/s)) is e^(-2 pi i t / N) for t = 2 k p s (below 3N/4): read
    // from the setup's table of the first half circle, negated past it.
    const auto twiddle = [&](std::size_t t, T& wr, T& wi) {
        const bool second = t >= n / 2;
        const std::size_t u = second ? t - n / 2 : t;
        wr = second ? -cosine[u] : cosine[u];
        wi = second ? sine[u] : -sine[u];
    };
    T* at = storage;
    for (unsigned i = 0; i < radix4Passes_; ++i) {
        Pass& pass = passes_[i];
        pass.twiddles = at;
        const std::size_t s = pass.stride;
        for (std::size_t e = 0; e < pass.count; ++e) {
            const std::size_t p = s < 8 ? e / s : e;
            for (std::size_t k = 1; k <= 3; ++k)
                twiddle(2 * k * p * s, at[(2 * k - 2) * pass.count + e], at[(2 * k - 1) * pass.count + e]);
        }
        at += 6 * pass.count;
    }
    scratchRe_ = at;
    scratchIm_ = at + m;
    // Written once here so that its pages are present before the first transform: a set-up runs
    // where faulting a page in is allowed, a transform may run on a thread where it is not.
    std::fill_n(scratchRe_, 2 * m, T(0));
    return true;
}

template <class T>
void SplitFFT<T>::realForward(T* re, T* im) {
    qsd::dispatchKernelWithWidth(
        [](auto width, T* re, T* im, T* sre, T* sim, std::size_t m, const Pass* passes, unsigned radix4, bool radix2,
           const T* cosine, const T* sine) {
            const bool inScratch = complexPasses<T, width>(re, im, sre, sim, m, passes, radix4, radix2);
            untangleForward<T, width>(inScratch ? sre : re, inScratch ? sim : im, re, im, m, cosine, sine);
        },
        re, im, scratchRe_, scratchIm_, std::size_t{1} << log2m_, static_cast<const Pass*>(passes_), radix4Passes_,
        (log2m_ & 1) != 0, cosine_, sine_);
}

template <class T>
void SplitFFT<T>::realInverse(T* re, T* im) {
    // The complex inverse is the forward transform with the real and imaginary arrays exchanged. An
    // odd number of passes starts from the scratch so that the result ends in the caller's arrays.
    qsd::dispatchKernelWithWidth(
        [](auto width, T* re, T* im, T* sre, T* sim, std::size_t m, const Pass* passes, unsigned radix4, bool radix2,
           const T* cosine, const T* sine) {
            const bool odd = ((radix4 + (radix2 ? 1 : 0)) & 1) != 0;
            if (odd) {
                untangleInverse<T, width>(re, im, sre, sim, m, cosine, sine);
                complexPasses<T, width>(sim, sre, im, re, m, passes, radix4, radix2);
            } else {
                untangleInverse<T, width>(re, im, re, im, m, cosine, sine);
                complexPasses<T, width>(im, re, sim, sre, m, passes, radix4, radix2);
            }
        },
        re, im, scratchRe_, scratchIm_, std::size_t{1} << log2m_, static_cast<const Pass*>(passes_), radix4Passes_,
        (log2m_ & 1) != 0, cosine_, sine_);
}

template class SplitFFT<float>;
template class SplitFFT<double>;

}  // namespace qsd::accelerate::fft
