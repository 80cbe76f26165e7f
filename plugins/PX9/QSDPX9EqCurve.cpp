#include "QSDPX9EqCurve.h"

#include <Accelerate/Accelerate.h>
#include <QSDAirRespTable.h>
#include <QSDRateTier.h>

#include "QSDPX9Parameters.h"
#include "QSDPX9Tables.h"

#include <algorithm>

namespace {

using enum QSDPX9Parameters::ID;

// All three response tables hold one entry every 11.71875 Hz from 0 Hz (2048 entries per 24 kHz).
constexpr double kIndexPerHz = 0.08533333333333333;
// Lifts the air response so that the curve sits near 0 dB between 1 and 5 kHz at the defaults.
constexpr double kAirOffsetDB = 1.32;
// Below 100 % Master Mix part of the signal bypasses the soft clip, so a finite input near the float
// maximum can arrive here hundreds of dB above full scale. The FIR runs in single precision, and its
// FFT sums would overflow to infinity (and the output stay non-finite for a filter length): the
// signal is bounded first, far above any real level and far enough below the float maximum for
// those sums and the gains after this stage.
constexpr double kBound = 1e20;

// out[k] = table at freqs[k], linear between entries, clamped to the first and last entries.
void lookUp(const double* table, std::uint32_t entries, const double* freqs, double* out, std::uint32_t bins) {
    const double scale = kIndexPerHz;
    const double offset = 0.0;
    vDSP_vtabiD(freqs, 1, &scale, &offset, table, entries, out, 1, bins);
}

}  // namespace

void QSDPX9EqCurve::init(const QSDPX9StageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, outChannels = setup.channels;
    const double fs = setup.sampleRate;
    mNumCh = outChannels;
    mFirLength = 512 * qsd::rateTier(fs);
    mBins = mFirLength / 2;
    mEq = std::make_unique<QSDFAMEQ<float>>();
    mEq->init(maxFrames, fs, outChannels, mFirLength);
    mEq->mLinearPhase = 0;
    mEq->setLength(mFirLength);
    // Zeroed and, but for the bin frequencies, left untouched: the first block computes the curve
    // and its design (the filters start flat), so an instance that never plays never writes them.
    mFreqs = QSDZeroedArray<double>(mBins);
    mAir = QSDZeroedArray<double>(mBins);
    mLofi = QSDZeroedArray<double>(mBins);
    mTotal = QSDZeroedArray<double>(mBins);
    mLookup = QSDZeroedArray<double>(mBins);
    mEq->getFreqs(mFreqs.data());
    mFir = QSDAudioBuffer<float>::makeOwning(outChannels, maxFrames);
    // The air curve belongs to this rate's bins: a re-initialised stage builds it again.
    mAirBuilt = false;
}

void QSDPX9EqCurve::cleanup() {
    mEq.reset();
    mFir.reset();
    mFreqs = {};
    mAir = {};
    mLofi = {};
    mTotal = {};
    mLookup = {};
    mAirBuilt = false;
}

void QSDPX9EqCurve::reset() {
    if (mEq) mEq->reset();
}

void QSDPX9EqCurve::calcEqCurve(const QSDParameterRecord* p) {
    const QSDParameterRecord& lofiAmount = p[kLoFiAmount];
    const QSDParameterRecord& masterMix = p[kMasterMix];
    const double* freqs = mFreqs.data();
    double* lofi = mLofi.data();

    if (lofiAmount.changed) {
        const double a = double(lofiAmount.value) / 100.0;
        if (lofiAmount.value == 0.0f) {
            vDSP_vclrD(lofi, 1, mBins);
        } else {
            lookUp(QSDPX9Tables::longRespTable, QSDPX9Tables::kLongRespSize, freqs, lofi, mBins);
            if (a > 0.5) {
                // From the long response at a = 0.5 to the lo-fi response alone at a = 1.
                double* lofiResp = mLookup.data();
                lookUp(QSDPX9Tables::lofiRespTable, QSDPX9Tables::kLofiRespSize, freqs, lofiResp, mBins);
                const double wLong = 2.0 - 2.0 * a;
                const double wLofi = 2.0 * a - 1.0;
                vDSP_vsmulD(lofi, 1, &wLong, lofi, 1, mBins);
                vDSP_vsmaD(lofiResp, 1, &wLofi, lofi, 1, lofi, 1, mBins);
            } else {
                const double w = 2.0 * a;
                vDSP_vsmulD(lofi, 1, &w, lofi, 1, mBins);
            }
        }
    }

    if (!mAirBuilt) {
        lookUp(QSDAirRespTable, kQSDAirRespSize, freqs, mAir.data(), mBins);
        const double lift = kAirOffsetDB;
        vDSP_vsaddD(mAir.data(), 1, &lift, mAir.data(), 1, mBins);
        mAirBuilt = true;
    } else if (!lofiAmount.changed && !masterMix.changed) {
        return;
    }

    // Master Mix scales the curve in decibels: at 0 the design is the unit impulse.
    const double m = double(masterMix.value) / 100.0;
    vDSP_vaddD(lofi, 1, mAir.data(), 1, mTotal.data(), 1, mBins);
    vDSP_vsmulD(mTotal.data(), 1, &m, mTotal.data(), 1, mBins);
    mEq->calcCurveWithKnownFreqs(mTotal.data(), mBins);
}

void QSDPX9EqCurve::follow(const QSDParameterRecord* params, std::uint32_t n) {
    if (n == 0 || !mEq) return;
    calcEqCurve(params);
}

void QSDPX9EqCurve::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (n == 0 || !mEq) return;
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        const double* from = x.mData[c];
        float* to = mFir->mData[c];
        for (std::uint32_t k = 0; k < n; ++k) to[k] = float(std::clamp(from[k], -kBound, kBound));
    }
    mEq->performFir(mFir.get(), n);
    x.fill(*mFir, n);
}
