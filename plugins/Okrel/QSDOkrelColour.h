// Okrel's two colour stages, run on the driven signal before the limiter:
// - clip colour: the band above 125 Hz is soft-clipped through the asymmetric clip table and mixed
//   back with the clean band below, crossfaded with the dry signal by the clip-mix amount;
// - saturation: a 2 kHz low-pass and a +12 dB 200 Hz shelf shape a copy that is looked up in the
//   saturation-residual table, scaled by the saturation amount and added to the signal, which then
//   passes a 6 Hz high-pass (always in the path, so Color 0 leaves the high-pass alone).
// Color sets both amounts: a = Color / 200, clip mix 0.5 a^2, saturation 2 a^2.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); retarget, advance,
// clip, saturate and reset on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDAnalogSaturation.h>
#include <QSDAudioBuffer.h>
#include <QSDBiquadM.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

class QSDOkrelColour {
public:
    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels);
    void cleanup();
    // Clears the saturation filters' states; the 125 Hz split and the ramps keep theirs.
    void reset();

    // Follows a changed Color.
    void retarget(const QSDParameterRecord& color);
    // Advances both amount ramps by n (once per block, before clip and saturate).
    void advance(std::uint32_t n);
    void clip(QSDAudioBuffer<double>& x, std::uint32_t n);
    void saturate(QSDAudioBuffer<double>& x, std::uint32_t n);

    const QSDEasingFloat<double>& clipMix() const { return *mClipMix; }
    const QSDEasingFloat<double>& saturation() const { return *mSaturation; }

private:
    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mClipMix;
    std::unique_ptr<QSDEasingFloat<double>> mSaturation;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;  // two work channels
    std::unique_ptr<QSDAudioBuffer<double>> mLow;      // the band below the split, per channel
    std::unique_ptr<QSDBiquadM<double>> mSplit;        // 125 Hz, order 1
    std::unique_ptr<QSDAnalogSaturation> mSaturator;
};
