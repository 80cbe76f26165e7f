// Dorrel's clip colour stage: the signal through the asymmetric clip table, crossfaded with the dry
// signal by the clip mix 0.5 a^2, with a = Okrel On/Off * Okrel Color / 200.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset
// on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>

class QSDDorrelClipColour {
public:
    void init(const QSDStageSetup& setup);
    void cleanup();
    // The table holds no state: nothing to clear.
    void reset() {}
    // Follows Okrel On/Off and Okrel Color, advances the clip mix by n, then clips x in place.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

private:
    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mClipMix;
    QSDZeroedArray<double> mTable;  // the table's output for one channel
};
