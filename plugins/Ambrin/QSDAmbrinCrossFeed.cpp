#include "QSDAmbrinCrossFeed.h"

#include <QSDArmedRamp.h>

#include <algorithm>
#include <cmath>

#include "QSDAmbrinParameters.h"

using P = QSDAmbrinParameters;

namespace {
// (pi/4 + sin pi/4): the widest angle's path difference in units of the head-width delay.
constexpr double kWidestPath = 1.4925049445839957;
}  // namespace

void QSDAmbrinReadDelayed(const double* history, const double* positions, double* out, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) {
        const double whole = std::floor(positions[k]);
        const double fraction = positions[k] - whole;
        const double* s = history + static_cast<std::ptrdiff_t>(whole);
        out[k] = fraction > 0.0 ? s[0] + fraction * (s[1] - s[0]) : s[0];
    }
}

std::uint32_t QSDAmbrinCrossFeed::maxDelayFor(double fs) {
    return std::uint32_t(std::ceil(fs * kHeadDelaySeconds * kWidestPath));
}

void QSDAmbrinCrossFeed::init(const QSDStageSetup& setup) {
    const double fs = setup.sampleRate;
    const std::uint32_t maxFrames = setup.maxFrames;
    mFs = fs;
    mMaxFrames = maxFrames;
    mMaxDelay = maxDelayFor(fs);
    mCornerRamp = QSDMakeArmedRamp<double>(maxFrames, &mFs, 250, 20);
    mDelayRamp = QSDMakeArmedRamp<double>(maxFrames, &mFs, 250, std::max<double>(mMaxDelay, 1));
    mCrossGainRamp = QSDMakeArmedRamp<double>(maxFrames, &mFs, 250, 1);
    mDelayLine = std::make_unique<QSDCircularBuffer<double>>(2, maxFrames + mMaxDelay, true);
    if (!mDelayLine->init()) throw std::bad_alloc();
    mCrossPaths = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mReadPositions = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mCrossShelf.setSampleRate(fs);
    mDirectShelf.setSampleRate(fs);
    mAllpass.setSampleRate(fs);
    mAllpassMixStep = 1.0 / std::max(1.0, kAllpassFadeSeconds * fs);
    mAllpassMixArmed = true;
}

void QSDAmbrinCrossFeed::cleanup() {
    mDelayLine.reset();
    mCrossPaths.reset();
    mReadPositions.reset();
    mCrossGainRamp.reset();
    mCornerRamp.reset();
    mDelayRamp.reset();
}

void QSDAmbrinCrossFeed::reset() {
    if (mDelayLine) mDelayLine->clear();
}

void QSDAmbrinCrossFeed::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    if (n == 0) return;
    mDelayLine->fillAndTap(&x, n, true);

    if (p[P::kAmount].changed) mCrossGainRamp->setDestWithMin(p[P::kAmount].value * kCrossGainPerPercent, n);
    if (p[P::kAngle].changed || p[P::kAmbrinRealism].changed) {
        const double angle = p[P::kAngle].value;
        mCornerRamp->setDestWithMinPerc(20.0 * std::sin(angle * M_PI / 120.0), 0.25);
        const double t = angle * M_PI / 360.0;
        const double delay =
            p[P::kAmbrinRealism].value == 2 ? 0.0 : std::trunc((t + std::sin(t)) * mFs * kHeadDelaySeconds);
        mDelayRamp->setDestWithMinPerc(delay, 0.25);
    }
    mCrossGainRamp->vRamp(n);
    mCornerRamp->vRamp(n);
    mDelayRamp->vRamp(n);

    // Each cross path carries the other channel, delayed. A gliding delay is kept within
    // [0, mMaxDelay] so that a ramp's overshoot never reads before the line or after its newest sample.
    const double* delay = mDelayRamp->rampBuffer();
    const double maxDelay = mMaxDelay;
    for (std::uint32_t c = 0; c < 2; ++c) {
        double* pos = mReadPositions->mData[c];
        const double base = mDelayLine->mTapOffsets[c];
        for (std::uint32_t i = 0; i < n; ++i) pos[i] = base + double(i) - std::clamp(delay[i], 0.0, maxDelay);
    }
    QSDAmbrinReadDelayed(mDelayLine->mTaps[0], mReadPositions->mData[0], mCrossPaths->mData[1], n);
    QSDAmbrinReadDelayed(mDelayLine->mTaps[1], mReadPositions->mData[1], mCrossPaths->mData[0], n);

    const double* g = mCrossGainRamp->rampBuffer();
    const double* corner = mCornerRamp->rampBuffer();
    double* crossL = mCrossPaths->mData[0];
    double* crossR = mCrossPaths->mData[1];
    double* left = x.mData[0];
    double* right = x.mData[1];
    const double allpassTarget = p[P::kAmbrinRealism].value == 0 ? 1.0 : 0.0;
    if (mAllpassMixArmed) {
        mAllpassMix = allpassTarget;
        mAllpassMixArmed = false;
    }
    mCrossShelf.set(800.0, -18.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        double cl = crossL[i] * g[i] * kCrossLevel;
        double cr = crossR[i] * g[i] * kCrossLevel;
        mAllpass.set(corner[i]);
        const double al = mAllpass.process(cl, 0);
        const double ar = mAllpass.process(cr, 1);
        if (mAllpassMix != allpassTarget)
            mAllpassMix = allpassTarget > mAllpassMix ? std::min(allpassTarget, mAllpassMix + mAllpassMixStep)
                                                      : std::max(allpassTarget, mAllpassMix - mAllpassMixStep);
        if (mAllpassMix == 1.0) {
            cl = al;
            cr = ar;
        } else if (mAllpassMix > 0.0) {
            cl += mAllpassMix * (al - cl);
            cr += mAllpassMix * (ar - cr);
        }
        cl = mCrossShelf.process(cl, 0);
        cr = mCrossShelf.process(cr, 1);
        mDirectShelf.set(500.0, 3.0 * g[i]);
        const double level = 1.0 - kLevelCompensation * g[i];
        left[i] = (mDirectShelf.process(left[i], 0) + cl) * level;
        right[i] = (mDirectShelf.process(right[i], 1) + cr) * level;
    }
    mCrossShelf.flushStates();
    mDirectShelf.flushStates();
    mAllpass.flushStates();
}

double QSDAmbrinCrossFeed::largestState() const {
    double m = 0;
    for (int c = 0; c < 2; ++c)
        m = std::max(
            {m, std::fabs(mCrossShelf.state(c)), std::fabs(mDirectShelf.state(c)), std::fabs(mAllpass.state(c))});
    return m;
}

double QSDAmbrinCrossFeed::smallestNonZeroState() const {
    double m = 0;
    for (int c = 0; c < 2; ++c)
        for (double s : {mCrossShelf.state(c), mDirectShelf.state(c), mAllpass.state(c)})
            if (s != 0 && (m == 0 || std::fabs(s) < m)) m = std::fabs(s);
    return m;
}
