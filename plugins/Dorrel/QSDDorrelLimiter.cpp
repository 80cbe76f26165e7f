#include "QSDDorrelLimiter.h"

#include <QSDArmedRamp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "QSDDorrelParameters.h"

namespace {
using P = QSDDorrelParameters;
constexpr double kCeilingDB = -0.1;
constexpr double kDBPerNeper = 8.685889638065037;
constexpr double kNeperPerDB = 0.11512925464970228;
const double kLog2Of085 = std::log2(0.85);

const double* tapOf(const QSDCircularBuffer<double>& line, std::uint32_t c) {
    return line.mTaps[c] + line.mTapOffsets[c];
}
}  // namespace

void QSDDorrelLimiter::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    mSampleRate = sampleRate;
    mChannels = channels;
    mL = sampleRate <= 48000 ? 128 : sampleRate <= 96000 ? 256 : 512;
    mLink.assign(maxFrames + mL, 0.0);
    for (auto* line : {&mDetectorLine, &mLineA, &mLineB}) {
        *line = std::make_unique<QSDCircularBuffer<double>>(channels, mL + maxFrames, true);
        if (!(*line)->init()) throw std::bad_alloc();
    }
    mSectionOn = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    // Not armed: the first render call puts it at 100 ms and eases it to 0 like any link change.
    mLinkChange = std::make_unique<QSDEasingFloat<double>>(maxFrames, &mSampleRate);
    mLinkChange->setRampTime(100);
    mLinkChange->setRange(100);
    mPeak = std::make_unique<QSDConsecMaxMag<double>>(maxFrames, mL);
    mGain = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
}

void QSDDorrelLimiter::cleanup() {
    mGain.reset();
    mPeak.reset();
    mLinkChange.reset();
    mSectionOn.reset();
    mLineB.reset();
    mLineA.reset();
    mDetectorLine.reset();
    mLink.clear();
}

void QSDDorrelLimiter::reset() {
    for (auto* line : {mDetectorLine.get(), mLineA.get(), mLineB.get()}) line->clear();
    std::fill(std::begin(mStateA), std::end(mStateA), 0.0);
    std::fill(std::begin(mStateB), std::end(mStateB), 0.0);
}

void QSDDorrelLimiter::retarget(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kOkrelOnOff].changed) mSectionOn->setDestWithMinPerc(p[P::kOkrelOnOff].value, 0.25);
    if (p[P::kOkrelStereoLink].changed) {
        mLinkChange->jumpTo(100);
        mLinkChange->setDestWithMinPerc(0, 0.25);
        mLinked = mChannels > 1 && p[P::kOkrelStereoLink].value != 0;
    }
    mSectionOn->vRamp(n);
    mLinkChange->vRamp(n);
}

void QSDDorrelLimiter::limiterCalcGr(double attackMs, double releaseMs, const double* detector, double& state,
                                     double* out, std::uint32_t n, const double* linkExtra) {
    mPeak->analyze(detector, mL, n);
    const double* peak = mPeak->mOutput;
    const double T = 1000.0 / mSampleRate;
    double s = std::isfinite(state) ? state : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double level = kDBPerNeper * std::log(peak[i]);
        const double target = level > kCeilingDB ? kCeilingDB - level : 0.0;
        const double d = s - target;
        const double tau =
            d > 0 ? attackMs * std::exp2(d * kLog2Of085)
                  : std::max(releaseMs * std::exp2(-d * kLog2Of085), 125.0) + (linkExtra ? linkExtra[i] : 0.0);
        const double k = std::exp(-T / tau);
        s = s * k + target * (1.0 - k);
        out[i] = s;
    }
    state = s;
}

bool QSDDorrelLimiter::bypassed(const QSDEasingFloat<double>& drive) const {
    return mSectionOn->isAtRest(0.0) && !drive.isMoving() && drive.rampBuffer()[0] == 1.0;
}

void QSDDorrelLimiter::fillLink(const QSDCircularBuffer<double>& line, std::uint32_t n) {
    const std::uint32_t span = n + mL;
    const double* first = tapOf(line, 0) - mL;
    for (std::uint32_t i = 0; i < span; ++i) mLink[i] = std::fabs(first[i]);
    for (std::uint32_t c = 1; c < mChannels; ++c) {
        const double* other = tapOf(line, c) - mL;
        for (std::uint32_t i = 0; i < span; ++i) mLink[i] = std::max(mLink[i], std::fabs(other[i]));
    }
}

void QSDDorrelLimiter::limit(QSDAudioBuffer<double>& x, QSDCircularBuffer<double>& line, const double* const* detectors,
                             double* states, double attackMs, const QSDEasingFloat<double>& drive, bool undrivenDry,
                             std::uint32_t n) {
    const std::uint32_t channels = std::min(x.mNumCh, mChannels);
    if (bypassed(drive)) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(x.mData[c], tapOf(line, c) - mL, sizeof(double) * n);
            states[c < 2 ? c : 1] = 0.0;
        }
        return;
    }
    const double* on = mSectionOn->rampBuffer();
    for (std::uint32_t c = 0; c < channels; ++c) {
        double* g = mGain->mData[c];
        limiterCalcGr(attackMs, 500, mLinked ? mLink.data() : detectors[c], states[c < 2 ? c : 1], g, n,
                      mLinkChange->rampBuffer());
        const double* delayed = tapOf(line, c) - mL;
        double* out = x.mData[c];
        const double* dr = drive.rampBuffer();
        const bool driveMoving = drive.isMoving();
        for (std::uint32_t i = 0; i < n; ++i) {
            const double gain = std::exp(g[i] * kNeperPerDB);
            const double dry = undrivenDry ? delayed[i] / (driveMoving ? dr[i] : dr[0]) : delayed[i];
            out[i] = delayed[i] * gain * on[i] + dry * (1.0 - on[i]);
        }
    }
}

void QSDDorrelLimiter::processA(QSDAudioBuffer<double>& x, const QSDAudioBuffer<double>& key,
                                const QSDEasingFloat<double>& drive, std::uint32_t n) {
    mLineA->fillAndTap(&x, n, true);
    mDetectorLine->fillAndTap(&key, n, true);
    if (mLinked) fillLink(*mDetectorLine, n);
    const double* detectors[2] = {nullptr, nullptr};
    for (std::uint32_t c = 0; c < std::min(mChannels, 2u); ++c) detectors[c] = tapOf(*mDetectorLine, c) - mL;
    limit(x, *mLineA, detectors, mStateA, 0.4 * mL / mSampleRate * 1000.0, drive, false, n);
}

void QSDDorrelLimiter::processB(QSDAudioBuffer<double>& x, const QSDEasingFloat<double>& drive, std::uint32_t n) {
    mLineB->fillAndTap(&x, n, true);
    if (mLinked) fillLink(*mLineB, n);
    const double* detectors[2] = {nullptr, nullptr};
    for (std::uint32_t c = 0; c < std::min(mChannels, 2u); ++c) detectors[c] = tapOf(*mLineB, c) - mL;
    limit(x, *mLineB, detectors, mStateB, 0.33 * mL / mSampleRate * 1000.0, drive, true, n);
}
