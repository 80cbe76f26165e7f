#include "QSDOkrelClipColour.h"

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>
#include <QSDBiquadPair.h>
#include <QSDCheck.h>
#include <QSDSmallStates.h>

#include <algorithm>
#include <cstring>

#include "QSDOkrelParameters.h"

namespace {
using Lanes = qsd::BiquadPairLanes;
// As the split's own filter: smaller states are cleared as they are stored.
constexpr double kStateFloor = 0x1p-1021;

// The split, the clip and the mix of both channels in one pass, the split's state in registers
// through the block: per sample the arithmetic of the split filter, the table lookup and the mix
// kernel, in their order, so the same bits. kMix false: the split runs for its state alone.
template <bool kMix>
void clipPair(const double* coefs, double* stateL, double* stateR, double* x0, double* x1, const double* m,
              std::uint32_t n) {
    double c[5];
    for (int k = 0; k < 5; ++k) c[k] = coefs[k];
    Lanes w1 = {stateL[0], stateR[0]}, w2 = {stateL[1], stateR[1]};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Lanes in = {x0[i], x1[i]};
        const Lanes low = qsd::biquadPairSection(c, in, w1, w2);
        if (!kMix) continue;
        const Lanes high = in - low;
        const Lanes clipped = {qsd::analogTableValue(QSDAnalogK2K4Table, kQSDAnalogK2K4Used, kQSDAnalogK2K4Scale,
                                                     kQSDAnalogK2K4Offset, high[0]),
                               qsd::analogTableValue(QSDAnalogK2K4Table, kQSDAnalogK2K4Used, kQSDAnalogK2K4Scale,
                                                     kQSDAnalogK2K4Offset, high[1])};
        const Lanes out = (low + clipped) * m[i] + in * (1.0 - m[i]);
        x0[i] = out[0];
        x1[i] = out[1];
    }
    const Lanes a = qsd::keptLanes(w1, kStateFloor), b = qsd::keptLanes(w2, kStateFloor);
    stateL[0] = a[0], stateR[0] = a[1];
    stateL[1] = b[0], stateR[1] = b[1];
}
}  // namespace

void QSDOkrelClipColour::init(const QSDStageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    mSampleRate = setup.sampleRate;
    mClipMix = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mHigh = QSDZeroedArray<double>(maxFrames);
    mLow = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mSplit = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, setup.sampleRate, true);
    mSplit->setCoefFromSpecs(125, 0, 0, 1, kQSDBiquadLowPass);
    mPaired = false;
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
    // The split keeps its state even while the mix is 0. A stereo pair runs the whole stage in one
    // pass once the split's designs are settled (they never change after that), else side by side.
    QSDBiquad<double>* const* split = mSplit->mBiquads.get();
    if (channels == 2 && (mPaired || (mPaired = qsd::biquadPairReady(&split[0], &split[1], 1, n)))) {
        if (n == 0 || !QSDCheck("process", n <= mHigh.size())) return;
        QSDBiquad<double>::SectionSet& l = split[0]->mActive;
        QSDBiquad<double>::SectionSet& r = split[1]->mActive;
        qsd::dispatchKernel(
            [](bool mix, const double* coefs, double* stateL, double* stateR, double* x0, double* x1, const double* m,
               std::uint32_t n) {
                if (mix)
                    clipPair<true>(coefs, stateL, stateR, x0, x1, m, n);
                else
                    clipPair<false>(coefs, stateL, stateR, x0, x1, m, n);
            },
            !off, l.mCoefs.get(), l.mState.get(), r.mState.get(), x.mData[0], x.mData[1], m, n);
        return;
    }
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
