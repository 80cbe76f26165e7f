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

void processBiquadPair(QSDBiquad<double>* const* left, QSDBiquad<double>* const* right, std::uint32_t count, double* l,
                       double* r, std::uint32_t n);

}  // namespace qsd
