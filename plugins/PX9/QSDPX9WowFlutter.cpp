#include "QSDPX9WowFlutter.h"

#include <cmath>
#include <cstring>

UInt32 QSDPX9WowFlutter::wfCalcMaxDelayInSamps(double depthMs, double multiplier, double fs) {
    return UInt32(std::ceil(fs * depthMs / (multiplier * 1000.0) * 2.0));
}

void QSDPX9WowFlutter::init(UInt32 maxFrames, double fs, UInt32 outChannels, UInt32 oversampling) {
    mFixedDelay = oversampling < 2 ? 4 : 2;
    mNumCh = outChannels;
    const UInt32 length = maxFrames + wfCalcMaxDelayInSamps(13.8, 1, fs) + wfCalcMaxDelayInSamps(2.14, 18, fs) + 4;
    mLine = std::make_unique<QSDCircularBuffer<double>>(outChannels, length, true);
    mLine->init();
}

void QSDPX9WowFlutter::cleanup() { mLine.reset(); }

void QSDPX9WowFlutter::reset() {
    if (mLine) mLine->clear();
}

void QSDPX9WowFlutter::process(QSDAudioBuffer<double>& x, UInt32 n, const QSDParameterRecord*) {
    mLine->fillAndTap(&x, n, true);
    for (UInt32 c = 0; c < mNumCh; ++c)
        std::memcpy(x.mData[c], mLine->mTaps[c] + mLine->mTapOffsets[c] - mFixedDelay, n * sizeof(double));
}
