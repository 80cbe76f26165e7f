// Butterworth low- or high-pass whose order is a continuous number (a slope control moving smoothly
// between 6 dB/Oct steps): two cascades of neighbouring whole orders run side by side and their
// outputs are crossfaded by the fractional part of the order.
//
//   QSDVSButterworth<float> cut(2, 8, maxFrames, sampleRate, true, true);  // high-pass, up to order 8
//   cut.setFromSpecs(100.0, 4.5);   // half order 4, half order 5
//   cut.process(&buffer, n);        // in place
//
// Parity rule: bank 0 always holds the even order and bank 1 the odd one, so when the order
// crosses a whole number only the bank whose weight is 0 at that moment is redesigned, and a slow
// sweep of the order never switches a bank that is being heard.
//
// Audio in and out in T (float), arithmetic in double. Non-finite input is flushed from the banks'
// state after the block it arrived in (QSDBiquad), so it never poisons the filter for good.
//
// Threads: construction and destruction allocate (the owner's init/cleanup); setFromSpecs, process
// and the banks' clear run on the render thread and never allocate, lock or call the system.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDBiquad.h>
#include <QSDBiquadM.h>
#include <QSDEasingFloat.h>

#include <cmath>
#include <cstdint>
#include <memory>

template <typename T>
class QSDVSButterworth {
public:
    static constexpr double kRampTimeMs = 150.0;  // a full swing of the weight (range 1)

    QSDVSButterworth(std::uint32_t channels, std::uint32_t maxOrder, std::uint32_t maxFrames, double sampleRate,
                     bool pliable, bool highPass)
        : mNumCh(channels),
          mMaxOrder(maxOrder < 2 ? 2 : maxOrder),
          mSampleRate(sampleRate),
          mType(highPass ? kQSDBiquadHighPass : kQSDBiquadLowPass) {
        const std::uint32_t sections = (mMaxOrder + 1) / 2;
        for (auto& bank : mBanks)
            bank = std::make_unique<QSDBiquadM<double>>(channels, sections, maxFrames, sampleRate, pliable);
        for (auto& scratch : mScratch) scratch = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
        mRamp = std::make_unique<QSDEasingFloat<double>>(maxFrames, &mSampleRate);
        mRamp->setRampTime(kRampTimeMs);
        mRamp->setRange(1.0);
        mRamp->armSnap();
    }
    QSDVSButterworth(const QSDVSButterworth&) = delete;
    QSDVSButterworth& operator=(const QSDVSButterworth&) = delete;

    // Designs both banks for (frequency, order) and aims the weight of bank 0. A bank whose
    // specification is unchanged keeps its filter, so a change of order within one whole interval
    // redesigns neither. Non-finite or sub-1 orders are refused by the banks and leave the weight.
    void setFromSpecs(double frequency, double order) {
        if (!std::isfinite(frequency) || !std::isfinite(order) || order < 1.0) return;
        const double maxOrder = double(mMaxOrder);
        const double m = order >= maxOrder ? maxOrder - 1.0 : std::trunc(order);
        const double x = std::min(order - m, 1.0);  // share of order m + 1
        const bool odd = std::fmod(m, 2.0) == 1.0;
        const double even = odd ? m + 1.0 : m, oddOrder = odd ? m : m + 1.0;
        mBanks[0]->setCoefFromSpecs(frequency, 0.0, 0.0, even, mType);
        mBanks[1]->setCoefFromSpecs(frequency, 0.0, 0.0, oddOrder, mType);
        mRamp->setDestWithMinPerc(odd ? x : 1.0 - x, 0.25);
    }

    // Filters the channels common to the buffer and the filter, n <= max frames, in place.
    void process(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        if (n == 0) return;
        mRamp->vRamp(n);
        QSDAudioBuffer<double>& s0 = *mScratch[0];
        QSDAudioBuffer<double>& s1 = *mScratch[1];
        s0.fill(*buffer, n);
        s1.fill(s0, n);
        const double* r = mRamp->rampBuffer();
        const std::uint32_t channels = buffer->mNumCh < mNumCh ? buffer->mNumCh : mNumCh;
        for (std::uint32_t c = 0; c < channels; ++c) {
            double* a = s0.mData[c];
            double* b = s1.mData[c];
            mBanks[0]->mBiquads[c]->process(a, n);
            mBanks[1]->mBiquads[c]->process(b, n);
            for (std::uint32_t k = 0; k < n; ++k) a[k] = b[k] + r[k] * (a[k] - b[k]);
        }
        buffer->fill(s0, n);
    }

    // Zeroes both banks' filter state (coefficients and weight stay).
    void clear() {
        for (auto& bank : mBanks) bank->clear();
    }

    QSDBiquadM<double>& bank(int i) { return *mBanks[i]; }
    const QSDEasingFloat<double>& weight() const { return *mRamp; }  // of bank 0

private:
    std::uint32_t mNumCh;
    std::uint32_t mMaxOrder;
    double mSampleRate;
    std::int32_t mType;
    std::unique_ptr<QSDBiquadM<double>> mBanks[2];  // 0: even order, 1: odd order
    std::unique_ptr<QSDAudioBuffer<double>> mScratch[2];
    std::unique_ptr<QSDEasingFloat<double>> mRamp;
};
