// The smoothing primitive of the effect side: a control value that never jumps. A new destination
// starts a cubic ease from the current value, with the current slope, to the destination with zero
// slope; `vRamp` then yields one value per sample for each block. Optional chained functions turn
// the eased value into what the signal path needs (decibels to gain, a product with another ramp,
// an exponential). The same object serves as a crossfade curve between two buffers.
//
// Both instances keep their state in double precision; the float instance evaluates the per-sample
// ramp in single precision.
//
// Threads: only construction allocates (the owner's init). Every other call may run on the render
// thread: none allocates, locks or calls the system. addRampFunction and armSnap are set-up calls
// of the owner's init; setRampTime, setRange and jumpTo also serve parameter changes and resets.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDDecibels.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

// Codes of the function slots of a ramp.
enum QSDRampFunctionCode : std::int32_t {
    kQSDRampFunctionMultiply = 1,    // times the other ramp's output
    kQSDRampFunctionDivide = 2,      // divided by the other ramp's output (no ramp of the system uses it)
    kQSDRampFunctionPower = 3,       // raised to the other ramp's output (no ramp of the system uses it)
    kQSDRampFunctionDBToLinear = 4,  // x -> 10^(x/20)
    kQSDRampFunctionExp = 5,         // x -> e^x
};

template <typename T>
class QSDEasingFloat {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double ramps");

public:
    static constexpr int kMaxFunctions = 4;
    // sampleRate may be null (44100 Hz). Allocates the ramp buffer: call in the owner's init.
    QSDEasingFloat(std::uint32_t maxFrames, const double* sampleRate)
        : mMaxFrames(maxFrames), mSampleRate(sampleRate ? *sampleRate : 44100.0) {
        QSDCheck("QSDEasingFloat", mSampleRate > 0.0);
        mRampBuf = static_cast<T*>(qsd::allocateZeroed(rampBytes()));
        mRampTime = std::max(100.0, oneSampleMs());
        updateMaxStep();
    }
    ~QSDEasingFloat() { qsd::releaseZeroed(mRampBuf, rampBytes()); }
    QSDEasingFloat(const QSDEasingFloat&) = delete;
    QSDEasingFloat& operator=(const QSDEasingFloat&) = delete;

    // ---- Set-up (owner's init) ----

    void setRampTime(double milliseconds) {
        const double minimum = oneSampleMs();
        mRampTime = (milliseconds >= minimum) ? milliseconds : minimum;  // NaN gives one sample too
        updateMaxStep();
    }
    void setRange(double range) {
        QSDCheck("setRange", range > 0.0);
        mRange = range;
        updateMaxStep();
    }
    // Rests at v at once. A non-finite v is ignored (the ramp keeps its state).
    void jumpTo(double v) {
        if (!std::isfinite(v)) return;
        mValue = mTarget = mPrevious = v;
        mRamping = false;
        mPosition = mLength;
    }
    // Appends a function slot; codes 1 to 3 need the other ramp, whose vRamp must run before this
    // ramp's vRamp in every block.
    void addRampFunction(std::int32_t code, QSDEasingFloat* other) {
        QSDCheck("addRampFunction", mNumFuncs < kMaxFunctions);
        mFuncCode[mNumFuncs] = code;
        mFunc[mNumFuncs] = other;
        ++mNumFuncs;
        mReadsOtherRamps = mReadsOtherRamps || (code >= kQSDRampFunctionMultiply && code <= kQSDRampFunctionPower);
        mRestFrames = 0;
    }
    // The next destination is taken at once, without a ramp (one shot).
    void armSnap() { mSnapOnNextSet = true; }

    // ---- Render thread ----

    // A ramp lasting at least minFraction of the ramp time (callers pass 0.25).
    void setDestWithMinPerc(double destination, double minFraction) {
        const double minimum = std::floor(std::max(rampTimeInSamples() * minFraction, 1.0));
        startRamp(destination, minimum);
    }
    // A ramp lasting at least minSamples + 1 samples.
    void setDestWithMin(double destination, std::uint32_t minSamples) {
        startRamp(destination, double(minSamples) + 1.0);
    }

