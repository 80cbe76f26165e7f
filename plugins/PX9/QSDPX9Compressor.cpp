#include "QSDPX9Compressor.h"

#include <cmath>
#include <cstring>

void QSDPX9Compressor::init(UInt32 maxFrames, double fs, UInt32, UInt32 outChannels) {
    mLookAhead = UInt32(std::lround(24.0 * fs / 88200.0));
    mNumCh = outChannels;
    mLine = std::make_unique<QSDCircularBuffer<double>>(outChannels, maxFrames + mLookAhead, true);
    mLine->init();
}

void QSDPX9Compressor::cleanup() { mLine.reset(); }

void QSDPX9Compressor::reset() {
    if (mLine) mLine->clear();
}

float QSDPX9Compressor::process(QSDAudioBuffer<double>& x, UInt32 n, const QSDParameterRecord*,
                                const QSDEasingFloat<double>&) {
    mLine->fillAndTap(&x, n, true);
    for (UInt32 c = 0; c < mNumCh; ++c)
        std::memcpy(x.mData[c], mLine->mTaps[c] + mLine->mTapOffsets[c] - mLookAhead, n * sizeof(double));
    return 0.0f;
}
