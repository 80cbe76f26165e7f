/*
 * Applies the four monitoring switches to a stereo block and crossfades between switch sets when
 * they change. Each block, process reads the switch parameters into a target set and marks it
 * pending; when no fade is running, a pending target becomes the next set and the ramp restarts
 * from 0 towards 1. While a fade runs, the block is processed twice, with the current set in place
 * and with the next set in a scratch copy, and the ramp mixes the two. init must come before
 * process, since it creates the parameter list, the ramp and the scratch buffer.
 */
#include "QSDAmbrinMonitoring.h"

#include <utility>

#include "QSDAmbrinParameters.h"

using P = QSDAmbrinParameters;

void QSDAmbrinMonitoring::init(const QSDStageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames;
    mFs = setup.sampleRate;
    mMonitorParams = std::make_unique<QSDParameterList>(4, P::kMono, P::kPolarity, P::kFlipLR, P::kDim);
    mMonitorRamp = std::make_unique<QSDEasingFloat<double>>(maxFrames, &mFs);
    mMonitorRamp->setRampTime(150);
    mMonitorRamp->setRange(1);
    mMonitorScratch = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    // Both sets go back to all off and any fade or pending change is dropped, so a new init starts
    // from a known state.
    mMonitorTarget = mMonitorCurrent = mMonitorNext = Switches{};
    mMonitorPending = mMonitorFading = false;
}

void QSDAmbrinMonitoring::cleanup() {
    mMonitorParams.reset();
    mMonitorRamp.reset();
    mMonitorScratch.reset();
}

void QSDAmbrinMonitoring::monProcessWith(const Switches& s, QSDAudioBuffer<double>& x, std::uint32_t n) {
    double* left = x.mData[0];
    double* right = x.mData[1];
    // Flip runs before Polarity, so Polarity always negates whatever ends up on the right,
    // whichever input it came from.
    if (s.flip)
        for (std::uint32_t i = 0; i < n; ++i) std::swap(left[i], right[i]);
    if (s.polarity)
        for (std::uint32_t i = 0; i < n; ++i) right[i] = -right[i];
    // Mono follows Polarity: with both on, equal inputs cancel, e.g. left = right = 0.5 gives
    // right = -0.5 and then 0 on both.
    if (s.mono)
        for (std::uint32_t i = 0; i < n; ++i) right[i] = left[i] = (left[i] + right[i]) * 0.5;
    if (s.dim)
        for (std::uint32_t i = 0; i < n; ++i) {
            left[i] *= kDimLevel;
            right[i] *= kDimLevel;
        }
}

void QSDAmbrinMonitoring::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    if (n == 0) return;
    if (mMonitorParams->anyChanged(p)) {
        // Braces fill Switches in field order (flip, polarity, mono, dim), which is not the
        // parameter id order.
        mMonitorTarget = {p[P::kFlipLR].value != 0, p[P::kPolarity].value != 0, p[P::kMono].value != 0,
                          p[P::kDim].value != 0};
        mMonitorPending = true;
    }
    // A change that arrives during a fade only sets pending; it is taken up in the first block
    // after the fade ends.
    if (!mMonitorFading) {
        if (!mMonitorPending) {
            monProcessWith(mMonitorCurrent, x, n);
            return;
        }
        mMonitorPending = false;
        mMonitorFading = true;
        mMonitorNext = mMonitorTarget;
        mMonitorRamp->jumpTo(0);
        mMonitorRamp->setDestWithMinPerc(1, 0.25);
    }
    QSDAudioBuffer<double>& next = *mMonitorScratch;
    // The copy is taken before x is processed, so both switch sets see the same input.
    next.fill(x, n);
    monProcessWith(mMonitorCurrent, x, n);
    monProcessWith(mMonitorNext, next, n);
    mMonitorRamp->vRampCrossfade(&next, &x, &x, n);
    // The block in which the ramp reached 1 ends the crossfade.
    if (mMonitorRamp->hasArrived()) {
        mMonitorFading = false;
        // If a change is still pending here, the next block starts a new fade from this set.
        mMonitorCurrent = mMonitorNext;
    }
}