    // ---- State (any thread that owns the ramp at the time) ----

    // A ramp is in progress; stays true through the block in which it ends.
    bool isMoving() const { return mRamping; }
    bool isAtRest(double v) const { return !mRamping && mValue == v; }
    // No ramp runs on past the last block produced: it reached its destination in that block (or
    // earlier), or was stopped.
    bool hasArrived() const { return !mRamping || mPosition >= mLength; }
    // The last value produced, before functions.
    double value() const { return mValue; }
    // The destination of the running or last ramp.
    double target() const { return mTarget; }
    // The current block's values after vRamp (and the function slots): maxFrames() samples.
    const T* rampBuffer() const { return mRampBuf; }
    std::uint32_t maxFrames() const { return mMaxFrames; }
    double sampleRate() const { return mSampleRate; }
    // Largest change per sample: range * 1000 / (ramp time * sample rate).
    double maxStep() const { return mMaxStep; }

    // The next n values into mRampBuf, then the function slots.
    void vRamp(std::uint32_t n) {
        // At rest with this block's values already in the buffer, as nearly every block of a few
        // frames finds it: nothing to make. Kept this small so that callers inline it.
        if (!mRamping && n <= mRestFrames && n > 0 && mValue == mRestValue) {
            mPrevious = mValue;
            return;
        }
        makeBlock(n);
    }

    // Applies the function slots to the first n samples of mRampBuf (vRamp calls it).
    void applyRampFunction(std::uint32_t n) {
        mRestFrames = 0;  // vRamp notes what it made afterwards
        if (n == 0 || mNumFuncs == 0) return;
        // While the block is one constant, the chain is worked on that constant and filled once,
        // so a chain gives the same numbers at rest as on the last sample of a ramp.
        bool uniform = !mRamping;
        T constant = mRampBuf[0];
        bool constantChanged = false;
        const int count = static_cast<int>(n);
        for (std::int32_t i = 0; i < mNumFuncs; ++i) {
            const std::int32_t code = mFuncCode[i];
            if (code >= kQSDRampFunctionMultiply && code <= kQSDRampFunctionPower) {
                if (!QSDCheck("applyRampFunction", mFunc[i] != NULL)) continue;
                const QSDEasingFloat& other = *mFunc[i];
                if (uniform && !other.mRamping) {
                    const T o = other.mRampBuf[0];
                    constant = code == kQSDRampFunctionMultiply ? constant * o
                               : code == kQSDRampFunctionDivide ? constant / o
                                                                : std::pow(constant, o);
                    constantChanged = true;
                    continue;
                }
                if (uniform) {
                    fill(constant, 0, n);
                    uniform = false;
                }
                if (code == kQSDRampFunctionMultiply) {
                    vmul(mRampBuf, other.mRampBuf, n);
                } else if (code == kQSDRampFunctionDivide) {
                    vdiv(mRampBuf, other.mRampBuf, n);
                } else {
                    for (std::uint32_t k = 0; k < n; ++k) mRampBuf[k] = std::pow(mRampBuf[k], other.mRampBuf[k]);
                }
            } else if (code == kQSDRampFunctionDBToLinear || code == kQSDRampFunctionExp) {
                const T scale = code == kQSDRampFunctionDBToLinear ? T(qsd::kNepersPerDecibel) : T(1);
                if (uniform) {
                    constant = std::exp(constant * scale);
                    constantChanged = true;
                    continue;
                }
                if (code == kQSDRampFunctionDBToLinear) vsmul(mRampBuf, scale, n);
                vexp(mRampBuf, count);
            }
            // Any other code leaves the block as it is.
        }
        if (uniform && constantChanged) fill(constant, 0, n);
    }

