/*
 * Owns the FIR designer and one dB value per bin for each part of the curve. init sizes every
 * curve to half the FIR length and designs a flat filter; each process call then lets updateCurve
 * rebuild only the changed parts, redesigns the FIR from their sum and runs it over the block in
 * place.
 */
#include "QSDNW4ToneCurve.h"

#include <QSDAirRespTable.h>
#include <QSDDecibels.h>

#include <cmath>

#include "QSDNW4Parameters.h"

namespace {
using enum QSDNW4Parameters::ID;
// For example a 15 dB gain gives A = 2^2.5, about 5.66, which is 15.05 dB, since a factor of 2 is
// 6.02 dB.
constexpr double kShelfGainDivisor = 8.656170245333781;  // e^(|g| / this) = 2^(|g| / 6)
constexpr double kAirPerHz = 256.0 / 3000.0;             // one table entry per 11.71875 Hz
constexpr double kAirLift = 1.32;                        // dB added per unit of cut (negative air)
constexpr double kAirKnee = 9.0;                         // dB where the boost softens toward 12 dB
}  // namespace

void QSDNW4ToneCurve::init(const QSDStageSetup& setup) {
    mFirLength = firLength(setup.sampleRate);
    mBins = mFirLength / 2;
    mEQ = std::make_unique<QSDFAMEQ<float>>();
    mEQ->init(setup.maxFrames, setup.sampleRate, setup.channels, mFirLength);
    mEQ->mLinearPhase = 0;
    mEQ->setLength(mFirLength);
    // Every part starts at 0 dB, so a part whose parameters never change adds nothing to the
    // total.
    for (auto* curve : {&mAir, &mTreble, &mBass, &mFreqs, &mTotal}) curve->assign(mBins, 0.0);
    mEQ->getFreqs(mFreqs.data());
    mEQ->calcCurveWithKnownFreqs(mTotal.data(), mBins);  // the pass-through filter
}

void QSDNW4ToneCurve::cleanup() {
    for (auto* curve : {&mAir, &mTreble, &mBass, &mFreqs, &mTotal}) {
        curve->clear();
        // clear alone keeps the capacity; shrink_to_fit lets the memory go.
        curve->shrink_to_fit();
    }
    mEQ.reset();
}

void QSDNW4ToneCurve::reset() { mEQ->reset(); }

void QSDNW4ToneCurve::process(QSDAudioBuffer<float>& x, std::uint32_t n, const QSDParameterRecord* p) {
    updateCurve(p);
    mEQ->performFir(&x, n);
}

void QSDNW4ToneCurve::updateCurve(const QSDParameterRecord* p) {
    const bool treble = p[kTrebleFreq].changed || p[kTrebleGain].changed || p[kTrebleSlope].changed;
    const bool bass = p[kBassFreq].changed || p[kBassGain].changed || p[kBassSlope].changed;
    const bool airChanged = p[kMasterAir].changed || p[kMasterMix].changed;
    if (treble) shelf(mTreble, p[kTrebleFreq].value, p[kTrebleGain].value, p[kTrebleSlope].value, true);
    if (bass) shelf(mBass, p[kBassFreq].value, p[kBassGain].value, p[kBassSlope].value, false);
    if (airChanged) air(p[kMasterAir].value, p[kMasterMix].value);
    // Master Mix scales the shelves here and the air inside air(), so a change of the mix alone
    // must still rebuild the total.
    if (!treble && !bass && !airChanged && !p[kMasterMix].changed) return;
    const double mix = p[kMasterMix].value / 100.0;
    for (std::uint32_t i = 0; i < mBins; ++i) mTotal[i] = (mBass[i] + mTreble[i]) * mix + mAir[i];
    mEQ->calcCurveWithKnownFreqs(mTotal.data(), mBins);
}

// A shelf whose linear magnitude moves from 1 to A = 2^(|gain|/6) along a Butterworth-like
// transition of steepness k = 2^(3 slope/100); a cut is the boost mirrored in dB.
void QSDNW4ToneCurve::shelf(std::vector<double>& curve, double frequency, double gainDB, double slope, bool treble) {
    // k grows from 1 at slope 0 to about 2.83 at 50 and 8 at 100; it is the exponent of the
    // Butterworth-like transition.
    const double k = std::exp2(3.0 * slope / 100.0);
    const double a = std::exp(std::fabs(gainDB) / kShelfGainDivisor) - 1.0;
    const double sign = gainDB < 0 ? -1.0 : 1.0;
    for (std::uint32_t i = 0; i < mBins; ++i) {
        // At the corner frequency lowPart is 1/√2; with a 6 dB bass boost (a = 1), h is 1.707
        // there, about 4.6 dB.
        const double lowPart = 1.0 / std::sqrt(std::pow(mFreqs[i] / frequency, k) + 1.0);
        const double h = (treble ? 1.0 - lowPart : lowPart) * a + 1.0;
        curve[i] = sign * std::log(h) * qsd::kDecibelsPerNeper;
    }
}

void QSDNW4ToneCurve::air(double amount, double mixPercent) {
    // Positive air makes m negative; the lift applies only to negative air, so air -100 at mix 100
    // gives m = 1 and 1.32 dB of lift.
    const double m = (-amount / 100.0) * (mixPercent / 100.0);
    const double lift = m > 0 ? kAirLift * m : 0.0;
    for (std::uint32_t i = 0; i < mBins; ++i) {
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
        // Above the knee the excess x becomes 3x/(x+3), so 12 dB turns into 10.5 and no value
        // reaches 12; values at or below 9 dB pass unchanged.
        if (a > kAirKnee) a = kAirKnee + 3.0 * (a - kAirKnee) / ((a - kAirKnee) + 3.0);
        mAir[i] = a;
    }
}
