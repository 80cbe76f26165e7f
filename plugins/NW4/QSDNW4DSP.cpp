#include "QSDNW4DSP.h"

#include <QSDAirRespTable.h>
#include <QSDArmedRamp.h>
#include <QSDDecibels.h>
#include <QSDFilterThroughWeight.h>
#include <QSDRampGain.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>

namespace {
// A finite input near the float maximum would overflow the FIR's single-precision FFT sums into
// infinity: the input is bounded first, far above any real level (400 dB over full scale).
constexpr float kInputBound = 1e20f;
constexpr double kShelfGainDivisor = 8.656170245333781;  // e^(|g| / this) = 2^(|g| / 6)
constexpr double kAirPerHz = 256.0 / 3000.0;             // one table entry per 11.71875 Hz
constexpr double kAirLift = 1.32;                        // dB added per unit of cut (negative air)
constexpr double kAirKnee = 9.0;                         // dB where the boost softens toward 12 dB
}  // namespace

UInt32 QSDNW4DSP::firLength(double sampleRate) { return 2048 * qsd::rateTier(sampleRate); }

void QSDNW4DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mGain = qsd::makeDecibelRamp<float>(maxFrames, &mSampleRate, 150, 12);
    mGain->jumpTo(1);  // 1 dB until the first push, which is taken at once
    mFirLength = firLength(sampleRate);
    mBins = mFirLength / 2;
    mEQ = std::make_unique<QSDFAMEQ<float>>();
    mEQ->init(maxFrames, sampleRate, inChannels, mFirLength);
    mEQ->mLinearPhase = 0;
    mEQ->setLength(mFirLength);
    for (auto* curve : {&mAir, &mTreble, &mBass, &mFreqs, &mTotal}) curve->assign(mBins, 0.0);
    mEQ->getFreqs(mFreqs.data());
    mScratch = QSDAudioBuffer<float>::makeOwning(inChannels, maxFrames);
    for (Cut* cut : {&mHighCut, &mLowCut}) {
        const bool highPass = cut == &mLowCut;
        cut->filter =
            std::make_unique<QSDVSButterworth<float>>(inChannels, kMaxCutOrder, maxFrames, sampleRate, true, highPass);
        cut->onOff = QSDMakeArmedRamp<float>(maxFrames, &mSampleRate, 150, 1);
    }
    mEQ->calcCurveWithKnownFreqs(mTotal.data(), mBins);  // the pass-through filter
}

void QSDNW4DSP::cleanup() {
    for (Cut* cut : {&mHighCut, &mLowCut}) {
        cut->filter.reset();
        cut->onOff.reset();
    }
    mScratch.reset();
    for (auto* curve : {&mAir, &mTreble, &mBass, &mFreqs, &mTotal}) {
        curve->clear();
        curve->shrink_to_fit();
    }
    mEQ.reset();
    mGain.reset();
    QSDAbstractDSP::cleanup();
}

void QSDNW4DSP::reset() {
    if (!mEQ) return;
    mEQ->reset();
    mHighCut.filter->clear();
    mLowCut.filter->clear();
}

void QSDNW4DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    // A non-finite sample would ride the FIR's history and the cuts' states: it enters as silence.
    in.zeroNonFinite(frames);
    in.boundMagnitude(frames, kInputBound);

    updateCurve();
    if (p[kMasterGain].changed) mGain->setDestWithMinPerc(p[kMasterGain].value, 0.25);
    mEQ->performFir(&in, frames);
    cutStage(mHighCut, frames, in);
    cutStage(mLowCut, frames, in);

    mGain->vRamp(frames);
    qsd::applyRampGain(in, *mGain, frames);
    out.fill(in, frames);  // a one-channel input goes to every output channel
}

void QSDNW4DSP::updateCurve() {
    const QSDParameterRecord* p = mParameters.data();
    const bool treble = p[kTrebleFreq].changed || p[kTrebleGain].changed || p[kTrebleSlope].changed;
    const bool bass = p[kBassFreq].changed || p[kBassGain].changed || p[kBassSlope].changed;
    const bool airChanged = p[kMasterAir].changed || p[kMasterMix].changed;
    if (treble) shelf(mTreble, p[kTrebleFreq].value, p[kTrebleGain].value, p[kTrebleSlope].value, true);
    if (bass) shelf(mBass, p[kBassFreq].value, p[kBassGain].value, p[kBassSlope].value, false);
    if (airChanged) air(p[kMasterAir].value, p[kMasterMix].value);
    if (!treble && !bass && !airChanged && !p[kMasterMix].changed) return;
    const double mix = p[kMasterMix].value / 100.0;
    for (UInt32 i = 0; i < mBins; ++i) mTotal[i] = (mBass[i] + mTreble[i]) * mix + mAir[i];
    mEQ->calcCurveWithKnownFreqs(mTotal.data(), mBins);
}

// A shelf whose linear magnitude moves from 1 to A = 2^(|gain|/6) along a Butterworth-like
// transition of steepness k = 2^(3 slope/100); a cut is the boost mirrored in dB.
void QSDNW4DSP::shelf(std::vector<double>& curve, double frequency, double gainDB, double slope, bool treble) {
    const double k = std::exp2(3.0 * slope / 100.0);
    const double a = std::exp(std::fabs(gainDB) / kShelfGainDivisor) - 1.0;
    const double sign = gainDB < 0 ? -1.0 : 1.0;
    for (UInt32 i = 0; i < mBins; ++i) {
        const double lowPart = 1.0 / std::sqrt(std::pow(mFreqs[i] / frequency, k) + 1.0);
        const double h = (treble ? 1.0 - lowPart : lowPart) * a + 1.0;
        curve[i] = sign * std::log(h) * qsd::kDecibelsPerNeper;
    }
}

void QSDNW4DSP::air(double amount, double mixPercent) {
    const double m = (-amount / 100.0) * (mixPercent / 100.0);
    const double lift = m > 0 ? kAirLift * m : 0.0;
    for (UInt32 i = 0; i < mBins; ++i) {
        const double position = mFreqs[i] * kAirPerHz;
        double table;
        if (position <= 0) {
            table = QSDAirRespTable[0];
        } else if (position >= kQSDAirRespSize - 1) {
            table = QSDAirRespTable[kQSDAirRespSize - 1];
        } else {
            const int q = int(position);
            const double f = position - q;
            table = QSDAirRespTable[q] + f * (QSDAirRespTable[q + 1] - QSDAirRespTable[q]);
        }
        double a = table * m + lift;
        if (a > kAirKnee) a = kAirKnee + 3.0 * (a - kAirKnee) / ((a - kAirKnee) + 3.0);
        mAir[i] = a;
    }
}

void QSDNW4DSP::cutStage(Cut& cut, UInt32 frames, QSDAudioBuffer<float>& signal) {
    const QSDParameterRecord* p = mParameters.data();
    QSDEasingFloat<float>& ramp = *cut.onOff;
    if (p[cut.freqId].changed || p[cut.slopeId].changed)
        cut.filter->setFromSpecs(p[cut.freqId].value, p[cut.slopeId].value / 6.0);
    if (p[cut.onOffId].changed) {
        ramp.setDestWithMinPerc(p[cut.onOffId].value, 0.25);
        // Switching on from full off starts from silence, not from a state left from long ago.
        if (ramp.value() == 0.0 && ramp.target() == 1.0) cut.filter->clear();
    }
    if (ramp.value() == 0.0 && !ramp.isMoving()) return;  // off and at rest: the filter does not run
    ramp.vRamp(frames);
    qsd::filterThroughWeight(*cut.filter, ramp, signal, *mScratch, frames);
}
