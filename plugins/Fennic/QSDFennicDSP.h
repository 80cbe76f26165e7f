// The Fennic signal processor, an imitation of a perceptual audio coder's artefacts. The signal is
// cut into short-time spectra; in every frame of every channel only the strongest bins survive
// (ranked with a perceptual weighting or flat), the keep-mask is smoothed over frames, the
// spectrum is band-limited, quiet frames can be gated and an auto-gain exponent lifts what remains;
// then the spectra are resynthesised. With two channels a stereo stage can process mid and side,
// or the mid alone. An eased loss gain follows; Master Mix scales the whole effect and at 0 fades
// to the input delayed by the latency through the processor's own soft switch.
//
// Latency 3N/4 (N the FFT size, 1024 at 48 kHz): the spectral core delays by N/2, the transform by
// N/4. Bins that rank equal (silent bins, for example) are kept lower bin first, so renders repeat
// exactly.
//
// Threads: init and cleanup on the engine's thread (they allocate); process, reset and the
// parameter pushes on the render thread, where nothing allocates, locks or calls the system.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDEffectDSP.h>
#include <QSDAudioBuffer.h>
#include <QSDCircularBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDOnOff.h>
#include <QSDSTFT.h>

#include <memory>
#include <vector>

#include "QSDFennicParameters.h"

// Its parameter ids come with the table: QSDFennicDSP::kLossAmount is QSDFennicParameters::kLossAmount.
class QSDFennicDSP : public QSDEffectDSP<QSDFennicDSP, QSDFennicParameters> {
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

    // The FFT size for a sample rate: 1024 up to 48 kHz, 2048 up to 96 kHz, else 4096.
    static UInt32 fftSize(double sampleRate);

    // For tests: bins kept per frame.
    UInt32 keepCount() const { return mKeep; }

private:
    void stereoEncode(UInt32 frames);
    void stereoDecode(UInt32 frames);
    void spectralCore(UInt32 frames);
    void updateSettings();
    void shapeFrame(float* magnitudes, float* smoothed);

    std::unique_ptr<QSDAudioBuffer<float>> mWork;
    UInt32 mN = 0;
    UInt32 mK = 0;  // bins per frame and hop in samples
    std::unique_ptr<QSDSTFT> mSTFT;
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> mMagnitudes;  // 2 rows of K per channel
    std::vector<QSDAudioBuffer<float>*> mMagnitudePtrs;
    std::vector<vDSP_Length> mOrder;
    int mStereoMode = 0;
    std::unique_ptr<QSDAudioBuffer<float>> mMidSide;      // two input channels only
    std::unique_ptr<QSDEasingFloat<float>> mMidSideRamp;  // e: 0 left/right, 1 mid/side
    std::unique_ptr<QSDEasingFloat<float>> mSideRamp;     // 0 in mode "Mono"
    UInt32 mKeep = 0;
    std::unique_ptr<QSDOnOff<float>> mMixSwitch;
    std::unique_ptr<QSDAudioBuffer<float>> mInView, mOutView;
    std::unique_ptr<QSDAudioBuffer<float>> mBlock;     // N + max frames: resynthesised hops
    std::unique_ptr<QSDAudioBuffer<float>> mSmoothed;  // the smoothed keep-mask, K per channel
    std::vector<float> mMask, mFreqs, mBand, mPerceptual;
    float mGateLevel = 0;
    bool mGateOn = false;
    float mSmoothing = 1;  // h, the mask's share per frame
    float mAutoGain = 0;   // Auto Gain / 200
    std::unique_ptr<QSDCircularBuffer<float>> mInFIFO, mOutFIFO;
    std::unique_ptr<QSDEasingFloat<float>> mLossGain;  // dB in, linear gains in its ramp buffer
};
