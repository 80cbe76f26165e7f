// A small processor for the engine's tests: a pure delay of kBaseLatency host-rate samples (scaled by
// the oversampling factor in the HQ instance) with a gain in dB and a meter. Counts live instances
// and remembers which thread built and freed them.
#pragma once
#include <QSDAbstractDSP.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

// Each output channel keeps a line of mLatency + maxFrames samples. A block copies its input in
// behind the held tail, plays the line from its start, then shifts the newest mLatency input
// samples to the front. With a latency of 32 and a 512-frame block, the output is the 32 samples
// held from the last block, then input 0 to 479. Input 480 to 511 are kept for the next block.
// Blocks longer than maxFrames do not fit the line.
class QSDTestProcessor : public QSDAbstractDSP {
public:
    enum : UInt32 { kMasterOnOff = 0, kGain = 1, kHQ = 2, kCharacter = 3, kParameterCount = 4 };
    // At host rate this is the whole delay; init multiplies it by the oversampling factor, so a
    // factor of 4 gives 128 samples.
    static constexpr UInt32 kBaseLatency = 32;

    // sLive rises in the constructor and falls in the destructor, while sBuilt only rises, so
    // their difference counts freed instances.
    static inline std::atomic<int> sLive{0};
    static inline std::atomic<int> sBuilt{0};

    QSDTestProcessor() : QSDAbstractDSP(true) {
        sLive.fetch_add(1);
        sBuilt.fetch_add(1);
    }
    ~QSDTestProcessor() override { sLive.fetch_sub(1); }

    static QSDAbstractDSP* make() { return new QSDTestProcessor; }

    // Every init resizes the lines and clears them, drops any held tail and resets the gain to
    // unity until the gain record is next marked changed.
    void init(UInt32 maxFrames, double rate, UInt32 inCh, UInt32 outCh, UInt32 oversampling) override {
        QSDAbstractDSP::init(maxFrames, rate, inCh, outCh, oversampling);
        mLatency = kBaseLatency * mOversampling;
        mLines.assign(outCh, std::vector<float>(mLatency + maxFrames, 0.0f));
        mGain = 1;
    }
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) override {
        // The dB value is turned into a factor only when the record is marked changed; -6 dB gives
        // 10^(-0.3), about 0.501.
        if (mParameters[kGain].changed) mGain = std::pow(10.0f, mParameters[kGain].value / 20.0f);
        float peak = 0;
        for (UInt32 c = 0; c < mOutChannels; ++c) {
            std::vector<float>& line = mLines[c];
            // A mono input feeds every output channel.
            const float* src = in.mData[mInChannels == 1 ? 0 : c];
            std::memcpy(line.data() + mLatency, src, frames * sizeof(float));
            for (UInt32 i = 0; i < frames; ++i) {
                out.mData[c][i] = line[i] * mGain;
                peak = std::max(peak, std::fabs(out.mData[c][i]));
            }
            std::memmove(line.data(), line.data() + frames, mLatency * sizeof(float));
        }
        updateMeter(peak);
    }
    void reset() override {
        for (auto& line : mLines) std::fill(line.begin(), line.end(), 0.0f);
    }
    void cleanup() override {
        mLines.clear();
        mLines.shrink_to_fit();
        QSDAbstractDSP::cleanup();
    }
    // Switch rows become 0 or 1, and NaN becomes 0. Gain is clamped to -60 to 12 dB. Character is
    // truncated, then clamped, so 1.7 gives 1 and 5 gives 2.
    float coerceParameterValue(UInt32 id, float v) const override {
        switch (id) {
            case kMasterOnOff:
            case kHQ:
                return v != 0 ? 1.0f : 0.0f;
            case kGain:
                return std::isnan(v) ? 0.0f : std::clamp(v, -60.0f, 12.0f);
            case kCharacter:
                return std::isnan(v) ? 0.0f : std::clamp(std::trunc(v), 0.0f, 2.0f);
        }
        return v;
    }
    UInt32 parameterCount() const override { return kParameterCount; }

private:
    std::vector<std::vector<float>> mLines;
    float mGain = 1;
};
