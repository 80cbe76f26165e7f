// Dorrel's colour stages and digital clippers, governed by Okrel On/Off and Okrel Color
// (a = On/Off * Color / 200; clip mix 0.5 a^2, saturation 2 a^2):
// - clip colour: the signal through the asymmetric clip table, crossfaded with the dry signal;
// - saturation: a 2 kHz low-pass and a +12 dB 200 Hz shelf shape a copy that is looked up in the
//   saturation-residual table, scaled and added to the signal, which then passes a 6 Hz high-pass;
//   the result is crossfaded with the unsaturated signal by the section-on ramp;
// - digital clipper at -0.01 dBFS, faded in and out with Okrel On/Off: once at the instance rate and,
//   in an oversampled instance, again at the host rate after the down-converter.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); the rest on the
// render thread (no allocation, lock or system call).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDAnalogSaturation.h>
#include <QSDAudioBuffer.h>
#include <QSDBiquadM.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

class QSDDorrelColour {
public:
    // -0.01 dBFS is 0.9988493699365052; the clipper holds the largest single-precision value not
    // above it, so the float output never rounds past the ceiling.
    static constexpr double kClipLevel = 0.99884933233261108;

    // maxFrames and sampleRate of the instance; oversampling sizes the host-rate clip ramp.
    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels, std::uint32_t oversampling);
    void cleanup();
    // Clears the saturation filters' states.
    void reset();

    // Follows Okrel On/Off and Okrel Color; advances both amount ramps by n.
    void retarget(const QSDParameterRecord* p, std::uint32_t n);
    void clip(QSDAudioBuffer<double>& x, std::uint32_t n);
    void saturate(QSDAudioBuffer<double>& x, const QSDEasingFloat<double>& sectionOn, std::uint32_t n);
    void digitalClip(QSDAudioBuffer<double>& x, const QSDParameterRecord* p, std::uint32_t n);
    // The same at the host rate (n host-rate frames).
    void digitalClipPost(QSDAudioBuffer<double>& x, const QSDParameterRecord* p, std::uint32_t n);

private:
    static void clipFaded(QSDAudioBuffer<double>& x, QSDEasingFloat<double>& fade, const QSDParameterRecord* p,
                          std::uint32_t n);

    double mSampleRate = 44100, mHostRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mClipMix, mSaturation;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;  // four work channels
    std::unique_ptr<QSDAnalogSaturation> mSaturator;
    std::unique_ptr<QSDEasingFloat<double>> mClipFade, mPostClipFade;
};
