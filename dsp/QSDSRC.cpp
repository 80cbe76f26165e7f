#include "QSDSRC.h"

#include <Accelerate/Accelerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDLog.h>

namespace {

struct QualityRow {
    double attenuation;  // dB
    double passband;     // fraction of the lower rate's Nyquist frequency (quality 0: see below)
    double stopband;     // idem
};
constexpr QualityRow kQualities[4] = {
    {126.0, 0.93, 1.08},
    {162.0, 0.95, 1.02},
    {168.0, 0.95, 1.01},
    {186.0, 0.96, 1.00},
};

// Modified Bessel function of the first kind, order 0, as the power series
// sum over k = 0..32 of ((x/2)^k / k!)^2, in extended precision.
long double besselI0(long double x) {
    const long double half = x / 2.0L;
    long double term = 1.0L;  // (x/2)^k / k!
    long double sum = 1.0L;
    for (int k = 1; k <= 32; ++k) {
        term *= half / static_cast<long double>(k);
        sum += term * term;
    }
    return sum;
}

void logMessage(const char* message) {
    CFStringRef text = CFStringCreateWithCString(nullptr, message, kCFStringEncodingUTF8);
    if (text) {
        NSLog(CFSTR("%@"), text);
        CFRelease(text);
        return;
    }
    std::fprintf(stderr, "%s\n", message);
}

}  // namespace

int QSDSRC<float>::fail(const char* message) {
    logMessage(message);
    releaseAll();
    return 1;
}

void QSDSRC<float>::releaseAll() {
    mSetUp = false;
    mInputLine.reset();
    mDestination.reset();
    mKernel.clear();
    mScaledKernel.clear();
    mBranchScratch.clear();
    mPhaseScratch.clear();
    mMaxInputFrames = mMaxOutputFrames = 0;
    mTaps = 0;
    mHistory = 0;
    mDirection = kSameRate;
    mRatio = 1.0f;
    mFactor = 1;
}

