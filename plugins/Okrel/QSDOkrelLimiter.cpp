#include "QSDOkrelLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "QSDOkrelParameters.h"

namespace {
using P = QSDOkrelParameters;
constexpr double kCeilingDB = -0.1;
constexpr double kDBPerNeper = 8.685889638065037;    // 20 / ln 10
constexpr double kNeperPerDB = 0.11512925464970228;  // ln 10 / 20
const double kLog2Of085 = std::log2(0.85);
}  // namespace

void QSDOkrelLimiter::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    mSampleRate = sampleRate;
    mChannels = channels;
    const std::uint32_t e = sampleRate <= 48000 ? 1 : sampleRate <= 96000 ? 2 : 4;
    mL = 512 * e;
    mLookAhead = double(mL);
    mRatioSlope = 1.0;
    const std::uint32_t span = mL + maxFrames;
    mFirstGain = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mSecondGain = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mDetector = QSDAudioBuffer<double>::makeOwning(channels, span);
    mLink.assign(span, 0.0);
    mLine = std::make_unique<QSDCircularBuffer<double>>(channels, maxFrames + 2 * mL, true);
    if (!mLine->init()) throw std::bad_alloc();
    // The tilt FIR makes band A in place, in the processor's (input) channel count.
    const std::uint32_t firLength = 1024 * e;
    mFirBuffer = QSDAudioBuffer<float>::makeOwning(channels, maxFrames);
    mTilt = std::make_unique<QSDFAMEQ<float>>();
    mTilt->init(maxFrames, sampleRate, channels, firLength);
    mTilt->mLinearPhase = 0;
    mTilt->setLength(firLength);
    std::vector<double> freqs(firLength / 2), curve(firLength / 2);
    mTilt->getFreqs(freqs.data());
    for (std::size_t k = 0; k < freqs.size(); ++k) curve[k] = -10.0 * std::log10(1.0 + freqs[k] / 300.0);
    mTilt->calcCurveWithKnownFreqs(curve.data(), firLength / 2);
    mPeak = std::make_unique<QSDConsecMaxMag<double>>(maxFrames, mL);
    mLevel.assign(maxFrames, 0.0);
    mRms = std::make_unique<QSDConsecRms<double>>(maxFrames, mL);
    // Left unset, so the first Link Mode a render call applies is taken at once (no fade at start).
    mMidSide = std::make_unique<QSDMidSide<double>>(maxFrames, &mSampleRate);
    reset();
}

void QSDOkrelLimiter::cleanup() {
    mMidSide.reset();
    mRms.reset();
    mLevel.clear();
    mPeak.reset();
    mTilt.reset();
    mFirBuffer.reset();
    mLine.reset();
    mLink.clear();
    mDetector.reset();
    mSecondGain.reset();
    mFirstGain.reset();
}

void QSDOkrelLimiter::reset() {
    mLine->clear();
    std::fill(std::begin(mFirstState), std::end(mFirstState), 0.0);
    std::fill(std::begin(mSecondState), std::end(mSecondState), 0.0);
    mTilt->reset();
}

std::uint32_t QSDOkrelLimiter::lookBehind(double atc) const {
    const double position = (std::log2(atc) - std::log2(0.125)) / (std::log2(8.0) - std::log2(0.125));
    return std::uint32_t(std::sin(M_PI / 2 * position) * 0.7071067811865476 * mLookAhead);
}

void QSDOkrelLimiter::limiterCalcGr(const Stage& stage, const double* detector, double& state, double* out,
                                    std::uint32_t n, double atc, double rtc) {
    const double* x = detector + stage.offset;
    mPeak->analyze(x, stage.window, n);
    mRms->analyze(x, stage.window, true, n);
    const double* peak = mPeak->mOutput;
    const double* rms = mRms->mOutput;
    double* level = mLevel.data();
    for (std::uint32_t i = 0; i < n; ++i) level[i] = kDBPerNeper * std::log(peak[i]);
    const double T = 1000.0 / mSampleRate;
    const double rs = std::log2(std::max(std::min(0.25 + rtc, 1.0), 0.0));
    const double attack = stage.attack * std::min(std::max(atc, 1.0), 8.0);
    const double release = stage.release * rtc;
    double s = std::isfinite(state) ? state : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double crest = std::min(std::max(rms[i] / (peak[i] + 0.0001), 0.25), 1.0);
        const double target = level[i] > kCeilingDB ? (kCeilingDB - level[i]) * mRatioSlope : 0.0;
        const double d = s - target;
        double tau;
        if (d > 0)
            tau = std::exp2(d * kLog2Of085) * attack;
        else
            tau = crest * crest * std::max(release * std::exp2(-d * rs), stage.minRelease);
        const double k = std::exp(-T / tau);
        s = s * k + target * (1.0 - k);
        out[i] = s;
    }
    state = s;
}

