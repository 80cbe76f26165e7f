// Dorrel's filter path: a resonance peak, a high-pass and a low-pass cascade, each path faded in or
// out by Filter Type, with continuous slope (Filter Slope / 6 is the order) bent toward 0 by Filter
// Mix. One design serves two copies: the audible filter on the signal and the limiter's detector
// filter on its key, whose order is capped at 4 and which recomputes its coefficients a quarter as
// often while gliding.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); retarget, advance,
// the two filter calls and reset on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDAudioBuffer.h>
#include <QSDBiquadS.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

class QSDDorrelFilter {
public:
    // One copy of the filter: peak, high-pass and low-pass cascades.
    struct Cascades {
        std::unique_ptr<QSDBiquadS<double>> highPass, lowPass, peak;
    };

    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels, std::uint32_t oversampling);
    void cleanup();
    // Clears every cascade's state; weights and designs stay.
    void reset();

    // Follows changed filter parameters: path weights (fading in a cascade from a cleared state) and
    // the designs of both copies.
    void retarget(const QSDParameterRecord* p);
    // Advances both path weights by n (once per block).
    void advance(std::uint32_t n);
    void processSidechain(QSDAudioBuffer<double>& x, std::uint32_t n) { run(mDetector, x, n); }
    void processMain(QSDAudioBuffer<double>& x, std::uint32_t n) { run(mMain, x, n); }

    const Cascades& main() const { return mMain; }
    const Cascades& detector() const { return mDetector; }

private:
    void design(Cascades& c, const QSDParameterRecord* p, double order, bool passChanged);
    void run(Cascades& c, QSDAudioBuffer<double>& x, std::uint32_t n);

    double mSampleRate = 44100;
    Cascades mDetector, mMain;
    std::unique_ptr<QSDEasingFloat<double>> mLowPassWeight, mHighPassWeight;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;
};
