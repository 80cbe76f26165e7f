/*
 * Runs Okrel's saturation stage. A changed Color sets a new destination for a 150 ms amount ramp,
 * and the ramp is then advanced by the block. Its per-sample amounts drive the saturator over the
 * buffer in place, with a two-row scratch holding the shaped copies. init must run before process
 * or reset, because both dereference what init builds.
 */
#include "QSDOkrelSaturation.h"

#include <QSDArmedRamp.h>

#include <algorithm>

#include "QSDOkrelParameters.h"

void QSDOkrelSaturation::init(const QSDStageSetup& setup) {
    mSampleRate = setup.sampleRate;
    mSaturation = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<double>::makeOwning(2, setup.maxFrames);
    mSaturator = std::make_unique<QSDAnalogSaturation>(setup.maxFrames, setup.sampleRate, setup.channels);
}

void QSDOkrelSaturation::cleanup() {
    mSaturator.reset();
    mScratch.reset();
    mSaturation.reset();
}

void QSDOkrelSaturation::reset() { mSaturator->reset(); }

void QSDOkrelSaturation::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    const QSDParameterRecord& color = p[QSDOkrelParameters::kColor];
    if (color.changed) {
        // Color 100 gives a = 0.5 and an amount of 0.5. Color 200 gives 2, and Color 0 gives 0.
        const double a = color.value * 0.01 * 0.5;
        mSaturation->setDestWithMinPerc(2 * a * a, 0.25);
    }
    mSaturation->vRamp(n);
    const std::uint32_t channels = std::min(x.mNumCh, mSaturator->channels());
    const double* amount = mSaturation->rampBuffer();
    // Stereo goes through the paired call with both scratch rows. Otherwise each channel reuses
    // scratch row 0 in turn.
    if (channels == 2) {
        mSaturator->saturatePair(x.mData[0], x.mData[1], mScratch->mData[0], mScratch->mData[1], amount,
                                 mSaturation->isMoving(), n);
        return;
    }
    for (std::uint32_t c = 0; c < channels; ++c)
        mSaturator->saturate(c, x.mData[c], mScratch->mData[0], amount, mSaturation->isMoving(), n);
}
