#include "QSDDorrelDigitalClipper.h"

#include <QSDArmedRamp.h>

#include <algorithm>

#include "QSDDorrelParameters.h"

void QSDDorrelDigitalClipper::init(const QSDStageSetup& setup) {
    mSampleRate = setup.sampleRate;
    mFade = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
}

void QSDDorrelDigitalClipper::cleanup() { mFade.reset(); }

void QSDDorrelDigitalClipper::follow(const QSDParameterRecord* p, std::uint32_t n) {
    const QSDParameterRecord& onOff = p[QSDDorrelParameters::kOkrelOnOff];
    if (onOff.changed) mFade->setDestWithMinPerc(onOff.value == 0 ? 0.0 : 1.0, 0.25);
    mFade->vRamp(n);
}

void QSDDorrelDigitalClipper::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (mFade->isAtRest(0.0)) return;
    const double* r = mFade->rampBuffer();
    const bool full = mFade->isAtRest(1.0);
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* s = x.mData[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            const double y = std::clamp(s[i], -kClipLevel, kClipLevel);
            s[i] = full ? y : y * r[i] + s[i] * (1.0 - r[i]);
        }
    }
}
