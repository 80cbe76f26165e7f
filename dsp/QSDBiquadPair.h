// Two channels filtered side by side through a chain of biquad cascades of the same designs (the
// left and right cascades of QSDBiquadM pairs): one pass over the block with both channels in the
// lanes of one vector and every section's state in registers, so the channels' recursions and the
// sections' recursions overlap instead of each waiting for its own previous sample. Per channel it
// is QSDBiquad::process section after section, with the feedback terms summed older first (one
// multiply-add on the recursion's path instead of two), so the results agree to rounding.
//
//   QSDBiquad<double>* left[] = {lowPass->mBiquads[0], shelf->mBiquads[0]};
//   QSDBiquad<double>* right[] = {lowPass->mBiquads[1], shelf->mBiquads[1]};
//   qsd::processBiquadPair(left, right, 2, l, r, n);   // l through both, r through both
//
// A chain whose cascades are not settled (a design pending, a crossfade running), whose left and
// right designs differ, or which holds more than eight sections in all, runs each cascade's own
// process instead, with the same results. As there, denormal and non-finite states are cleared after
// the block.
//
// Threads: the render thread (no allocation, lock or system call).
#pragma once
#include <QSDBiquad.h>

#include <cstdint>

namespace qsd {

// Two channels' values side by side, left in lane 0.
typedef double BiquadPairLanes __attribute__((vector_size(16)));

// A product rounded on its own: the compiler may not fuse it into a multiply-add.
inline BiquadPairLanes roundedProduct(BiquadPairLanes p) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("" : "+x"(p));
#endif
    return p;
}

// One direct-form II section for both lanes (coefficients b0 b1 b2 a1 a2 at c, states w1 and w2 per
// lane): what processBiquadPair does per section and sample, for a loop of its own that keeps the
// states in registers through a block (and stores them with qsd::keptLanes after it). Every product
// is rounded apart from its sum, in every build (the pair filter's own loop runs in the baseline
// build), so a loop built for AVX2 and FMA gives the same bits.
inline BiquadPairLanes biquadPairSection(const double* c, BiquadPairLanes v, BiquadPairLanes& w1, BiquadPairLanes& w2) {
    // The older state's term first: only one multiply-add waits for the newest state.
    const BiquadPairLanes w = (v - roundedProduct(c[4] * w2)) - roundedProduct(c[3] * w1);
    v = roundedProduct(c[0] * w) + roundedProduct(c[1] * w1) + roundedProduct(c[2] * w2);
    w2 = w1;
    w1 = w;
    return v;
}

// Whether processBiquadPair runs the chain side by side for blocks of n: every cascade settled, left
// and right of the same design, at most eight sections in all, n within every cascade's maximum.
bool biquadPairReady(QSDBiquad<double>* const* left, QSDBiquad<double>* const* right, std::uint32_t count,
                     std::uint32_t n);

void processBiquadPair(QSDBiquad<double>* const* left, QSDBiquad<double>* const* right, std::uint32_t count, double* l,
                       double* r, std::uint32_t n);

}  // namespace qsd
