// Short-time Fourier transform of a multichannel float signal, two frames per hop of N/2 samples,
// and its resynthesis.
//
//   QSDSTFT stft(channels, 1024);                     // N = 1024
//   stft.forward(&block, offset, mags, phases);        // N/2 new samples per channel
//   ... change the spectra ...
//   stft.inverse(&block, offset, mags, phases, true);  // N/2 output samples per channel
//
// Analysis: the frames are zero-padded and unwindowed: frame 0 is N/2 zeros and the oldest N/2 of
// the latest 3N/4 input samples, frame 1 the same with the newest N/2. Each frame stream tiles the
// signal without overlap; a spectral change acts like a circular convolution whose spill lands in
// the zero half, and carrying that spill into the next frame of the stream completes an
// overlap-add. The two streams, a quarter of N apart, are crossfaded by a Hann window of N/2
// points (unit mean square) and a factor 1/1.64, so unchanged spectra come back at a gain of
// 0.9957 and a delay of N/4 samples.
//
// Spectra are handed over per channel as a magnitude and a phase buffer of 2 rows (frame 0,
// frame 1) of N/2 values. A caller that changes only magnitudes hands over magnitudes alone
// (forwardMagnitudes, inverseMagnitudes): the complex spectra stay here between the two calls and
// are scaled bin by bin, with the same result up to float rounding and without the polar form.
//
// Threads: construction and destruction allocate (the owner's init/cleanup); forward, inverse and
// clearAnalysis run on the render thread (or the owner's reset) and never allocate, lock or call
// the system.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCircularBuffer.h>
#include <QSDFFT.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDSTFT {
public:
    static constexpr std::uint32_t kFramesPerHop = 2;
    static constexpr float kWindowGain = 0.60975611f;  // 1/1.64: the two windows sum to 1.633

    // N = the next power of two at or above size (at least 4).
    QSDSTFT(std::uint32_t channels, std::uint32_t size);
    QSDSTFT(const QSDSTFT&) = delete;
    QSDSTFT& operator=(const QSDSTFT&) = delete;

    // Takes N/2 samples per channel of `input` from `offset` and writes the two frames' spectra.
    void forward(const QSDAudioBuffer<float>* input, std::uint32_t offset, QSDAudioBuffer<float>* const* magnitudes,
                 QSDAudioBuffer<float>* const* phases);
    // Writes N/2 samples per channel of `output` from `offset` out of the two frames' spectra.
    void inverse(QSDAudioBuffer<float>* output, std::uint32_t offset, QSDAudioBuffer<float>* const* magnitudes,
                 QSDAudioBuffer<float>* const* phases, bool window);

    // forward and inverse for magnitudes alone: the spectra of the last forwardMagnitudes are kept,
    // and inverseMagnitudes gives each of their bins its new magnitude with its phase unchanged.
    void forwardMagnitudes(const QSDAudioBuffer<float>* input, std::uint32_t offset,
                           QSDAudioBuffer<float>* const* magnitudes);
    void inverseMagnitudes(QSDAudioBuffer<float>* output, std::uint32_t offset,
                           QSDAudioBuffer<float>* const* magnitudes, bool window);

    // Refills the analysis FIFO with its 3N/4 zeros (the owner's reset); overlap tails stay.
    void clearAnalysis() { mAnalysis->clear(); }

    std::uint32_t fftSize() const { return mN; }
    std::uint32_t channels() const { return mNumCh; }

private:
    // The latest 3N/4 input samples of channel c after taking N/2 more from `input`.
    const float* takeInput(const QSDAudioBuffer<float>* input, std::uint32_t offset, std::uint32_t c);
    // Frame j of the analysis (N/2 zeros, then N/2 held samples) into mFrame.
    void frameOf(const float* held, std::uint32_t j);
    // The overlap-add of the frame in mFrame into channel c's row j.
    void overlapAdd(std::uint32_t c, std::uint32_t j, bool window);
    // Channel c's rows crossfaded into N/2 output samples.
    void crossfade(std::uint32_t c, float* out);

    std::uint32_t mNumCh;
    std::uint32_t mN;
    std::uint32_t mHalf;
    std::uint32_t mQuarter;
    std::unique_ptr<QSDFFT<float>> mFFT;
    std::vector<float> mFrame;   // N: one frame in or out of an FFT
    std::vector<float> mWindow;  // N/2: the synthesis window with the 1/1.64 factor folded in
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> mAccumulators;  // 3 rows of N per channel
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> mTails;         // 2 rows of N per channel
    std::unique_ptr<QSDCircularBuffer<float>> mAnalysis;                // 3N/4 per channel, prefilled
    // Per channel and frame: the kept spectrum (real, imaginary) and its magnitudes, 3 rows of N/2.
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> mKept[kFramesPerHop];
};
