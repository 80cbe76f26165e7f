/*
 * Runs Dorrel's clip colour stage. follow retargets the clip-mix ramp when Okrel Color or Okrel
 * On/Off changes and advances it by n every block; run then mixes the table-clipped signal with
 * the dry one by that ramp. A stereo pair goes through clipPair via the kernel dispatcher, and any
 * other channel count goes channel by channel through a vDSP table lookup into a scratch array.
 * follow must come before run in each block, since run reads the ramp values that vRamp fills.
 */
#include "QSDDorrelClipColour.h"

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>
#include <QSDBiquadPair.h>

#include "QSDDorrelParameters.h"

namespace {
using P = QSDDorrelParameters;
using Lanes = qsd::BiquadPairLanes;

// Both channels of a stereo pair in one pass: per sample the table lookup and then the mix, each
// product rounded apart from its sum as the mix's own loop rounds it, so the same bits.
void clipPair(double* x0, double* x1, const double* m, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const Lanes in = {x0[i], x1[i]};
        const Lanes clipped = {qsd::analogTableValue(QSDAnalogK2K4Table, kQSDAnalogK2K4Used, kQSDAnalogK2K4Scale,
                                                     kQSDAnalogK2K4Offset, in[0]),
                               qsd::analogTableValue(QSDAnalogK2K4Table, kQSDAnalogK2K4Used, kQSDAnalogK2K4Scale,
                                                     kQSDAnalogK2K4Offset, in[1])};
        // Example: with a mix of 0.125 and an input of 0.4, the output is T(0.4) * 0.125 + 0.4 *
        // 0.875, both products rounded before the sum.
        const Lanes out = qsd::roundedProduct(clipped * m[i]) + qsd::roundedProduct(in * (1.0 - m[i]));
        x0[i] = out[0];
        x1[i] = out[1];
    }
}
}  // namespace

void QSDDorrelClipColour::init(const QSDStageSetup& setup) {
    mSampleRate = setup.sampleRate;
    mClipMix = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
    mTable = QSDZeroedArray<double>(setup.maxFrames);
}

void QSDDorrelClipColour::cleanup() {
    mTable.reset();
    mClipMix.reset();
}

void QSDDorrelClipColour::follow(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kOkrelColor].changed || p[P::kOkrelOnOff].changed) {
        // With On/Off 1 and Color 100, a = 100 * 0.01 * 0.5 = 0.5, and the mix target is 0.5 *
        // 0.25 = 0.125; On/Off 0 gives a target of 0.
        const double a = p[P::kOkrelOnOff].value * p[P::kOkrelColor].value * 0.01 * 0.5;
        mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
    }
    // The ramp is advanced every block, not only on a change, so a fade already under way keeps
    // moving.
    mClipMix->vRamp(n);
}

void QSDDorrelClipColour::clipStereo(double* x0, double* x1, const double* m, std::uint32_t n) {
    qsd::dispatchKernel([](double* x0, double* x1, const double* m, std::uint32_t n) { clipPair(x0, x1, m, n); }, x0,
                        x1, m, n);
}

void QSDDorrelClipColour::clipChannels(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* m = mClipMix->rampBuffer();
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    double* t = mTable.data();
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* in = x.mData[c];
        // Each sample becomes the table index in * scale + offset and is interpolated between
        // neighbouring entries; t serves every channel, since each channel is mixed back into in
        // before the next lookup.
        vDSP_vtabiD(in, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, t, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) in[i] = t[i] * m[i] + in[i] * (1.0 - m[i]);
    }
}
