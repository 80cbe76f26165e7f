/*
 * Implements Dorrel's Okrel colour section. retarget sets the clip-mix and saturation ramps from a
 * and advances them. clip mixes the table-clipped signal in by the clip mix. saturate runs the
 * saturator with the saturation ramp and crossfades with the dry signal by the caller's section-on
 * ramp. digitalClip and digitalClipPost hard-clip with their own fade ramps, at the instance rate
 * and at the host rate. retarget must come before clip and saturate in a block, since both read
 * the ramp buffers it fills. The four scratch channels are shared by clip and saturate.
 */
#include "QSDDorrelColour.h"

#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>

#include <algorithm>
#include <cstring>

#include "QSDDorrelParameters.h"

namespace {
using P = QSDDorrelParameters;

// in = in on + dry (1 - on)
void crossfade(double* in, const double* dry, const double* on, std::uint32_t n) {
    // on = 1 leaves the processed sample, on = 0 restores the dry one.
    for (std::uint32_t i = 0; i < n; ++i) in[i] = in[i] * on[i] + dry[i] * (1.0 - on[i]);
}
}  // namespace

void QSDDorrelColour::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels,
                           std::uint32_t oversampling) {
    mSampleRate = sampleRate;
    // Oversampling 0 is treated as 1; for example, 176400 Hz with oversampling 4 gives a host rate
    // of 44100 Hz.
    mHostRate = sampleRate / std::max(oversampling, 1u);
    mClipMix = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<double>::makeOwning(4, maxFrames);
    mSaturation = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mSaturator = std::make_unique<QSDAnalogSaturation>(maxFrames, sampleRate, channels);
    mClipFade = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    // Sized for host-rate blocks, e.g. 4096 frames at oversampling 4 gives 1024, and timed at the
    // host rate so it still fades over the same time.
    mPostClipFade = QSDMakeArmedRamp<double>(maxFrames / std::max(oversampling, 1u), &mHostRate, 150, 1);
}

void QSDDorrelColour::cleanup() {
    mPostClipFade.reset();
    mClipFade.reset();
    mSaturator.reset();
    mSaturation.reset();
    mScratch.reset();
    mClipMix.reset();
}

// Only the saturator's filters are cleared; the ramps keep their positions.
void QSDDorrelColour::reset() { mSaturator->reset(); }

void QSDDorrelColour::retarget(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kOkrelColor].changed || p[P::kOkrelOnOff].changed) {
        const double a = p[P::kOkrelOnOff].value * p[P::kOkrelColor].value * 0.01 * 0.5;
        mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
        // Saturation is always four times the clip mix: a = 0.5 gives a clip mix of 0.125 and a
        // saturation of 0.5.
        mSaturation->setDestWithMinPerc(2 * a * a, 0.25);
    }
    mClipMix->vRamp(n);
    mSaturation->vRamp(n);
}

void QSDDorrelColour::clip(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (mClipMix->isAtRest(0.0)) return;  // T(x) * 0 + x: the input exactly
    const double* m = mClipMix->rampBuffer();
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    // Scratch channel 0 holds one channel's table output at a time.
    double* t = mScratch->mData[0];
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* in = x.mData[c];
        vDSP_vtabiD(in, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, t, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) in[i] = t[i] * m[i] + in[i] * (1.0 - m[i]);
    }
}

void QSDDorrelColour::saturate(QSDAudioBuffer<double>& x, const QSDEasingFloat<double>& sectionOn, std::uint32_t n) {
    const double* on = sectionOn.rampBuffer();
    // When the section is fully on, the dry copies and the crossfade are skipped, since the
    // crossfade would return the saturated signal.
    const bool fullyOn = sectionOn.isAtRest(1.0);
    // Channels beyond those the saturator was built for pass through unchanged.
    const std::uint32_t channels = std::min(x.mNumCh, mSaturator->channels());
    const double* amount = mSaturation->rampBuffer();
    double** s = mScratch->mData;  // shaped copies in 0 and 1, dry signals in 2 and 3
    if (channels == 2) {           // a stereo pair side by side
        if (!fullyOn)
            for (std::uint32_t c = 0; c < 2; ++c) std::memcpy(s[2 + c], x.mData[c], sizeof(double) * n);
        mSaturator->saturatePair(x.mData[0], x.mData[1], s[0], s[1], amount, mSaturation->isMoving(), n);
        if (!fullyOn)
            for (std::uint32_t c = 0; c < 2; ++c) crossfade(x.mData[c], s[2 + c], on, n);
        return;
    }
    // Other channel counts go one at a time, reusing the same dry and shaped scratch channels.
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!fullyOn) std::memcpy(s[2], x.mData[c], sizeof(double) * n);
        mSaturator->saturate(c, x.mData[c], s[0], amount, mSaturation->isMoving(), n);
        if (!fullyOn) crossfade(x.mData[c], s[2], on, n);
    }
}

void QSDDorrelColour::clipFaded(QSDAudioBuffer<double>& x, QSDEasingFloat<double>& fade, const QSDParameterRecord* p,
                                std::uint32_t n) {
    // The fade target is 0 for On/Off 0 and 1 for any other value, set only when On/Off changed.
    if (p[P::kOkrelOnOff].changed) fade.setDestWithMinPerc(p[P::kOkrelOnOff].value == 0 ? 0.0 : 1.0, 0.25);
    fade.vRamp(n);
    // At rest at 0 the clipper is off and the block is left untouched.
    if (fade.isAtRest(0.0)) return;
    const double* r = fade.rampBuffer();
    const bool full = fade.isAtRest(1.0);
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* s = x.mData[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            // For example, 1.2 becomes 0.99884933 and -1.5 becomes -0.99884933; values inside the
            // range pass as they are.
            const double y = std::clamp(s[i], -kClipLevel, kClipLevel);
            s[i] = full ? y : y * r[i] + s[i] * (1.0 - r[i]);
        }
    }
}

void QSDDorrelColour::digitalClip(QSDAudioBuffer<double>& x, const QSDParameterRecord* p, std::uint32_t n) {
    clipFaded(x, *mClipFade, p, n);
}

void QSDDorrelColour::digitalClipPost(QSDAudioBuffer<double>& x, const QSDParameterRecord* p, std::uint32_t n) {
    // The same routine with its own ramp, which counts host-rate frames.
    clipFaded(x, *mPostClipFade, p, n);
}