    // a[c] *= r, b[c] *= 1 - r, out[c] = a[c] + b[c] for every channel of a, with r the values of
    // this block already in mRampBuf (no vRamp here). out may be a or b.
    void vCrossfade(QSDAudioBuffer<T>* a, QSDAudioBuffer<T>* b, QSDAudioBuffer<T>* out, std::uint32_t n) {
        if (!QSDCheck("vCrossfade", n <= mMaxFrames) || !QSDCheck("vCrossfade", b->mNumCh >= a->mNumCh) ||
            !QSDCheck("vCrossfade", out->mNumCh >= a->mNumCh))
            return;
        const T* r = mRampBuf;
        for (std::uint32_t c = 0; c < a->mNumCh; ++c) {
            T* x = a->mData[c];
            T* y = b->mData[c];
            T* z = out->mData[c];
            vmul(x, r, n);
            for (std::uint32_t k = 0; k < n; ++k) y[k] *= T(1) - r[k];
            vadd(x, y, z, n);
        }
    }

    void vRampCrossfade(QSDAudioBuffer<T>* a, QSDAudioBuffer<T>* b, QSDAudioBuffer<T>* out, std::uint32_t n) {
        vRamp(n);
        vCrossfade(a, b, out, n);
    }

private:
    // State, read through the accessors above.
    double mValue = 0.0;    // last sample produced, before functions
    double mTarget = 0.0;   // destination of the running or last ramp
    T* mRampBuf = nullptr;  // the current block's values after `vRamp` (and functions)
    bool mRamping = false;  // set through the block in which the ramp ends; cleared by the next vRamp
    std::uint32_t mMaxFrames = 0;
    std::size_t rampBytes() const { return sizeof(T) * std::max<std::size_t>(mMaxFrames, 1); }
    std::int32_t mFuncCode[kMaxFunctions] = {0, 0, 0, 0};
    QSDEasingFloat* mFunc[kMaxFunctions] = {nullptr, nullptr, nullptr, nullptr};
    std::int32_t mNumFuncs = 0;
    double mPrevious = 0.0;  // the sample before the last one: gives the slope carried into a new ramp
    double mRampTime = 0.0;  // ms to cover mRange
    double mRange = 1.0;
    double mSampleRate = 44100.0;
    double mMaxStep = 0.0;             // largest change per sample
    double mLength = 0.0;              // N, samples of the running ramp
    double mPosition = 0.0;            // samples of it already produced
    double mCoeffs[4] = {0, 0, 0, 0};  // a3, a2, a1, a0 in t = samples since the set / N
    bool mSnapOnNextSet = false;
    bool mReadsOtherRamps = false;  // a function slot reads another ramp
    // The first mRestFrames values of mRampBuf are the block values of resting at mRestValue.
    std::uint32_t mRestFrames = 0;
    double mRestValue = 0.0;

    // vRamp's work when the block's values are not in the buffer yet (out of line: vRamp stays small).
    [[gnu::noinline]] void makeBlock(std::uint32_t n) {
        if (!QSDCheck("vRamp", n <= mMaxFrames)) return;
        if (n == 0) return;
        if (!mRamping || mPosition >= mLength) {
            mRamping = false;  // a ramp that ended in the previous block comes to rest now
            mPrevious = mValue;
            // Resting at the value of the blocks before, the buffer already holds this block's values
            // (as far as those blocks reached): blocks of a few frames pay neither the fill nor the
            // function chain. A chain reading other ramps is worked out every block.
            if (mRestFrames > 0 && mValue == mRestValue) {
                if (n > mRestFrames) {
                    fill(mRampBuf[0], mRestFrames, n);
                    mRestFrames = n;
                }
                return;
            }
            fill(static_cast<T>(mValue), 0, n);
            applyRampFunction(n);
            mRestFrames = mReadsOtherRamps ? 0 : n;
            mRestValue = mValue;
            return;
        }
        mRestFrames = 0;
        produceRamp(n);
        applyRampFunction(n);
    }

    double oneSampleMs() const { return 1000.0 / mSampleRate; }
    // The ramp time in samples, which is also range / max step; computed directly so that whole
    // numbers of samples stay whole (7200, not 7199.999...).
    double rampTimeInSamples() const { return mRampTime * mSampleRate / 1000.0; }
    void updateMaxStep() { mMaxStep = mRange * 1000.0 / (mRampTime * mSampleRate); }

