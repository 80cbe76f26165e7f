// One biquad cascade per channel with shared coefficients: designs are made once, on channel 0,
// and copied to the others; each channel keeps its own filter state.
//
//   QSDBiquadM<double> hp(2, 2, maxFrames, sampleRate, true);
//   hp.setCoefFromSpecs(20.0, 0.0, 0.0, 4, kQSDBiquadHighPass);
//   hp.process(&buffer, n);   // or hp.mBiquads[c]->process(channel, n) per channel
//
// Threads: as QSDBiquad (construction and destruction allocate; the rest is render-thread safe).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDBiquad.h>
#include <QSDCheck.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

template <typename T>
class QSDBiquadM;

template <>
class QSDBiquadM<double> {
public:
    std::unique_ptr<QSDBiquad<double>*[]> mBiquads;  // one cascade per channel, owned by mOwned
    std::uint32_t mNumCh = 0;

    QSDBiquadM(std::uint32_t channels, std::uint32_t maxSections, std::uint32_t maxFrames, double sampleRate,
               bool pliable)
        : mNumCh(channels) {
        mBiquads = std::make_unique<QSDBiquad<double>*[]>(channels > 0 ? channels : 1);
        mOwned = std::make_unique<std::unique_ptr<QSDBiquad<double>>[]>(channels > 0 ? channels : 1);
        for (std::uint32_t c = 0; c < channels; ++c) {
            mOwned[c] = std::make_unique<QSDBiquad<double>>(maxSections, maxFrames, sampleRate, pliable);
            mBiquads[c] = mOwned[c].get();
        }
    }
    QSDBiquadM(const QSDBiquadM&) = delete;
    QSDBiquadM& operator=(const QSDBiquadM&) = delete;

    // The section on every channel; every channel then runs all its sections.
    void setCoefFromNumDen(const double numerator[3], const double denominator[3], std::uint32_t section) {
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            mBiquads[c]->setCoefFromNumDen(numerator, denominator, section);
            mBiquads[c]->mPendingSections = mBiquads[c]->mMaxSections;
        }
    }

    // Designs on channel 0 and, when that changed anything, shares the result with the others.
    bool setCoefFromSpecs(double frequency, double gainDB, double qOrSlope, double order, std::int32_t type) {
        if (mNumCh == 0) return false;
        QSDBiquad<double>& first = *mBiquads[0];
        const bool changed = first.setCoefFromSpecs(frequency, gainDB, qOrSlope, order, type);
        if (changed) {
            for (std::uint32_t c = 1; c < mNumCh; ++c) {
                QSDBiquad<double>& other = *mBiquads[c];
                std::memcpy(other.mPendingCoefs.get(), first.mPendingCoefs.get(),
                            sizeof(double) * 5 * first.mMaxSections);
                other.mPendingSections = first.mPendingSections;
                other.mPending = true;
            }
        }
        return changed;
    }

    // Filters the common channels of `buffer` in place.
    void process(QSDAudioBuffer<double>* buffer, std::uint32_t n) {
        const std::uint32_t channels = std::min(buffer->mNumCh, mNumCh);
        for (std::uint32_t c = 0; c < channels; ++c) mBiquads[c]->process(buffer->mData[c], n);
    }

    // Zeroes every channel's state; coefficients stay.
    void clear() {
        for (std::uint32_t c = 0; c < mNumCh; ++c) mBiquads[c]->clear();
    }

private:
    std::unique_ptr<std::unique_ptr<QSDBiquad<double>>[]> mOwned;
};
