// The monitoring switches: Flip L/R swaps the channels, Polarity negates the right one, Mono sends
// (left + right) / 2 to both and Dim takes the level down to a tenth, applied in that order. Any
// change of the switches crossfades over 150 ms from the old set to the new one; changes made during
// a crossfade wait for it to end and start the next crossfade in the following block. The first
// block after init fades from all switches off to the current set.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDEasingFloat.h>
#include <QSDParameterList.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>

class QSDAmbrinMonitoring {
public:
    struct Switches {
        bool flip = false;
        bool polarity = false;
        bool mono = false;
        bool dim = false;
    };
    static constexpr double kDimLevel = 0.1;

    void init(const QSDStageSetup& setup);
    void cleanup();
    // The switches and a crossfade under way are kept: nothing to clear.
    void reset() {}
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

    // For tests.
    bool fading() const { return mMonitorFading; }
    bool pending() const { return mMonitorPending; }

private:
    static void monProcessWith(const Switches& s, QSDAudioBuffer<double>& x, std::uint32_t n);

    double mFs = 44100;
    std::unique_ptr<QSDParameterList> mMonitorParams;
    Switches mMonitorTarget, mMonitorCurrent, mMonitorNext;
    bool mMonitorPending = false;
    bool mMonitorFading = false;
    std::unique_ptr<QSDEasingFloat<double>> mMonitorRamp;
    std::unique_ptr<QSDAudioBuffer<double>> mMonitorScratch;
};
