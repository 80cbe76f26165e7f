// One of NW4's cuts: a fractional-order Butterworth high-pass (the low cut) or low-pass (the high
// cut) whose order is Slope / 6, faded in and out over 150 ms by its On/Off switch. Switching on from
// full off starts the filter from silence; off and at rest, it does not run.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>
#include <QSDVSButterworth.h>

#include <cstdint>
#include <memory>

class QSDNW4Cut {
public:
    static constexpr std::uint32_t kMaxOrder = 8;
    enum class Role { kLowCut, kHighCut };

    explicit QSDNW4Cut(Role role);

    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the filter's state; the fade keeps going.
    void reset();
    // Follows its On/Off, Freq and Slope, then filters x in place.
    void process(QSDAudioBuffer<float>& x, std::uint32_t n, const QSDParameterRecord* params);

private:
    const Role mRole;
    const std::uint32_t mOnOffId, mFreqId, mSlopeId;
    double mSampleRate = 44100;
    std::unique_ptr<QSDVSButterworth<float>> mFilter;
    std::unique_ptr<QSDEasingFloat<float>> mOnOff;
    std::unique_ptr<QSDAudioBuffer<float>> mScratch;
};
