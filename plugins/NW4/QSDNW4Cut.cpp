/*
 * One cut stage of NW4: a variable-slope Butterworth whose role picks its parameter ids. init
 * allocates the filter, the on/off ramp and the scratch buffer that process and reset then use,
 * and process blends the filtered signal in by the eased on/off weight.
 */
#include "QSDNW4Cut.h"

#include <QSDArmedRamp.h>
#include <QSDFilterThroughWeight.h>

#include "QSDNW4Parameters.h"

namespace {
using P = QSDNW4Parameters;
}  // namespace

QSDNW4Cut::QSDNW4Cut(Role role)
    : mRole(role),
      mOnOffId(role == Role::kLowCut ? P::kLowCutOnOff : P::kHighCutOnOff),
      mFreqId(role == Role::kLowCut ? P::kLowCutFreq : P::kHighCutFreq),
      mSlopeId(role == Role::kLowCut ? P::kLowCutSlope : P::kHighCutSlope) {}

void QSDNW4Cut::init(const QSDStageSetup& setup) {
    mSampleRate = setup.sampleRate;
    // The low cut removes the lows, so its filter is the high-pass one.
    const bool highPass = mRole == Role::kLowCut;
    mFilter = std::make_unique<QSDVSButterworth<float>>(setup.channels, kMaxOrder, setup.maxFrames, setup.sampleRate,
                                                        true, highPass);
    mOnOff = QSDMakeArmedRamp<float>(setup.maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<float>::makeOwning(setup.channels, setup.maxFrames);
}

void QSDNW4Cut::cleanup() {
    mScratch.reset();
    mOnOff.reset();
    mFilter.reset();
}

void QSDNW4Cut::reset() { mFilter->clear(); }

void QSDNW4Cut::process(QSDAudioBuffer<float>& x, std::uint32_t n, const QSDParameterRecord* p) {
    QSDEasingFloat<float>& ramp = *mOnOff;
    // Slope is in dB per octave; dividing by 6 gives the order, e.g. 24 dB/oct is order 4.
    if (p[mFreqId].changed || p[mSlopeId].changed) mFilter->setFromSpecs(p[mFreqId].value, p[mSlopeId].value / 6.0);
    if (p[mOnOffId].changed) {
        ramp.setDestWithMinPerc(p[mOnOffId].value, 0.25);
        // Switching on from full off starts from silence, not from a state left from long ago.
        if (ramp.value() == 0.0 && ramp.target() == 1.0) mFilter->clear();
    }
    if (ramp.value() == 0.0 && !ramp.isMoving()) return;  // off and at rest: the filter does not run
    ramp.vRamp(n);
    qsd::filterThroughWeight(*mFilter, ramp, x, *mScratch, n);
}
