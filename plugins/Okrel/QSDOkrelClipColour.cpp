#include "QSDOkrelClipColour.h"

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>
#include <QSDBiquadPair.h>

#include <algorithm>
#include <cstring>

#include "QSDOkrelParameters.h"

void QSDOkrelClipColour::init(const QSDStageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    mSampleRate = setup.sampleRate;
    mClipMix = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mHigh = QSDZeroedArray<double>(maxFrames);
    mLow = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mSplit = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, setup.sampleRate, true);
    mSplit->setCoefFromSpecs(125, 0, 0, 1, kQSDBiquadLowPass);
}

void QSDOkrelClipColour::cleanup() {
    mSplit.reset();
    mLow.reset();
    mHigh.reset();
    mClipMix.reset();
}

void QSDOkrelClipColour::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    const QSDParameterRecord& color = p[QSDOkrelParameters::kColor];
    if (color.changed) {
        const double a = color.value * 0.01 * 0.5;
        mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
    }
    mClipMix->vRamp(n);
    const double* m = mClipMix->rampBuffer();
    const bool off = mClipMix->isAtRest(0.0);
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    const std::uint32_t channels = std::min(x.mNumCh, mSplit->mNumCh);
    // The split keeps its state even while the mix is 0; a stereo pair runs it side by side.
    if (channels == 2) {
        std::memcpy(mLow->mData[0], x.mData[0], sizeof(double) * n);
        std::memcpy(mLow->mData[1], x.mData[1], sizeof(double) * n);
        qsd::processBiquadPair(&mSplit->mBiquads[0], &mSplit->mBiquads[1], 1, mLow->mData[0], mLow->mData[1], n);
    } else {
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(mLow->mData[c], x.mData[c], sizeof(double) * n);
            mSplit->mBiquads[c]->process(mLow->mData[c], n);
        }
    }
    if (off) return;  // wet * 0 + x * 1: the input exactly
    double* high = mHigh.data();
    for (std::uint32_t c = 0; c < channels; ++c) {
        double* in = x.mData[c];
        const double* low = mLow->mData[c];
        for (std::uint32_t i = 0; i < n; ++i) high[i] = in[i] - low[i];
        vDSP_vtabiD(high, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, high, 1, n);
        qsd::dispatchKernel(
            [](double* in, const double* low, const double* high, const double* m, std::uint32_t n) {
                for (std::uint32_t i = 0; i < n; ++i) in[i] = (low[i] + high[i]) * m[i] + in[i] * (1.0 - m[i]);
            },
            in, low, high, m, n);
    }
}
