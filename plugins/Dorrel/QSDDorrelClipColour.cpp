#include "QSDDorrelClipColour.h"

#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>

#include "QSDDorrelParameters.h"

namespace {
using P = QSDDorrelParameters;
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

void QSDDorrelClipColour::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    if (p[P::kOkrelColor].changed || p[P::kOkrelOnOff].changed) {
        const double a = p[P::kOkrelOnOff].value * p[P::kOkrelColor].value * 0.01 * 0.5;
        mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
    }
    mClipMix->vRamp(n);
    if (mClipMix->isAtRest(0.0)) return;  // T(x) * 0 + x: the input exactly
    const double* m = mClipMix->rampBuffer();
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    double* t = mTable.data();
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* in = x.mData[c];
        vDSP_vtabiD(in, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, t, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) in[i] = t[i] * m[i] + in[i] * (1.0 - m[i]);
    }
}