float QSDOkrelLimiter::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    const std::uint32_t K = std::min(x.mNumCh, mChannels);
    if (p[P::kLinkMode].changed) mMidSide->setMidSide(p[P::kLinkMode].value == 1);
    const bool linked = K > 1;
    if (p[P::kRatio].changed) {
        const float r = p[P::kRatio].value;
        mRatioSlope = r == 0 ? 0.5 : r == 1 ? 0.75 : r == 2 ? 0.875 : r == 3 ? 0.95 : 1.0;
    }
    mMidSide->encode(&x, n);
    mLine->fillAndTap(&x, n, true);

    const double atc = p[P::kAttackTimeConstant].value, rtc = p[P::kReleaseTimeConstant].value;
    const std::uint32_t S = lookBehind(atc);
    const std::uint32_t span = mL + n;
    for (std::uint32_t c = 0; c < K; ++c) {
        const double* from = mLine->mTaps[c] + mLine->mTapOffsets[c] - S - mL;
        double* det = mDetector->mData[c];
        for (std::uint32_t i = 0; i < span; ++i) det[i] = std::fabs(from[i]);
    }
    if (linked) {
        const bool midSide = p[P::kLinkMode].value == 1;
        const double sideGain = double(std::pow(10.0f, p[P::kLinkSideGain].value / 20.0f));
        double* link = mLink.data();
        std::memcpy(link, mDetector->mData[0], sizeof(double) * span);
        for (std::uint32_t c = 1; c < K; ++c) {
            double* det = mDetector->mData[c];
            if (midSide)
                for (std::uint32_t i = 0; i < span; ++i) det[i] *= sideGain;
            for (std::uint32_t i = 0; i < span; ++i) link[i] = std::max(link[i], det[i]);
        }
        const double k = p[P::kLinkAmount].value * 0.01;
        for (std::uint32_t c = 0; c < K; ++c) {
            double* det = mDetector->mData[c];
            for (std::uint32_t i = 0; i < span; ++i) det[i] = det[i] * (1 - k) + link[i] * k;
        }
    }

    const double warmth = p[P::kWarmth].value * 0.005 + 0.5;
    const double w = warmth * warmth;
    const Stage first{15, 150, 15, mL, 0};
    // The second stage's window, the last L/2 samples of the first's, holds the sample it gains
    // (detector index S) while S >= L - L/2; with a shorter look-behind it starts at that sample.
    const Stage second{(2 - 1.9 * w) * 15, (0.5 + 3.5 * w) * 150, 20 * w + 0.1, mL / 2, std::min(mL - mL / 2, S)};
    float meterSum = 0;
    for (std::uint32_t c = 0; c < K; ++c) {
        double* g1 = mFirstGain->mData[c];
        double* g2 = mSecondGain->mData[c];
        limiterCalcGr(first, mDetector->mData[c], mFirstState[c < 2 ? c : 1], g1, n, atc, rtc);
        limiterCalcGr(second, mDetector->mData[c], mSecondState[c < 2 ? c : 1], g2, n, atc, rtc);
        double deepest = 0;
        for (std::uint32_t i = 0; i < n; ++i) deepest = std::min(deepest, std::min(g1[i], g2[i]));
        meterSum += float(deepest);
        for (std::uint32_t i = 0; i < n; ++i) {
            g1[i] = std::exp(g1[i] * kNeperPerDB);
            g2[i] = std::exp(g2[i] * kNeperPerDB);
        }
        vDSP_vdpsp(delayed(c), 1, mFirBuffer->mData[c], 1, n);
    }
    mTilt->performFir(mFirBuffer.get(), n);
    for (std::uint32_t c = 0; c < K; ++c) {
        const float* a = mFirBuffer->mData[c];  // band A
        const double* d = delayed(c);           // band A + band B, read again from the line
        const double* g1 = mFirstGain->mData[c];
        const double* g2 = mSecondGain->mData[c];
        double* out = x.mData[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            const double ai = a[i];
            out[i] = ai * g1[i] + (d[i] - ai) * g2[i];
        }
    }
    mMidSide->decode(&x, n);
    return K > 0 ? meterSum / float(K) : 0.0f;
}
