#include "QSDDorrelDigitalClipper.h"

#include <QSDArmedRamp.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QSDDorrelParameters.h"

void QSDDorrelDigitalClipper::init(const QSDStageSetup& setup) {
    mSampleRate = setup.sampleRate;
    mFade = QSDMakeArmedRamp<double>(setup.maxFrames, &mSampleRate, 150, 1);
}

void QSDDorrelDigitalClipper::cleanup() { mFade.reset(); }

void QSDDorrelDigitalClipper::follow(const QSDParameterRecord* p, std::uint32_t n) {
    const QSDParameterRecord& onOff = p[QSDDorrelParameters::kOkrelOnOff];
    if (onOff.changed) mFade->setDestWithMinPerc(onOff.value == 0 ? 0.0 : 1.0, 0.25);
    mFade->vRamp(n);
}

void QSDDorrelDigitalClipper::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (mFade->isAtRest(0.0)) return;
    if (mFade->isAtRest(1.0)) {
        for (std::uint32_t c = 0; c < x.mNumCh; ++c) clip(x.mData[c], n);
        return;
    }
    const double* r = mFade->rampBuffer();
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* s = x.mData[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            const double y = std::clamp(s[i], -kClipLevel, kClipLevel);
            s[i] = y * r[i] + s[i] * (1.0 - r[i]);
        }
    }
}

void QSDDorrelDigitalClipper::clip(double* s, std::uint32_t n) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // std::clamp two samples a step: max(low, v) then min(high, v) each give v back when v is not
    // above (below) the bound, a NaN included, as std::clamp does (the compiler will not make
    // these of the comparisons itself, for their NaN and zero rules).
    const __m128d low = _mm_set1_pd(-kClipLevel), high = _mm_set1_pd(kClipLevel);
    for (; i + 4 <= n; i += 4) {
        const __m128d a = _mm_max_pd(low, _mm_loadu_pd(s + i)), b = _mm_max_pd(low, _mm_loadu_pd(s + i + 2));
        _mm_storeu_pd(s + i, _mm_min_pd(high, a));
        _mm_storeu_pd(s + i + 2, _mm_min_pd(high, b));
    }
#endif
    for (; i < n; ++i) s[i] = std::clamp(s[i], -kClipLevel, kClipLevel);
}
