/*
 * Designs and runs the filter: a peaking biquad plus a high-pass and a low-pass cascade, where
 * Filter Type sets two path weights to 0 or 1. follow retargets only when one of the five filter
 * parameters changed, but it advances both weights every call. Each block, runFilters either
 * prepares a single chain, when every weight rests at 0 or 1, or runs the peak and then each
 * weighted path through a scratch buffer. A prepared chain holds the filter states, so it is
 * released before the cascades are read, cleared or redesigned.
 */
#include "QSDDorrelFilter.h"

#include <algorithm>
#include <cmath>

#include "QSDDorrelParameters.h"
#include <QSDArmedRamp.h>
#include <QSDDecibels.h>
#include <QSDFilterThroughWeight.h>

namespace {
using P = QSDDorrelParameters;

// Whether any of the filter's parameters changed in this block.
bool anyChanged(const QSDParameterRecord* p) {
    // Short-circuit || suits this path, which is reached only on blocks due for following.
    return p[P::kFilterType].changed || p[P::kFilterFreq].changed || p[P::kFilterSlope].changed ||
           p[P::kFilterResonance].changed || p[P::kFilterMix].changed;
}

QSDDorrelFilter::Cascades makeCascades(std::uint32_t maxFrames, double fs, std::uint32_t channels,
                                       std::uint32_t interval) {
    QSDDorrelFilter::Cascades c;
    c.highPass = std::make_unique<QSDBiquadS<double>>(8, channels, maxFrames, fs);
    c.lowPass = std::make_unique<QSDBiquadS<double>>(8, channels, maxFrames, fs);
    c.peak = std::make_unique<QSDBiquadS<double>>(1, channels, maxFrames, fs);
    for (auto* f : {c.highPass.get(), c.lowPass.get(), c.peak.get()}) f->mUpdateInterval = interval;
    return c;
}
}  // namespace

void QSDDorrelFilter::init(const QSDStageSetup& setup) {
    // The chain refers to the old filters, so it is dropped before they are replaced.
    mChain.drop();
    mSampleRate = setup.sampleRate;
    // The detector recomputes coefficients a quarter as often: oversampling 2 gives an interval of
    // 8 against the main filter's 2.
    const std::uint32_t interval = mRole == Role::kDetector ? 4 * setup.oversampling : setup.oversampling;
    mCascades = makeCascades(setup.maxFrames, setup.sampleRate, setup.channels, interval);
    mLowPassWeight = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
    mHighPassWeight = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<double>::makeOwning(setup.channels, setup.maxFrames);
}

void QSDDorrelFilter::cleanup() {
    mChain.drop();
    mScratch.reset();
    mHighPassWeight.reset();
    mLowPassWeight.reset();
    mCascades = Cascades{};
}

void QSDDorrelFilter::reset() {
    mChain.drop();  // its filters are cleared
    for (auto* f : {mCascades.highPass.get(), mCascades.lowPass.get(), mCascades.peak.get()}) f->clear();
}

void QSDDorrelFilter::retarget(const QSDParameterRecord* p) {
    const auto& type = p[P::kFilterType];
    if (type.changed) {
        const int t = int(type.value);
        // Band-pass turns on both pass paths, and any other type turns on one or none; with no
        // filter, both weights head to 0.
        const bool low = t == P::kLowPass || t == P::kBandPass;
        const bool high = t == P::kHighPass || t == P::kBandPass;
        // A path of the audible filter fading in from silence starts from a cleared cascade, never
        // from what it held when it was faded out.
        if (mRole == Role::kMain) {
            // Only the main filter clears a path that is fading in from exactly 0; the detector
            // keeps its state.
            if (low && mLowPassWeight->value() == 0.0) mCascades.lowPass->clear();
            if (high && mHighPassWeight->value() == 0.0) mCascades.highPass->clear();
        }
        mLowPassWeight->setDestWithMinPerc(low ? 1.0 : 0.0, 0.25);
        mHighPassWeight->setDestWithMinPerc(high ? 1.0 : 0.0, 0.25);
    }
    const bool passChanged = p[P::kFilterSlope].changed || p[P::kFilterFreq].changed || p[P::kFilterMix].changed;
    // For example, Slope 24 and Mix 100 give (13^1 - 1) / 3 = 4, while Mix 0 gives 13^0 - 1 = 0,
    // so the slope bends toward 0.
    const double order =
        (std::pow(p[P::kFilterSlope].value * 0.5 + 1.0, p[P::kFilterMix].value * 0.01) - 1.0) * 2.0 / 6.0;
    // The detector's order is capped at 4: Slope 48 at Mix 100 would give 8.
    design(p, mRole == Role::kDetector ? std::min(order, 4.0) : order, passChanged);
}

