// Okrel's saturation colour stage, after the clip colour: a 2 kHz low-pass and a +12 dB 200 Hz shelf
// shape a copy that is looked up in the saturation-residual table, scaled by 2 a^2 (a = Color / 200)
// and added to the signal, which then passes a 6 Hz high-pass (always in the path, so Color 0 leaves
// the high-pass alone).
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset on
// the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAnalogSaturation.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>

class QSDOkrelSaturation {
public:
    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the saturation filters' states.
    void reset();
    // Follows a changed Color, advances the amount by n, then saturates x in place.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

    const QSDEasingFloat<double>& saturation() const { return *mSaturation; }

private:
    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mSaturation;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;  // the shaped copies, two channels
    std::unique_ptr<QSDAnalogSaturation> mSaturator;
};
