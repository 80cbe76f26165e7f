/*
 * Runs the saturation colour stage. follow turns Okrel On/Off and Okrel Color into a ramped
 * amount, and run or runBlended apply it through the saturator, mixing the dry signal back in
 * while the section-on ramp is below 1. init must come before any other call, since the ramp,
 * scratch buffer and saturator are made there.
 */
#include "QSDDorrelSaturation.h"

#include <QSDArmedRamp.h>

#include <algorithm>
#include <cstring>

#include "QSDDorrelParameters.h"

namespace {
using P = QSDDorrelParameters;

// in = in on + dry (1 - on)
void crossfade(double* in, const double* dry, const double* on, std::uint32_t n) {
    // Linear crossfade per sample: on = 1 keeps the saturated value, on = 0 keeps the dry one, and
    // on = 0.25 gives a quarter saturated and three quarters dry.
    for (std::uint32_t i = 0; i < n; ++i) in[i] = in[i] * on[i] + dry[i] * (1.0 - on[i]);
}
}  // namespace

void QSDDorrelSaturation::init(const QSDDorrelStageSetup& setup) {
    // Set before the ramp is made, because the ramp is given a pointer to this rate.
    mSampleRate = setup.sampleRate;
    mSectionOn = setup.sectionOn;
    mScratch = QSDAudioBuffer<double>::makeOwning(4, setup.maxFrames);
    mSaturation = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
    mSaturator = std::make_unique<QSDAnalogSaturation>(setup.maxFrames, setup.sampleRate, setup.channels);
}

void QSDDorrelSaturation::cleanup() {
    mSaturator.reset();
    mSaturation.reset();
    mScratch.reset();
}

void QSDDorrelSaturation::reset() { mSaturator->reset(); }

void QSDDorrelSaturation::follow(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kOkrelColor].changed || p[P::kOkrelOnOff].changed) {
        // a = On/Off · Color / 200, so the target 2a² is 0.5 at Color 100, 2 at Color 200, and 0
        // with the section off. The target is recomputed only when either parameter changed, but
        // the ramp still advances n samples every block.
        const double a = p[P::kOkrelOnOff].value * p[P::kOkrelColor].value * 0.01 * 0.5;
        mSaturation->setDestWithMinPerc(2 * a * a, 0.25);
    }
    mSaturation->vRamp(n);
}

void QSDDorrelSaturation::runBlended(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* on = mSectionOn->rampBuffer();
    const bool fullyOn = mSectionOn->isAtRest(1.0);
    // Buffer channels beyond the saturator's channel count pass through untouched.
    const std::uint32_t channels = std::min(x.mNumCh, mSaturator->channels());
    const double* amount = mSaturation->rampBuffer();
    double** s = mScratch->mData;
    if (channels == 2) {  // a stereo pair side by side
        // The dry copy is taken before saturation overwrites x, and only when a crossfade will
        // need it.
        if (!fullyOn)
            for (std::uint32_t c = 0; c < 2; ++c) std::memcpy(s[2 + c], x.mData[c], sizeof(double) * n);
        mSaturator->saturatePair(x.mData[0], x.mData[1], s[0], s[1], amount, mSaturation->isMoving(), n);
        if (!fullyOn)
            for (std::uint32_t c = 0; c < 2; ++c) crossfade(x.mData[c], s[2 + c], on, n);
        return;
    }
    // Mono or other counts: each channel in turn reuses scratch 0 for its shaped copy and scratch
    // 2 for its dry copy.
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!fullyOn) std::memcpy(s[2], x.mData[c], sizeof(double) * n);
        mSaturator->saturate(c, x.mData[c], s[0], amount, mSaturation->isMoving(), n);
        if (!fullyOn) crossfade(x.mData[c], s[2], on, n);
    }
}