int QSDSRC<float>::setup(double inputRate, double outputRate, std::uint32_t channels, std::uint32_t maxFrames,
                         QSDSRCQuality quality, bool minimumPhase, bool multithreaded) {
    releaseAll();  // a second setup starts from scratch
    // NaN fails these comparisons too.
    if (!(inputRate >= kMinRate && inputRate <= kMaxRate && outputRate >= kMinRate && outputRate <= kMaxRate))
        return fail("QSDSRC: sample rate out of range!");
    if (channels == 0 || maxFrames == 0) return fail("QSDSRC: no channels or no frames!");
    if (quality > 3) return fail("QSDSRC: unknown quality!");

    mInputRate = std::floor(inputRate);
    mOutputRate = std::floor(outputRate);
    mChannels = channels;
    mMultithreaded = multithreaded;
    mMinimumPhase = minimumPhase;

    if (mInputRate == mOutputRate) {
        mDirection = kSameRate;
        mMaxInputFrames = mMaxOutputFrames = maxFrames;
        mSetUp = true;
        return 0;
    }

    const auto inRate = static_cast<std::uint64_t>(mInputRate);
    const auto outRate = static_cast<std::uint64_t>(mOutputRate);
    const bool up = outRate > inRate;
    const std::uint64_t higher = up ? outRate : inRate;
    const std::uint64_t lower = up ? inRate : outRate;
    mDirection = up ? kUp : kDown;
    mRatio = static_cast<float>(static_cast<double>(higher) / static_cast<double>(lower));
    mFractional = higher % lower != 0;
    // Only whole ratios with a linear-phase filter are built: their latencies are the ones the
    // engine's compensation adds up. Other options are refused rather than approximated.
    if (mFractional) return fail("QSDSRC: only whole-number ratios are supported!");
    if (minimumPhase) return fail("QSDSRC: minimum phase is not supported!");
    mFactor = static_cast<std::uint32_t>(higher / lower);

    if (!designKernel(quality, static_cast<double>(lower))) return fail("QSDSRC: failed to render kernel!");

    const std::uint32_t factor = mFactor;
    std::uint64_t lineLength = 0;
    if (up) {
        mMaxInputFrames = maxFrames / factor;
        mMaxOutputFrames = maxFrames;
        mHistory = (mTaps + factor - 1) / factor;
        lineLength = std::uint64_t(mMaxInputFrames) + mHistory;
    } else {
        mMaxInputFrames = maxFrames;
        mMaxOutputFrames = (maxFrames + factor - 1) / factor;
        mHistory = mTaps;
        // Room for the remainder of a block that is not a multiple of M, which waits for the next.
        lineLength = std::uint64_t(mMaxInputFrames) + mHistory + (factor - 1);
    }
    if (mMaxInputFrames == 0) return fail("QSDSRC: maximum frames below the ratio!");
    // A ring holds at most 1 GiB; a longer line could not take the blocks it promises to take.
    if (lineLength * sizeof(float) > (std::uint64_t(1) << 30)) return fail("QSDSRC: failed to alloc source buffer!");

    try {
        mInputLine = std::make_unique<QSDCircularBuffer<float>>(channels, std::uint32_t(lineLength), false);
    } catch (const std::bad_alloc&) {
        mInputLine.reset();
    }
    if (!mInputLine || !mInputLine->init()) return fail("QSDSRC: failed to alloc source buffer!");
    mInputLine->fillWithZeros(mHistory);
    if (mInputLine->mFramesAvailable != mHistory) return fail("QSDSRC: failed to alloc source buffer!");

    try {
        mDestination = std::make_unique<QSDAudioBuffer<float>>(channels);
        mDestination->alloc(mMaxOutputFrames);
        if (up) {
            mBranchScratch.assign(mMaxInputFrames, 0.0f);
        } else {
            mBranchScratch.assign(mMaxOutputFrames, 0.0f);
            mPhaseScratch.assign(mMaxOutputFrames + (mTaps + factor - 1) / factor, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        mDestination.reset();
    }
    if (!mDestination || mDestination->mMaxFrames != mMaxOutputFrames)
        return fail("QSDSRC: failed to alloc dest buffer!");

    mSetUp = true;
    return 0;
}

bool QSDSRC<float>::designKernel(QSDSRCQuality quality, double lowerRate) {
    const QualityRow& row = kQualities[quality];
    const double R = static_cast<double>(mRatio);
    const double A = row.attenuation;
    double passband = row.passband;
    if (quality == 0) passband = lowerRate >= 44100.0 ? std::max(0.8, 40000.0 / lowerRate) : 0.93;
    const double stopband = row.stopband;

    const double D = std::max((A - 7.95 - 6.0 * R) / 14.36, 1.0);
    const double fc = (passband + stopband) / (2.0 * R);
    const double delta = stopband / R - fc;
    if (!(delta > 0.0)) return false;
    const double P = std::max(2.0, std::floor(R));
    const double taps = P * std::ceil(D / delta / P) + 1.0;
    if (!(taps >= 3.0 && taps < 1.0e6)) return false;
    const double beta = 0.1102 * (A - 8.7);

    mAttenuation = A;
    mCutoff = fc;
    mKaiserBeta = beta;
    mTaps = static_cast<std::uint32_t>(taps);

    const std::uint32_t T = mTaps;
    const double halfLength = (T - 1) / 2.0;
    const long double i0Beta = besselI0(beta);
    std::vector<double> h(T);
    for (std::uint32_t i = 0; i < T; ++i) {
        const double t = static_cast<double>(i) - halfLength;
        const double x = M_PI * fc * t;
        const double sinc = t == 0.0 ? fc : fc * std::sin(x) / x;
        const double r = t / halfLength;
        const long double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        h[i] = static_cast<double>(static_cast<long double>(sinc) * window);
    }
    if (mDirection == kDown) std::reverse(h.begin(), h.end());
    mKernel.resize(T);
    for (std::uint32_t i = 0; i < T; ++i) mKernel[i] = static_cast<float>(h[i]);
    if (mDirection == kUp) {
        // Each polyphase branch has a gain of 1/L; scaling the kernel once spares a multiply per sample.
        mScaledKernel.resize(T);
        for (std::uint32_t i = 0; i < T; ++i) mScaledKernel[i] = static_cast<float>(h[i] * mFactor);
    }
    return true;
}

int QSDSRC<float>::process(const QSDAudioBuffer<float>* input, std::uint32_t n, QSDAudioBuffer<float>* output,
                           std::uint32_t* outFrames) {
    *outFrames = 0;
    if (!mSetUp || n > mMaxInputFrames) return 1;
    if (input->mNumCh != mChannels && input->mNumCh != 1) return 1;
    if (input->mMaxFrames != 0 && n > input->mMaxFrames) return 1;

    if (mDirection == kSameRate) {
        if (output->mMaxFrames != 0 && n > output->mMaxFrames) return 1;
        output->fill(*input, n);
        *outFrames = n;
        return 0;
    }

    const std::uint32_t factor = mFactor;
    const std::uint32_t heldBefore = mInputLine->mFramesAvailable;
    const std::uint32_t frames = mDirection == kUp ? n * factor : (heldBefore + n - mHistory) / factor;
    if (output->mMaxFrames != 0 && frames > output->mMaxFrames) return 1;

    for (std::uint32_t c = 0; c < mChannels; ++c)
        mInputLine->fillAndTap(input->mData[input->mNumCh == 1 ? 0 : c], n, c, false);
    const std::uint32_t held = mInputLine->mFramesAvailable;

    if (frames > 0) {
        for (std::uint32_t c = 0; c < mChannels; ++c) {
            if (mDirection == kUp)
                upConvertChannel(mInputLine->mTaps[c], mDestination->mData[c], n);
            else
                downConvertChannel(mInputLine->mTaps[c], mDestination->mData[c], frames, held);
        }
        copyToOutput(output, frames);
    }
    mInputLine->consume(mDirection == kUp ? n : frames * factor);
    *outFrames = frames;
    return 0;
}

// Output L q + phi is the sum over p of held[q + p] h[T - 1 - L p] for phi = 0, and of
// held[q + 1 + p] h[F - 1 - L p] with F = T - L + phi otherwise: one convolution per polyphase
// branch with the kernel read backwards at stride L.
void QSDSRC<float>::upConvertChannel(const float* held, float* dest, std::uint32_t n) {
    const std::uint32_t L = mFactor;
    const std::uint32_t T = mTaps;
    float* branch = mBranchScratch.data();
    for (std::uint32_t phi = 0; phi < L; ++phi) {
        const std::uint32_t F = phi == 0 ? T : T - L + phi;
        const std::uint32_t count = (F + L - 1) / L;
        const float* start = held + (phi == 0 ? 0 : 1);
        vDSP_conv(start, 1, mScaledKernel.data() + (F - 1), -static_cast<vDSP_Stride>(L), branch, 1, n, count);
        float* out = dest + phi;
        for (std::uint32_t q = 0; q < n; ++q) out[static_cast<std::size_t>(q) * L] = branch[q];
    }
}

// Output q is the sum over p of held[M q + M + 1 + p] h[T - 1 - p] (the stored kernel is already
// reversed). Split by p = M j + r, that is M convolutions of the input's phases u_r[i] =
// held[M i + 1 + r] with every M-th tap, which run over contiguous arrays instead of one strided
// dot product per output.
// When the held samples end exactly at a multiple of M, the last output's window reaches one sample
// past them (only its outermost tap, ~3e-8); that sample does not exist yet and is read as zero.
void QSDSRC<float>::downConvertChannel(const float* held, float* dest, std::uint32_t frames, std::uint32_t heldFrames) {
    const std::uint32_t M = mFactor;
    const std::uint32_t T = mTaps;
    float* phase = mPhaseScratch.data();
    float* branch = mBranchScratch.data();
    for (std::uint32_t r = 0; r < M; ++r) {
        const std::uint32_t taps = (T - r + M - 1) / M;
        const std::uint32_t count = frames + taps;
        // Phase samples that exist: M i + 1 + r < heldFrames.
        const std::uint32_t available = heldFrames > 1 + r ? (heldFrames - 1 - r + M - 1) / M : 0;
        const std::uint32_t copied = std::min(count, available);
        const float* src = held + 1 + r;
        for (std::uint32_t i = 0; i < copied; ++i) phase[i] = src[static_cast<std::size_t>(i) * M];
        for (std::uint32_t i = copied; i < count; ++i) phase[i] = 0.0f;
        float* out = r == 0 ? dest : branch;
        vDSP_conv(phase + 1, 1, mKernel.data() + r, static_cast<vDSP_Stride>(M), out, 1, frames, taps);
        if (r > 0) vDSP_vadd(dest, 1, branch, 1, dest, 1, frames);
    }
}

void QSDSRC<float>::copyToOutput(QSDAudioBuffer<float>* output, std::uint32_t frames) {
    const std::uint32_t outCh = output->mNumCh;
    const std::size_t bytes = sizeof(float) * frames;
    if (outCh == mChannels) {
        for (std::uint32_t c = 0; c < outCh; ++c) std::memcpy(output->mData[c], mDestination->mData[c], bytes);
    } else if (mChannels == 1) {
        for (std::uint32_t c = 0; c < outCh; ++c) std::memcpy(output->mData[c], mDestination->mData[0], bytes);
    } else {
        const std::uint32_t common = std::min(outCh, mChannels);
        for (std::uint32_t c = 0; c < common; ++c) std::memcpy(output->mData[c], mDestination->mData[c], bytes);
    }
}

int QSDSRC<float>::clear() {
    if (!mSetUp) return 1;
    if (mDirection == kSameRate) return 0;
    mInputLine->clear();
    mInputLine->fillWithZeros(mHistory);
    return 0;
}

double QSDSRC<float>::getLatenctyInSamps() const {
    if (!mSetUp) return 0.0;
    switch (mDirection) {
        case kUp:
            return (mTaps - 1) / 2.0;
        case kDown:
            return (mTaps - 1) / (2.0 * mFactor);
        default:
            return 0.0;
    }
}
