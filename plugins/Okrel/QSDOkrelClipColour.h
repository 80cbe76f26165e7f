// Okrel's clip colour stage, on the driven signal before the saturation: the band above 125 Hz is
// soft-clipped through the asymmetric clip table and mixed back with the clean band below,
// crossfaded with the dry signal by the clip mix 0.5 a^2, a = Color / 200.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset on
// the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDBiquadM.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>

class QSDOkrelClipColour {
public:
    void init(const QSDStageSetup& setup);
    void cleanup();
    // The 125 Hz split keeps its state (it runs even while the mix is 0): nothing to clear.
    void reset() {}
    // Follows a changed Color, advances the clip mix by n, then clips x in place.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

    const QSDEasingFloat<double>& clipMix() const { return *mClipMix; }

private:
    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mClipMix;
    QSDZeroedArray<double> mHigh;                  // one channel's band above the split
    std::unique_ptr<QSDAudioBuffer<double>> mLow;  // the band below the split, per channel
    std::unique_ptr<QSDBiquadM<double>> mSplit;    // 125 Hz, order 1
    bool mPaired = false;                          // the stereo split found settled on one design: it stays so
};
