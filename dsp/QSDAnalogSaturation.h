// The saturation colour shared by the filter-limiter and the limiter-saturator: a copy of the signal
// is shaped by a 2 kHz low-pass and a +12 dB 200 Hz low shelf, looked up in the saturation-residual
// table, scaled by the saturation amount and added to the signal, which then passes a 6 Hz high-pass
// (always, so an amount of 0 leaves the high-pass alone). One filter state per channel.
//
// Threads: construction in the owner's init (allocates); reset and saturate on the render thread.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>
#include <QSDBiquadM.h>
#include <QSDBiquadPair.h>

#include <cstdint>
#include <cstring>
#include <memory>

class QSDAnalogSaturation {
public:
    QSDAnalogSaturation(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels)
        : mLowPass(std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, false)),
          mShelf(std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, true)),
          mHighPass(std::make_unique<QSDBiquadM<double>>(channels, 2, maxFrames, sampleRate, false)) {
        mLowPass->setCoefFromSpecs(2000, 0, 0, 1, kQSDBiquadLowPass);
        mShelf->setCoefFromSpecs(200, 12, 0.25, 0, kQSDBiquadLowShelf);
        mHighPass->setCoefFromSpecs(6, 0, 0, 4, kQSDBiquadHighPass);
    }

    std::uint32_t channels() const { return mHighPass->mNumCh; }

    void reset() {
        mLowPass->clear();
        mShelf->clear();
        mHighPass->clear();
    }

    // x = highpass(x + T(shelf(lowpass(x))) * amount) in place for channel c (< channels()); amount
    // holds n values when `moving`, else its first value serves the block. x and scratch are n
    // samples, distinct; scratch carries the shaped copy.
    void saturate(std::uint32_t c, double* x, double* scratch, const double* amount, bool moving, std::uint32_t n) {
        std::memcpy(scratch, x, sizeof(double) * n);
        mLowPass->mBiquads[c]->process(scratch, n);  // the shaping filters run at amount 0 too, for their state
        mShelf->mBiquads[c]->process(scratch, n);
        if (moving || amount[0] != 0.0) {
            const double scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
            vDSP_vtabiD(scratch, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, scratch, 1, n);
            for (std::uint32_t i = 0; i < n; ++i) x[i] = scratch[i] * (moving ? amount[i] : amount[0]) + x[i];
        }
        mHighPass->mBiquads[c]->process(x, n);
    }

    // The same for channels 0 and 1 (channels() >= 2) at once, side by side: x0 and x1 in place,
    // with the scratch arrays s0 and s1.
    void saturatePair(double* x0, double* x1, double* s0, double* s1, const double* amount, bool moving,
                      std::uint32_t n) {
        std::memcpy(s0, x0, sizeof(double) * n);
        std::memcpy(s1, x1, sizeof(double) * n);
        QSDBiquad<double>* const shapeLeft[] = {mLowPass->mBiquads[0], mShelf->mBiquads[0]};
        QSDBiquad<double>* const shapeRight[] = {mLowPass->mBiquads[1], mShelf->mBiquads[1]};
        qsd::processBiquadPair(shapeLeft, shapeRight, 2, s0, s1, n);
        if (moving || amount[0] != 0.0) {
            const double scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
            for (double* s : {s0, s1})
                vDSP_vtabiD(s, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, s, 1, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const double a = moving ? amount[i] : amount[0];
                x0[i] = s0[i] * a + x0[i];
                x1[i] = s1[i] * a + x1[i];
            }
        }
        qsd::processBiquadPair(&mHighPass->mBiquads[0], &mHighPass->mBiquads[1], 1, x0, x1, n);
    }

private:
    std::unique_ptr<QSDBiquadM<double>> mLowPass;   // 2 kHz, order 1
    std::unique_ptr<QSDBiquadM<double>> mShelf;     // 200 Hz low shelf, +12 dB
    std::unique_ptr<QSDBiquadM<double>> mHighPass;  // 6 Hz, order 4
};