    void startRamp(double destination, double minimumLength) {
        if (!std::isfinite(destination)) return;  // never let a NaN or infinity into the state
        if (mSnapOnNextSet) {
            mSnapOnNextSet = false;
            jumpTo(destination);
            return;
        }
        if (destination == mValue) {  // stop where it is
            mRamping = false;
            return;
        }
        // The destination of the running ramp again: let it run (re-planning it on every call
        // would keep pushing the end away and the ramp would never arrive).
        if (mRamping && mPosition < mLength && destination == mTarget) return;

        const double s = mValue;
        const double d = destination - s;
        mTarget = destination;
        mRamping = true;
        const double byStep = std::fabs(d) > mMaxStep ? std::round(std::fabs(d) * rampTimeInSamples() / mRange) : 1.0;
        const double length = std::max(byStep, minimumLength);
        mLength = length;
        mPosition = 0.0;
        const double m = (s - mPrevious) * length;
        mCoeffs[0] = 2.0 * (s - destination) + m;        // a3
        mCoeffs[1] = 3.0 * (destination - s) - 2.0 * m;  // a2
        mCoeffs[2] = m;                                  // a1
        mCoeffs[3] = s;                                  // a0
    }

    void produceRamp(std::uint32_t n) {
        const double before = mValue;
        const double remaining = mLength - mPosition;
        const std::uint32_t moving = remaining < double(n) ? static_cast<std::uint32_t>(remaining) : n;
        const T start = static_cast<T>((mPosition + 1.0) / mLength);
        const T step = static_cast<T>(1.0 / mLength);
        ramp(start, step, mRampBuf, moving);
        if (moving < n || double(moving) == remaining) {
            mRampBuf[moving - 1] = T(1);  // the ramp's last t is exactly 1
            fill(T(1), moving, n);
        }
        const T coeffs[4] = {static_cast<T>(mCoeffs[0]), static_cast<T>(mCoeffs[1]), static_cast<T>(mCoeffs[2]),
                             static_cast<T>(mCoeffs[3])};
        poly(coeffs, mRampBuf, n);
        mPosition += moving;
        mValue = mPosition >= mLength ? mTarget : double(mRampBuf[n - 1]);
        mPrevious = n >= 2 ? double(mRampBuf[n - 2]) : before;
    }

    void fill(T v, std::uint32_t from, std::uint32_t to) {
        if (to <= from) return;
        if constexpr (std::is_same_v<T, float>)
            vDSP_vfill(&v, mRampBuf + from, 1, to - from);
        else
            vDSP_vfillD(&v, mRampBuf + from, 1, to - from);
    }
    static void ramp(T start, T step, T* out, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vramp(&start, &step, out, 1, n);
        else
            vDSP_vrampD(&start, &step, out, 1, n);
    }
    static void poly(const T* coeffs, T* inOut, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vpoly(coeffs, 1, inOut, 1, inOut, 1, n, 3);
        else
            vDSP_vpolyD(coeffs, 1, inOut, 1, inOut, 1, n, 3);
    }
    static void vmul(T* inOut, const T* other, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vmul(inOut, 1, other, 1, inOut, 1, n);
        else
            vDSP_vmulD(inOut, 1, other, 1, inOut, 1, n);
    }
    static void vdiv(T* inOut, const T* divisor, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vdiv(divisor, 1, inOut, 1, inOut, 1, n);
        else
            vDSP_vdivD(divisor, 1, inOut, 1, inOut, 1, n);
    }
    static void vsmul(T* inOut, T scale, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vsmul(inOut, 1, &scale, inOut, 1, n);
        else
            vDSP_vsmulD(inOut, 1, &scale, inOut, 1, n);
    }
    static void vadd(const T* x, const T* y, T* out, std::uint32_t n) {
        if constexpr (std::is_same_v<T, float>)
            vDSP_vadd(x, 1, y, 1, out, 1, n);
        else
            vDSP_vaddD(x, 1, y, 1, out, 1, n);
    }
    static void vexp(T* inOut, int n) {
        if constexpr (std::is_same_v<T, float>)
            vvexpf(inOut, inOut, &n);
        else
            vvexp(inOut, inOut, &n);
    }
};
