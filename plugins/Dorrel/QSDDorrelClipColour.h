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

#include "QSDDorrelStage.h"

class QSDDorrelClipColour : public QSDFollowingStage<QSDDorrelClipColour> {
public:
    void init(const QSDStageSetup& setup);
    void cleanup();
    // The table holds no state: nothing to clear.
    void reset() {}
    // process: follow Okrel On/Off and Okrel Color, advancing the clip mix by n; run clips x in place.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n) {
        if (mClipMix->isAtRest(0.0)) return;  // T(x) * 0 + x: the input exactly
        if (x.mNumCh == 2) {
            clipStereo(x.mData[0], x.mData[1], mClipMix->rampBuffer(), n);
            return;
        }
        clipChannels(x, n);
    }
    bool resting() const { return !mClipMix->isMoving(); }

private:
    // run's two cases, kept apart so that run itself stays a few instructions: a stereo pair in one
    // pass, and any other channel count channel by channel.
    [[gnu::noinline]] static void clipStereo(double* x0, double* x1, const double* m, std::uint32_t n);
    [[gnu::noinline]] void clipChannels(QSDAudioBuffer<double>& x, std::uint32_t n);

    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mClipMix;
    QSDZeroedArray<double> mTable;  // the table's output for one channel
};