void QSDDorrelFilter::design(const QSDParameterRecord* p, double order, bool passChanged) {
    Cascades& c = mCascades;
    const double hz = p[P::kFilterFreq].value;
    // A Type or Resonance change alone leaves the pass designs as they are, since it needs only
    // new weights or a new peak.
    if (passChanged) {
        c.highPass->setFromSpecs(hz, 0, 0, order, kQSDBiquadSHighPass);
        c.lowPass->setFromSpecs(hz, 0, 0, order, kQSDBiquadSLowPass);
    }
    const int type = int(p[P::kFilterType].value);
    const double mix = p[P::kFilterMix].value * 0.01;
    double gain, q;
    if (type == P::kBandPass) {
        gain = (p[P::kFilterResonance].value + 3.0) * mix;
        // For example, Resonance 3 at Mix 100 gives a gain of 6 dB and a q of e^(-3 dB in nepers),
        // about 0.708.
        q = std::exp(((gain - 6.0) * 0.5 - 3.0) * qsd::kNepersPerDecibel);
    } else {
        gain = type == P::kNoFilter ? 0.0 : p[P::kFilterResonance].value * mix;
        // Orders up to 2 give a q of 2; order 4 gives 1.5.
        q = 2.0 / std::max(order, 2.0) + 1.0;
    }
    c.peak->setFromSpecs(hz, gain, q, 2, kQSDBiquadSPeaking);
}

void QSDDorrelFilter::follow(const QSDParameterRecord* p, std::uint32_t n) {
    // Nearly every block changes none of the filter's parameters: it pays no call to find that out.
    if (anyChanged(p)) {
        mChain.release();  // the filters' states up to date before a path is cleared or re-designed
        retarget(p);
    }
    // Both weights advance even when nothing changed, so a fade keeps moving.
    mLowPassWeight->vRamp(n);
    mHighPassWeight->vRamp(n);
}

void QSDDorrelFilter::runFilters(QSDAudioBuffer<double>& x, std::uint32_t n) {
    mChain.release();
    Cascades& c = mCascades;
    const std::pair<QSDEasingFloat<double>*, QSDBiquadS<double>*> paths[] = {{mHighPassWeight.get(), c.highPass.get()},
                                                                             {mLowPassWeight.get(), c.lowPass.get()}};
    QSDBiquadS<double>* chain[3] = {c.peak.get()};
    int count = 1;
    for (auto [weight, cascade] : paths) {
        // A path resting at 0 is left out, a path resting at 1 joins the chain, and any moving
        // weight sets count to 0, which forces the separate per-path run.
        if (weight->isAtRest(0.0)) continue;
        if (!weight->isAtRest(1.0)) {
            count = 0;
            break;
        }
        chain[count++] = cascade;
    }
    // If prepare fails, the code falls through and runs the filters separately.
    if (count > 0 && mChain.prepare(chain, count, x, n)) {
        mChain.run(x, n);
        return;
    }
    // The peak runs unweighted on x before the pass paths.
    c.peak->process(&x, n);
    for (auto [weight, cascade] : paths) {
        // Only a path resting at 0 is skipped; a moving weight still runs and blends its cascade's
        // output.
        if (!weight->isMoving() && weight->value() == 0.0) continue;
        qsd::filterThroughWeight(*cascade, *weight, x, *mScratch, n);
    }
}
