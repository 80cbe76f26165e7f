#include "QSDAmbrinEqualiser.h"

#include <QSDDecibels.h>

#include <cmath>

#include "QSDAmbrinParameters.h"

using P = QSDAmbrinParameters;

namespace {

// One shelf shape in dB into curve: the lowpass form (bass) or its complement (treble).
void shelfShape(const double* freqs, double* curve, std::uint32_t bins, double gainDB, double corner, bool bass) {
    static const double amp = 8.656170245333781;  // 6 / ln 2
    static const double power = 2.0;
    const double boost = std::exp(std::fabs(gainDB) / amp) - 1.0;
    const double sign = gainDB < 0 ? -1.0 : 1.0;
    for (std::uint32_t k = 0; k < bins; ++k) {
        const double low = 1.0 / std::sqrt(std::pow(freqs[k] / corner, power) + 1.0);
        const double shape = bass ? low : 1.0 - low;
        curve[k] = sign * qsd::kDecibelsPerNeper * std::log(shape * boost + 1.0);
    }
}
}  // namespace

void QSDAmbrinEqualiser::init(const QSDStageSetup& setup) {
    const double fs = setup.sampleRate;
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    mFIRLength = firLengthFor(fs);
    mNumBins = mFIRLength / 2;
    mEQ = std::make_unique<QSDFAMEQ<float>>();
    mEQ->init(maxFrames, fs, channels, mFIRLength);
    mEQ->mLinearPhase = 0;
    mEQ->setLength(mFIRLength);
    mBinFreqs.assign(mNumBins, 0.0);
    mBassCurve.assign(mNumBins, 0.0);
    mTrebleCurve.assign(mNumBins, 0.0);
    mEQCurve.assign(mNumBins, 0.0);
    mEQ->getFreqs(mBinFreqs.data());
    mEQ->calcCurveWithKnownFreqs(mEQCurve.data(), mNumBins);  // flat until the first block
    mEQBuffer = QSDAudioBuffer<float>::makeOwning(channels, maxFrames);
}

void QSDAmbrinEqualiser::cleanup() {
    mEQ.reset();
    mEQBuffer.reset();
    mBinFreqs = {};
    mBassCurve = {};
    mTrebleCurve = {};
    mEQCurve = {};
}

void QSDAmbrinEqualiser::reset() {
    if (mEQ) mEQ->reset();
}

void QSDAmbrinEqualiser::eqCalcCurve(const QSDParameterRecord* p) {
    bool recomputed = false;
    if (p[P::kTrebleGain].changed || p[P::kTrebleFreq].changed) {
        shelfShape(mBinFreqs.data(), mTrebleCurve.data(), mNumBins, p[P::kTrebleGain].value, p[P::kTrebleFreq].value,
                   false);
        recomputed = true;
    }
    if (p[P::kBassGain].changed || p[P::kBassFreq].changed) {
        shelfShape(mBinFreqs.data(), mBassCurve.data(), mNumBins, p[P::kBassGain].value, p[P::kBassFreq].value, true);
        recomputed = true;
    }
    if (!recomputed) return;
    vDSP_vaddD(mBassCurve.data(), 1, mTrebleCurve.data(), 1, mEQCurve.data(), 1, mNumBins);
    mEQ->calcCurveWithKnownFreqs(mEQCurve.data(), mNumBins);
}

void QSDAmbrinEqualiser::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
    if (n == 0 || !mEQ) return;
    mEQBuffer->fill(x, n);
    eqCalcCurve(params);
    mEQ->performFir(mEQBuffer.get(), n);
    x.fill(*mEQBuffer, n);
}
