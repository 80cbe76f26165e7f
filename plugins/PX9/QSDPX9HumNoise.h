// Stage 2 of PX9: hum and noise added to every channel. The hum loops one 60 Hz period (the nearest
// whole number of samples) of seven odd partials; the noise is the sum of two linear congruential
// sequences per channel (a triangular distribution), its level the same per hertz at every rate.
// Both are scaled by g = noise gain * Master Mix * reference gain, where the noise gain follows
// Lo-Fi Noise Gain plus up to 12 dB from Lo-Fi Amount, 12 dB down.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "QSDPX9Stage.h"

class QSDPX9HumNoise : public QSDFollowingStage<QSDPX9HumNoise> {
public:
    void init(const QSDPX9StageSetup& setup);
    // Hum position and noise generators run on: nothing to clear.
    void reset() {}
    // Follows Lo-Fi Amount, Lo-Fi Noise Gain and Digital Ref Level (retargets when one changed).
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    bool resting() const { return !mNoiseGain->isMoving(); }
    void cleanup();

private:
    // Adds hum and noise scaled by g(k) to every channel.
    template <typename Gain>
    void addHumAndNoise(QSDAudioBuffer<double>& x, std::uint32_t n, Gain g);

    std::uint32_t mNumCh = 0;
    double mFs = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mNoiseGain;  // times Master Mix, times the reference gain
    const double* mHum = nullptr;                        // one period: a table built into the library, or mOwnHum
    std::uint32_t mHumPeriod = 0;
    std::vector<double> mOwnHum;
    const QSDEasingFloat<double>* mMix = nullptr;  // the processor's ramps, advanced before this stage
    const QSDEasingFloat<double>* mReference = nullptr;
    std::uint32_t mHumPosition = 0;
    double mNoiseScale = 0;
    QSDZeroedArray<std::uint32_t> mNoiseStates;
    QSDZeroedArray<double> mScratch;
};
