// Stage 6 of PX9, lo-fi decimation ("Lo-Fi Type"): two copies of the signal are box-filtered for
// about 22 kHz and 11 kHz and sampled and held in groups of the box lengths; Lo-Fi Amount (times
// Master Mix) moves from the first path to the second and sets, with the type, how much of the
// result replaces the signal. "Analog" bypasses the stage.
//
// The hold groups are counted from the start of the stream, not of each block, and the held value
// carries across blocks, so the sound does not depend on the host's block size.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDFIRFilter.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "QSDPX9Stage.h"

class QSDPX9Decimation : public QSDFollowingStage<QSDPX9Decimation> {
public:
    void init(const QSDPX9StageSetup& setup);
    // Clears the box filters and starts a new hold group; the amount ramp keeps going.
    void reset();
    // Follows Lo-Fi Amount and Lo-Fi Type.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n) {
        if (!(mLoFiType <= 0)) return decimate(x, n);
        mHoldPhase1 = mHoldPhase2 = 0;  // "Analog": when decimation comes back, its first group starts there
    }
    bool resting() const { return !mLoFiAmount->isMoving(); }
    void cleanup();

private:
    void decimate(QSDAudioBuffer<double>& x, std::uint32_t n);
    static std::uint32_t holdGroups(float* samples, std::uint32_t n, std::uint32_t length, std::uint32_t phase,
                                    float& held);

    std::uint32_t mNumCh = 0;
    double mFs = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mLoFiAmount;  // times Master Mix
    float mLoFiType = 0;                                  // read directly, without a ramp
    std::uint32_t mBox1Length = 1, mBox2Length = 1;
    std::unique_ptr<QSDFIRFilter<float>> mBox1, mBox2;
    QSDZeroedArray<float> mPath1, mPath2;
    QSDZeroedArray<double> mW22, mWet;
    std::uint32_t mHoldPhase1 = 0, mHoldPhase2 = 0;  // position in the current hold group, shared by the channels
    std::vector<float> mHeld1, mHeld2;               // per channel: the value the current group holds
};
