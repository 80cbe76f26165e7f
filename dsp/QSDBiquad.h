// A cascade of second-order IIR sections in double precision, designed from raw numerator and
// denominator coefficients or from a specification (Butterworth low-/high-pass of any order with
// an optional resonance boost, cookbook low and high shelves).
//
//   QSDBiquad<double> eq(4, maxFrames, sampleRate, true);     // pliable: changes glide
//   eq.setCoefFromSpecs(80.0, 0.0, 0.0, 4, kQSDBiquadHighPass); // designs; taken up by process
//   eq.process(samples, n);                                   // in place
//
// A pliable cascade never switches coefficients abruptly: it crossfades from the old to the new
// cascade over 150 ms (the very first design is taken up at once, before anything was heard through
// the initial pass-through); a non-pliable one switches at its next block and starts from silence.
//
// Design inputs are made safe: non-finite values, an order below 1 and a shelf slope at or below
// zero are refused (false, nothing changes); frequencies are kept inside (0, 0.99 fs/2]; an order
// needing more sections than the cascade has is lowered to the highest that fits.
//
// The platform's vectorised biquad is not available on this system (QSD_HAS_VDSP_BIQUAD 0), so the
// cascade always runs its own direct-form II loop. After every block, state values below 2^-1021 in
// magnitude (denormals) and non-finite ones are set to 0, so silence never leaves denormals behind and
// a NaN or infinity at the input does not poison the filter beyond the block it arrived in.
//
// Threads: construction and destruction in the owner's init/cleanup (they allocate); the design
// calls, process and clear on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDEasingFloat.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>

// Specification types.
enum QSDBiquadType : std::int32_t {
    kQSDBiquadLowPass = 1,
    kQSDBiquadHighPass = 2,
    kQSDBiquadLowShelf = 3,
    kQSDBiquadHighShelf = 4,
};

template <typename T>
class QSDBiquad;

template <>
class QSDBiquad<double> {
public:
    static constexpr double kCrossfadeMs = 150.0;

    // One filter set: coefficients b0, b1, b2, a1, a2 per section (a0 = 1) and the state w1, w2 per
    // section (2 more doubles at the end, the layout the platform routine would need).
    struct SectionSet {
        std::unique_ptr<double[]> mCoefs;
        std::unique_ptr<double[]> mState;
        std::uint32_t mNumSections = 0;
    };

    // Every section of every set starts as a pass-through; section counts = maxSections.
    QSDBiquad(std::uint32_t maxSections, std::uint32_t maxFrames, double sampleRate, bool pliable);
    ~QSDBiquad() = default;
    QSDBiquad(const QSDBiquad&) = delete;
    QSDBiquad& operator=(const QSDBiquad&) = delete;

    // Designs into the pending coefficients. False, and nothing done, when the five values equal the
    // last specification or cannot be served (see above). type: a QSDBiquadType; other values reset
    // the pending sections to pass-throughs and design nothing.
    bool setCoefFromSpecs(double frequency, double gainDB, double qOrSlope, double order, std::int32_t type);

    // Writes one pending section as numerator / denominator[0], (denominator[1], denominator[2]) /
    // denominator[0]; the pending section count is not changed. section < maxSections.
    void setCoefFromNumDen(const double numerator[3], const double denominator[3], std::uint32_t section);

    // Filters n <= maxFrames samples in place, taking up pending coefficients as described above.
    void process(double* samples, std::uint32_t n);

    // Zeroes the state of both sets; coefficients stay.
    void clear();

    bool isCrossfading() const { return mCrossfading; }

    // One sample v through one direct-form II section c = {b0, b1, b2, a1, a2} with state w1, w2: the
    // step process makes for every section, for an owner that runs fixed sections inside a per-sample
    // loop of its own. Such an owner stores its states after each block as process does, through
    // qsd::keptState with kStateFloor.
    static double tick(const double* c, double& w1, double& w2, double v) {
        const double w = v - c[3] * w1 - c[4] * w2;
        v = c[0] * w + c[1] * w1 + c[2] * w2;
        w2 = w1;
        w1 = w;
        return v;
    }
    // Smallest state magnitude kept after a block: below it lie the denormals and the very smallest
    // normal numbers, which never matter to audio but slow down the arithmetic on many processors.
    static constexpr double kStateFloor = 0x1p-1021;

    // Fields, in the order of the data model; owners and tests read them.
    SectionSet mActive;
    SectionSet mIncoming;                     // pliable only: the target of a crossfade
    std::unique_ptr<double[]> mPendingCoefs;  // 5 per section
    std::uint32_t mPendingSections = 0;
    std::uint32_t mMaxSections = 0;
    std::uint32_t mMaxFrames = 0;
    QSDZeroedArray<double> mScratch;  // the block, copied for the incoming set during a crossfade
    std::unique_ptr<QSDEasingFloat<double>> mCrossfadeRamp;  // pliable only
    double mSampleRate = 44100.0;
    double mLastFrequency = 0.0, mLastGain = 0.0, mLastQ = 0.0, mLastOrder = 0.0;
    std::int32_t mLastType = 0;
    bool mHasSpec = false;  // no specification designed yet
    bool mPending = false;
    bool mPlatformBiquad = false;  // the vectorised routine is absent on this system
    bool mPliable = false;
    bool mCrossfading = false;

private:
    void allocSet(SectionSet& set);
    void resetPendingToPassThrough();
    void takeUpInto(SectionSet& set);
    void designShelf(double f0, double gainDB, double slope, bool low);
    void designButterworth(double f0, double gainDB, int order, bool highPass);
    void writePending(std::uint32_t section, const double num[3], const double den[3]);
    static void filter(SectionSet& set, double* samples, std::uint32_t n);
};
