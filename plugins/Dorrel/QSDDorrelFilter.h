// Dorrel's filter path: a resonance peak, a high-pass and a low-pass cascade, each path faded in or
// out by Filter Type, with continuous slope (Filter Slope / 6 is the order) bent toward 0 by Filter
// Mix. The processor runs it twice: as the audible filter on the signal, and as the limiter's
// detector filter on its key, whose order is capped at 4 and which recomputes its coefficients a
// quarter as often while gliding. Both follow the same parameters, so their path weights move alike.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset on
// the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDBiquadS.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>

#include "QSDDorrelStage.h"

class QSDDorrelFilter : public QSDFollowingStage<QSDDorrelFilter> {
public:
    enum class Role { kMain, kDetector };

    explicit QSDDorrelFilter(Role role) : mRole(role) {}

    // One copy of the filter: peak, high-pass and low-pass cascades.
    struct Cascades {
        std::unique_ptr<QSDBiquadS<double>> highPass, lowPass, peak;
    };

    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears every cascade's state; weights and designs stay.
    void reset();
    // process: follow changed filter parameters (path weights, fading in a path of the audible filter
    // from a cleared cascade, and the design), advancing both path weights by n; run filters x in place.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n) {
        // At rest (no weight moving, no glide) the peak and the paths heard run as one chain, prepared
        // again only after a block that changed something.
        if (mChain.prepared() && x.mNumCh == mChain.channels()) {
            mChain.run(x, n);
            return;
        }
        runFilters(x, n);
    }
    // run, then next.run, on the same block x: one kernel call and one pass over it when the
    // filter's resting chain holds a stereo pair and next gives its run as a pass (see pass()).
    template <class Next>
    void runThen(QSDAudioBuffer<double>& x, std::uint32_t n, Next& next) {
        typename Next::Pass pass;
        if (mChain.channels() == 2 && x.mNumCh == 2 && next.pass(x, pass)) {
            mChain.runThen(x, n, pass);
            return;
        }
        run(x, n);
        next.run(x, n);
    }
    bool resting() const { return !mLowPassWeight->isMoving() && !mHighPassWeight->isMoving(); }

    // The filters, their states brought up to date from the resting chain, which holds them while
    // it runs.
    const Cascades& cascades() {
        mChain.release();
        return mCascades;
    }

private:
    // Follows the changed parameters (called only when one of the filter's changed).
    void retarget(const QSDParameterRecord* p);
    void design(const QSDParameterRecord* p, double order, bool passChanged);
    // run while the chain is not prepared: prepares it where it can, else runs the filters apart.
    [[gnu::noinline]] void runFilters(QSDAudioBuffer<double>& x, std::uint32_t n);

    const Role mRole;
    double mSampleRate = 44100;
    Cascades mCascades;
    std::unique_ptr<QSDEasingFloat<double>> mLowPassWeight, mHighPassWeight;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;
    QSDBiquadS<double>::RestingChain mChain;  // prepared while nothing changes
};
