// A multichannel biquad cascade whose specification (frequency, gain, Q, order, type) glides to new
// values instead of jumping, with a continuous order: a fractional order is rendered as two cascades
// of the neighbouring integer orders, crossfaded (cascade 1 always holds the even, cascade 2 the odd
// one of the two, and the cascade that changes its order is always the one whose weight is 0).
//
//   QSDBiquadS<double> lp(8, channels, maxFrames, sampleRate);
//   lp.mUpdateInterval = 4;                                  // recompute every 4 samples while gliding
//   lp.setFromSpecs(2000.0, 0.0, 0.0, 4.5, kQSDBiquadSLowPass);
//   lp.process(&buffer, n);                                  // in place
//
// The frequency glides in log frequency over 500 ms for the span 1 Hz .. 20 kHz, gain and Q over
// 500 ms for a span of 18, the order over 1000 ms for a span of 16 (a change lasts at least a
// quarter of that); the first specification is taken at once.
//
// Types: 1 low-pass and 2 high-pass (Butterworth of integer order by the bilinear transform, the
// cut-off kept at or below 0.99 fs/2; order 0 passes the signal), 3 peaking (one cookbook section,
// its frequency kept at or below 0.99 fs/2 too, so its poles stay inside the unit circle). Other
// types leave the cascades as pass-throughs.
//
// While nothing glides, a cascade whose weight is exactly 0 is not run: its state is cleared instead,
// so when an order glide fades it in it starts from silence, as a freshly cleared cascade would.
// After every block, non-finite state values are cleared and denormal ones flushed, so a NaN or an
// infinity at the input does not outlive the block it arrived in.
//
// Threads: construction and destruction in the owner's init/cleanup (they allocate); setFromSpecs,
// process and clear on the render thread (no allocation, lock or system call).
#pragma once
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDEasingFloat.h>
#include <QSDSmallStates.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

enum QSDBiquadSType : std::int32_t {
    kQSDBiquadSLowPass = 1,
    kQSDBiquadSHighPass = 2,
    kQSDBiquadSPeaking = 3,
};

template <typename T>
class QSDBiquadS {
public:
    // One cascade: coefficients b0, b1, b2, a1, a2 per section, and per channel a state of 2S + 2
    // values in direct form I with shared histories: entries 0, 1 are the last two inputs (older
    // first), entries 2k + 2, 2k + 3 the last two outputs of section k, which are also the input
    // history of section k + 1.
    struct Cascade {
        std::unique_ptr<T[]> mCoefs;
        std::unique_ptr<std::unique_ptr<T[]>[]> mState;
        int mSections = 0;
        double mFrequency = -1, mGain = 0, mQ = 0, mOrder = -1;
        std::int32_t mType = 0;
        bool mIdle = false;  // not run in the last block (weight 0 at rest); its state is cleared
    };

    static constexpr int kFusedSections = 8;  // sections run together in one pass at most

    bool mSmoothing = false;
    std::uint32_t mUpdateInterval = 0;  // samples between coefficient updates while gliding; 0 or 1: every sample
    std::uint32_t mMaxStages = 0, mMaxCh = 0, mMaxFrames = 0;
    double mSampleRate = 44100.0;
    QSDZeroedArray<T> mWeights;  // per-sample weight of cascade 1 in a gliding block
    T mWeight = T(1);
    std::unique_ptr<QSDAudioBuffer<T>> mScratch;  // the input of cascade 2
    std::unique_ptr<QSDEasingFloat<T>> mFrequency, mGain, mQ, mOrder;
    double mSpecFrequency = -1, mSpecGain = 0, mSpecQ = 0, mSpecOrder = -1;
    std::int32_t mSpecType = 0;
    Cascade mCascade[2];

    QSDBiquadS(std::uint32_t maxStages, std::uint32_t maxCh, std::uint32_t maxFrames, double sampleRate)
        : mMaxStages(maxStages), mMaxCh(maxCh), mMaxFrames(maxFrames), mSampleRate(sampleRate) {
        QSDCheck("QSDBiquadS", maxStages < 64);
        QSDCheck("QSDBiquadS", maxCh < 64);
        const std::uint32_t sections = std::max(maxStages, 1u);
        for (Cascade& c : mCascade) {
            c.mCoefs = std::make_unique<T[]>(5 * sections);
            c.mState = std::make_unique<std::unique_ptr<T[]>[]>(std::max(maxCh, 1u));
            for (std::uint32_t ch = 0; ch < maxCh; ++ch) c.mState[ch] = std::make_unique<T[]>(2 * sections + 2);
            resetCoef(c);
        }
        // The Butterworth section terms 2 sin(pi (2m + 1) / 2N) depend on the order alone: made once
        // here rather than at every coefficient update of a glide.
        mPoleTerms = std::make_unique<double[]>((2 * sections + 2) * sections);
        for (std::uint32_t order = 1; order <= 2 * sections + 1; ++order)
            for (std::uint32_t m = 0; m < order / 2 && m < sections; ++m)
                mPoleTerms[order * sections + m] = 2.0 * std::sin(M_PI * (2 * m + 1) / (2.0 * order));
        mWeights = QSDZeroedArray<T>(std::max(maxFrames, 1u));
        mScratch = QSDAudioBuffer<T>::makeOwning(maxCh, maxFrames);
        mFrequency = makeSmoother(500, 9.903487552536127);
        mFrequency->addRampFunction(kQSDRampFunctionExp, nullptr);
        mGain = makeSmoother(500, 18);
        mQ = makeSmoother(500, 18);
        mOrder = makeSmoother(1000, 16);
    }
    QSDBiquadS(const QSDBiquadS&) = delete;
    QSDBiquadS& operator=(const QSDBiquadS&) = delete;

    // Starts a glide to a new specification; the same five values again start nothing. Non-finite
    // values are refused.
    void setFromSpecs(double frequency, double gainDB, double q, double order, std::int32_t type) {
        if (frequency == mSpecFrequency && gainDB == mSpecGain && q == mSpecQ && order == mSpecOrder &&
            type == mSpecType)
            return;
        if (!std::isfinite(frequency) || !std::isfinite(gainDB) || !std::isfinite(q) || !std::isfinite(order)) return;
        mSpecFrequency = frequency;
        mSpecGain = gainDB;
        mSpecQ = q;
        mSpecOrder = order;
        mSpecType = type;
        mFrequency->setDestWithMinPerc(std::log(std::max(frequency, 1.0)), 0.25);
        mGain->setDestWithMinPerc(gainDB, 0.25);
        mQ->setDestWithMinPerc(q, 0.25);
        mOrder->setDestWithMinPerc(std::max(order, 0.0), 0.25);
        mSmoothing = true;
    }

    // Filters the first min(buffer channels, maxCh) channels of n <= maxFrames frames in place.
    void process(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        QSDCheck("process", n <= mMaxFrames);
        if (n == 0) return;
        const std::uint32_t channels = std::min(buffer->mNumCh, mMaxCh);
        if (!mSmoothing) {
            processAtRest(buffer, channels, n);  // its runs store the states cleared
            return;
        }
        processGliding(buffer, channels, n);
        // An idle cascade's state was cleared when it went idle and nothing has written it since.
        for (Cascade& c : mCascade)
            if (!c.mIdle)
                for (std::uint32_t ch = 0; ch < channels; ++ch) sanitise(c.mState[ch].get(), 2 * c.mSections + 2);
    }

    // Several filters run in turn as one chain in one pass over a block: prepared when each rests
    // (no glide) with exactly one of its two cascades weighted, the chain holds at most 8 sections
    // on one or two channels, and each filter's input history is the output history of the one
    // before it (as any block that ran them in turn leaves them); the same arithmetic and states as
    // each filter's process in turn. A prepared chain stays valid for later blocks until a filter's
    // specification, weight or state is changed by anything but the chain's own run.
    //
    // While prepared, the chain holds the filters' states itself, side by side as its run reads
    // them (a short block pays no gathering and scattering): the filters' own states are out of date
    // until release() writes them back. Release the chain before anything else reads, clears,
    // processes or re-specifies one of its filters.
    class RestingChain {
    public:
        // False, with nothing changed, when the filters cannot run as one chain now. A chain still
        // prepared is released first.
        bool prepare(QSDBiquadS* const* filters, int count, const QSDAudioBuffer<T>& buffer, std::uint32_t n) {
            release();
            if (n == 0 || count < 1 || count > kFusedSections) return false;
            const std::uint32_t channels = std::min(buffer.mNumCh, filters[0]->mMaxCh);
            if (channels == 0 || channels > 2) return false;
            Cascade* chain[kFusedSections];
            int sections = 0;
            std::uint32_t maxFrames = ~0u;
            for (int f = 0; f < count; ++f) {
                QSDBiquadS& filter = *filters[f];
                if (filter.mSmoothing || std::min(buffer.mNumCh, filter.mMaxCh) != channels) return false;
                const T w = filter.mWeight;
                if (w != T(1) && w != T(0)) return false;
                const int runs = w == T(1) ? 0 : 1;
                if (!filter.mCascade[1 - runs].mIdle) return false;  // not yet cleared
                Cascade& c = filter.mCascade[runs];
                if (c.mSections == 0 || sections + c.mSections > kFusedSections) return false;
                chain[f] = &c;
                sections += c.mSections;
                maxFrames = std::min(maxFrames, filter.mMaxFrames);
            }
            for (int f = 1; f < count; ++f)
                for (std::uint32_t ch = 0; ch < channels; ++ch) {
                    const T* out = chain[f - 1]->mState[ch].get() + 2 * chain[f - 1]->mSections;
                    if (std::memcmp(out, chain[f]->mState[ch].get(), 2 * sizeof(T)) != 0) return false;
                }
            // A filter's input history is the history its predecessor's output fills: held once,
            // written back to both.
            std::fill(&mHomes[0][0][0], &mHomes[0][0][0] + 2 * 2 * (kFusedSections + 1), nullptr);
            int at = 0;
            for (int f = 0; f < count; ++f) {
                Cascade& c = *chain[f];
                for (int j = 0; j < c.mSections; ++j) mCoefs[at + j] = c.mCoefs.get() + 5 * j;
                for (std::uint32_t ch = 0; ch < channels; ++ch) {
                    T* state = c.mState[ch].get();
                    mHomes[ch][at][f == 0 ? 0 : 1] = state;
                    for (int j = 1; j <= c.mSections; ++j) mHomes[ch][at + j][0] = state + 2 * j;
                }
                c.mIdle = false;
                at += c.mSections;
            }
            for (int j = 0; j <= sections; ++j)
                for (int l = 0; l < 2; ++l) {
                    const T* home = std::uint32_t(l) < channels ? mHomes[l][j][0] : nullptr;
                    mHistory[j][0][l] = home ? home[0] : T(0);
                    mHistory[j][1][l] = home ? home[1] : T(0);
                }
            mKernel = channels == 2 ? kChainKernels<2>[sections - 1] : kChainKernels<1>[sections - 1];
            mSections = sections;
            mChannels = channels;
            mMaxFrames = maxFrames;
            return true;
        }

        // Filters n frames of buffer in place (the channels it was prepared for).
        void run(QSDAudioBuffer<T>& buffer, std::uint32_t n) {
            QSDCheck("run", n <= mMaxFrames && mChannels > 0);
            if (n == 0) return;
            mKernel(buffer.mData[0], mChannels == 2 ? buffer.mData[1] : nullptr, n, mCoefs, mHistory);
        }

        // run on a stereo pair (the chain prepared for two channels), with pass as a last stage of
        // the same per-sample loop: auto stage = pass.begin(), then y = stage(y, i) on each frame's
        // filtered pair before it is stored, then stage.end<Width>() with the kernel's vector width.
        // One kernel call, one pass over the block.
        template <class Pass>
        void runThen(QSDAudioBuffer<T>& buffer, std::uint32_t n, const Pass& pass) {
            QSDCheck("runThen", n <= mMaxFrames && mChannels == 2);
            if (n == 0) return;
            kPassKernels<Pass>[mSections - 1](buffer.mData[0], buffer.mData[1], n, mCoefs, mHistory, &pass);
        }

        // Writes the states back to the filters and gives the chain up (nothing when not prepared).
        void release() {
            if (mChannels == 0) return;
            for (std::uint32_t ch = 0; ch < mChannels; ++ch)
                for (int j = 0; j <= mSections; ++j)
                    for (T* home : mHomes[ch][j])
                        if (home) home[0] = mHistory[j][0][ch], home[1] = mHistory[j][1][ch];
            mChannels = 0;
        }

        // Gives the chain up without writing back: for filters about to be cleared or destroyed.
        void drop() { mChannels = 0; }

        bool prepared() const { return mChannels > 0; }
        // The channels it was prepared for; 0 when not prepared.
        std::uint32_t channels() const { return mChannels; }

    private:
        // The run for the chain's channels and sections, chosen when it is prepared.
        using Kernel = void (*)(T* x0, T* x1, std::uint32_t n, const T* const* k, T (*histories)[2][2]);
        template <int N, int S>
        [[gnu::noinline]] static void runKernel(T* x0, T* x1, std::uint32_t n, const T* const* k,
                                                T (*histories)[2][2]) {
            qsd::dispatchKernel(
                [](T* x0, T* x1, std::uint32_t n, const T* const* k, T(*histories)[2][2]) {
                    runSections<N, S>(x0, x1, 0, n, k, SideBySide{histories}, true, NoPass{});
                },
                x0, x1, n, k, histories);
        }
        template <int N, int... S>
        static constexpr std::array<Kernel, kFusedSections> kernels(std::integer_sequence<int, S...>) {
            return {&runKernel<N, S + 1>...};
        }
        template <int N>
        static constexpr std::array<Kernel, kFusedSections> kChainKernels =
            kernels<N>(std::make_integer_sequence<int, kFusedSections>());

        template <class Pass>
        using PassKernel = void (*)(T* x0, T* x1, std::uint32_t n, const T* const* k, T (*histories)[2][2],
                                    const Pass* pass);
        template <class Pass, int S>
        [[gnu::noinline]] static void runPassKernel(T* x0, T* x1, std::uint32_t n, const T* const* k,
                                                    T (*histories)[2][2], const Pass* pass) {
            qsd::dispatchKernelWithWidth(
                [](auto width, T* x0, T* x1, std::uint32_t n, const T* const* k, T(*histories)[2][2],
                   const Pass* pass) {
                    auto stage = pass->begin();
                    runSections<2, S>(x0, x1, 0, n, k, SideBySide{histories}, true, stage);
                    stage.template end<width>();
                },
                x0, x1, n, k, histories, pass);
        }
        template <class Pass, int... S>
        static constexpr std::array<PassKernel<Pass>, kFusedSections> passKernels(std::integer_sequence<int, S...>) {
            return {&runPassKernel<Pass, S + 1>...};
        }
        template <class Pass>
        static constexpr std::array<PassKernel<Pass>, kFusedSections> kPassKernels =
            passKernels<Pass>(std::make_integer_sequence<int, kFusedSections>());

        Kernel mKernel = nullptr;
        const T* mCoefs[kFusedSections] = {};
        alignas(16) T mHistory[kFusedSections + 1][2][2] = {};  // [history][older, newer][channel]
        // Where each channel's history j lives in the filters: its own, and a following filter's
        // input history (where one filter ends and the next begins).
        T* mHomes[2][kFusedSections + 1][2] = {};
        int mSections = 0;
        std::uint32_t mChannels = 0, mMaxFrames = 0;
    };

    // Zeroes the whole state of both cascades on every channel.
    void clear() {
        for (Cascade& c : mCascade)
            for (std::uint32_t ch = 0; ch < mMaxCh; ++ch)
                std::fill(c.mState[ch].get(), c.mState[ch].get() + 2 * mMaxStages + 2, T(0));
    }

    // Designs both cascades and the weight for one set of (smoothed) values.
    void calcAllCoefForSpecs(double frequency, double gainDB, double q, double order) {
        const double s = double(mMaxStages);
        const int j = 0.5 * order >= s ? int(2 * mMaxStages) - 1 : int(order);
        const double share = std::min(order - j, 1.0);  // weight of the higher of the two orders
        if (j % 2 != 0) {
            calcCoefForSpecs(mCascade[0], frequency, gainDB, q, j + 1);
            calcCoefForSpecs(mCascade[1], frequency, gainDB, q, j);
            mWeight = T(share);
        } else {
            calcCoefForSpecs(mCascade[0], frequency, gainDB, q, j);
            calcCoefForSpecs(mCascade[1], frequency, gainDB, q, j + 1);
            mWeight = T(1.0 - share);
        }
    }

    // Designs one cascade for an integer order with the type last given to setFromSpecs.
    void calcCoefForSpecs(Cascade& c, double f, double gainDB, double q, int order) {
        const std::int32_t type = mSpecType;
        if (f == c.mFrequency && gainDB == c.mGain && q == c.mQ && double(order) == c.mOrder && type == c.mType) return;
        if (double(order) != c.mOrder) {
            for (std::uint32_t ch = 0; ch < mMaxCh; ++ch)
                std::fill(c.mState[ch].get() + 2, c.mState[ch].get() + 2 * mMaxStages + 2, T(0));
        }
        resetCoef(c);
        c.mFrequency = f;
        c.mGain = gainDB;
        c.mQ = q;
        c.mOrder = double(order);
        c.mType = type;
        const double nyquistLimit = double(float(0.99 * mSampleRate * 0.5));
        if (type == kQSDBiquadSPeaking) {
            if (!(q > 0.0)) return;  // no bandwidth: stays a pass-through
            const double fc = std::min(f, nyquistLimit);
            const double a = std::pow(10.0, gainDB / 40.0);
            const double w = 2.0 * M_PI * fc / mSampleRate;
            const double alpha = std::sin(w) / (2.0 * q);
            const double a0 = 1.0 + alpha / a;
            setSection(c, 0, (1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0,
                       -2.0 * std::cos(w) / a0, (1.0 - alpha / a) / a0);
            c.mSections = 1;
            return;
        }
        if (type != kQSDBiquadSLowPass && type != kQSDBiquadSHighPass) return;
        const int n = std::max(order, 0);
        const bool high = type == kQSDBiquadSHighPass;
        const double fc = std::min(f, nyquistLimit);
        const double k =
            high ? std::tan(M_PI * (mSampleRate * 0.5 - fc) / mSampleRate) : std::tan(M_PI * fc / mSampleRate);
        const double sign = high ? -1.0 : 1.0;
        const double k2 = k * k;
        int section = 0;
        const double* poleTerms = mPoleTerms.get() + std::size_t(n) * std::max(mMaxStages, 1u);
        for (int m = 0; m < n / 2; ++m) {
            const double p = poleTerms[m];
            const double d = 1.0 + p * k + k2;
            setSection(c, section++, k2 / d, sign * 2.0 * k2 / d, k2 / d, sign * (2.0 * k2 - 2.0) / d,
                       (1.0 - p * k + k2) / d);
        }
        if (n % 2 != 0) {
            const double d = 1.0 + k;
            setSection(c, section++, k / d, sign * k / d, 0.0, -sign * (1.0 - k) / d, 0.0);
        }
        c.mSections = section;
    }

    // Pass-through: b0 = 1 in every section, one section.
    void resetCoef(Cascade& c) {
        std::fill(c.mCoefs.get(), c.mCoefs.get() + 5 * std::max(mMaxStages, 1u), T(0));
        for (std::uint32_t s = 0; s < std::max(mMaxStages, 1u); ++s) c.mCoefs[5 * s] = T(1);
        c.mSections = 1;
    }

private:
    std::unique_ptr<double[]> mPoleTerms;               // [order][section]
    static constexpr std::uint32_t kDispatchFrom = 64;  // samples of a glide's run worth a dispatched call

    std::unique_ptr<QSDEasingFloat<T>> makeSmoother(double milliseconds, double range) {
        auto ramp = std::make_unique<QSDEasingFloat<T>>(mMaxFrames, &mSampleRate);
        ramp->setRampTime(std::max(milliseconds, 1000.0 / mSampleRate));
        ramp->setRange(range);
        ramp->armSnap();
        return ramp;
    }

    static void setSection(Cascade& c, int s, double b0, double b1, double b2, double a1, double a2) {
        T* k = c.mCoefs.get() + 5 * s;
        k[0] = T(b0), k[1] = T(b1), k[2] = T(b2), k[3] = T(a1), k[4] = T(a2);
    }

    // Where a run finds its histories and leaves them (each history two values, older first: 0 the
    // input's, s + 1 section s's output's). Slots: slots[l][j] points at lane l's history j, laid
    // out as in Cascade.
    struct Slots {
        T* const* const* slots;
        template <int N, class V>
        void load(int j, V& before, V& last) const {
            T b[N], a[N];
            for (int l = 0; l < N; ++l) b[l] = slots[l][j][0], a[l] = slots[l][j][1];
            std::memcpy(&before, b, sizeof(V));
            std::memcpy(&last, a, sizeof(V));
        }
        template <int N, class V>
        void store(int j, V before, V last, bool clean) const {
            if (clean) before = qsd::keptLanes(before, kSmallestState), last = qsd::keptLanes(last, kSmallestState);
            for (int l = 0; l < N; ++l) slots[l][j][0] = before[l], slots[l][j][1] = last[l];
        }
    };
    // No last stage: the filters' output is stored as it is.
    struct NoPass {
        template <class V>
        V operator()(V v, std::size_t) const {
            return v;
        }
    };
    // SideBySide: history j of every lane together, the older values then the newer ones, as the
    // run's vectors hold them.
    struct SideBySide {
        T (*histories)[2][2];
        template <int N, class V>
        void load(int j, V& before, V& last) const {
            std::memcpy(&before, histories[j][0], sizeof(V));
            std::memcpy(&last, histories[j][1], sizeof(V));
        }
        template <int N, class V>
        void store(int j, V before, V last, bool clean) const {
            if constexpr (N == 2) {
                // A pair's history, older and newer values, is one vector of four: cleaned at once.
                typedef T W __attribute__((vector_size(4 * sizeof(T))));
                W both = __builtin_shufflevector(before, last, 0, 1, 2, 3);
                if (clean) both = qsd::keptLanes(both, kSmallestState);
                std::memcpy(histories[j], &both, sizeof(W));
            } else {
                if (clean) before = qsd::keptLanes(before, kSmallestState), last = qsd::keptLanes(last, kSmallestState);
                std::memcpy(histories[j][0], &before, sizeof(V));
                std::memcpy(histories[j][1], &last, sizeof(V));
            }
        }
    };

    // Every section of S sections over samples [from, to) (from < to) of N channels in place (x1
    // unused when N is 1), the channels side by side in the lanes of one vector and the sample
    // running through all sections before the next enters, so the sections' recursions overlap.
    // k[s]: section s's five coefficients; histories: a Slots or SideBySide, which stores them as
    // the end of a block leaves them when clean (see sanitise). Each section's output sums the
    // newest output's term last, so one multiply-add, not two, lies on the recursion's path.
    // pass: a last stage on each sample's output before it is stored (see RestingChain::runThen).
    template <int N, int S, class Histories, class Pass>
    static void runSections(T* x0, T* x1, std::uint32_t from, std::uint32_t to, const T* const* k, Histories histories,
                            bool clean, Pass&& pass) {
        typedef T V __attribute__((vector_size(N * sizeof(T))));
        T* const x[2] = {x0, x1};
        // [0]: the input, [s + 1]: section s's output; 1: the last value, 2: the one before.
        V last[S + 1], before[S + 1];
        for (int j = 0; j <= S; ++j) histories.template load<N>(j, before[j], last[j]);
        // At least one sample: the histories stay in registers from the loads to the stores.
        std::size_t i = from;
        do {
            T lanes[N];
            for (int l = 0; l < N; ++l) lanes[l] = x[l][i];
            V in;
            std::memcpy(&in, lanes, sizeof(V));
            V y[S];
            V v = in;
            for (int s = 0; s < S; ++s) {
                const T* c = k[s];
                // The newest output's term last: only one multiply-add waits for it.
                y[s] = (c[0] * v + c[1] * last[s] + c[2] * before[s] - c[4] * before[s + 1]) - c[3] * last[s + 1];
                v = y[s];
            }
            before[0] = last[0], last[0] = in;
            for (int s = 0; s < S; ++s) before[s + 1] = last[s + 1], last[s + 1] = y[s];
            v = pass(v, i);
            for (int l = 0; l < N; ++l) x[l][i] = v[l];
        } while (++i < to);
        for (int j = 0; j <= S; ++j) histories.template store<N>(j, before[j], last[j], clean);
    }

    template <int N, class Histories, int... S>
    static void runFused(int sections, const T* const* k, T* x0, T* x1, Histories histories, std::uint32_t from,
                         std::uint32_t to, bool wide, bool clean, std::integer_sequence<int, S...>) {
        // A lambda, not the function's address: the wide build inlines what it is given by name only.
        ((sections == S + 1 ? (wide ? qsd::dispatchKernel(
                                          [](T* x0, T* x1, std::uint32_t from, std::uint32_t to, const T* const* k,
                                             Histories histories, bool clean) {
                                              runSections<N, S + 1>(x0, x1, from, to, k, histories, clean, NoPass{});
                                          },
                                          x0, x1, from, to, k, histories, clean)
                                    : runSections<N, S + 1>(x0, x1, from, to, k, histories, clean, NoPass{}))
                            : void()),
         ...);
    }

    // runFused for a cascade's own sections [first, first + count) with their states h0, h1.
    template <int N>
    static void runGroup(int count, const T* k, T* x0, T* x1, T* h0, T* h1, std::uint32_t from, std::uint32_t to,
                         bool wide, bool clean) {
        const T* coefs[kFusedSections];
        T* slots[2][kFusedSections + 1];
        for (int s = 0; s < count; ++s) coefs[s] = k + 5 * s;
        for (int j = 0; j <= count; ++j) {
            slots[0][j] = h0 + 2 * j;
            slots[1][j] = N == 2 ? h1 + 2 * j : nullptr;
        }
        T* const* const lanes[2] = {slots[0], slots[1]};
        runFused<N>(count, coefs, x0, x1, Slots{lanes}, from, to, wide, clean,
                    std::make_integer_sequence<int, kFusedSections>());
    }

    // Runs every section of a cascade over samples [from, to) of the given channels in place, two
    // channels at a time. wide: in the FMA build where the processor has it (its arithmetic differs
    // from the baseline build's by float rounding). A cascade at rest always runs there, whatever
    // the block's length, so a host's short blocks give the same samples as long ones; the short
    // runs between coefficient updates of a glide stay in the baseline build, where a dispatched call
    // per segment would cost more than it saves. clean: the run ends the block, and the states are
    // stored as the end of a block leaves them (see sanitise).
    static void run(const Cascade& c, T* const* data, std::uint32_t channels, std::uint32_t from, std::uint32_t to,
                    bool wide, bool clean) {
        if (from >= to) return;
        if (c.mSections == 0) {  // no section: the signal passes; the input history still follows it
            for (std::uint32_t ch = 0; ch < channels; ++ch) {
                T* state = c.mState[ch].get();
                const T* x = data[ch];
                state[0] = to - from >= 2 ? x[to - 2] : state[1];
                state[1] = x[to - 1];
                if (clean) sanitise(state, 2);
            }
            return;
        }
        for (std::uint32_t ch = 0; ch < channels; ch += 2) {
            const bool pair = ch + 1 < channels;
            T* h[2] = {c.mState[ch].get(), pair ? c.mState[ch + 1].get() : nullptr};
            // Longer cascades run in groups of sections; each group reads the history its input had
            // before the group before it ran, saved before that group overwrote it.
            T saved[2][2] = {};
            for (int first = 0; first < c.mSections; first += kFusedSections) {
                const int count = std::min(kFusedSections, c.mSections - first);
                const int next = 2 * (first + count);
                for (int l = 0; l < (pair ? 2 : 1); ++l) {
                    if (first > 0) h[l][2 * first] = saved[l][0], h[l][2 * first + 1] = saved[l][1];
                    saved[l][0] = h[l][next], saved[l][1] = h[l][next + 1];
                }
                const T* k = c.mCoefs.get() + 5 * first;
                if (pair)
                    runGroup<2>(count, k, data[ch], data[ch + 1], h[0] + 2 * first, h[1] + 2 * first, from, to, wide,
                                clean);
                else
                    runGroup<1>(count, k, data[ch], nullptr, h[0] + 2 * first, nullptr, from, to, wide, clean);
            }
        }
    }

    void clearCascade(Cascade& c) {
        for (std::uint32_t ch = 0; ch < mMaxCh; ++ch)
            std::fill(c.mState[ch].get(), c.mState[ch].get() + 2 * mMaxStages + 2, T(0));
    }

    void processAtRest(QSDAudioBuffer<T>* buffer, std::uint32_t channels, std::uint32_t n) {
        const T w = mWeight;
        // A cascade weighted exactly 0 contributes nothing: skip it and clear it.
        const bool runFirst = w != T(0), runSecond = w != T(1);
        for (int i = 0; i < 2; ++i) {
            Cascade& c = mCascade[i];
            const bool runs = i == 0 ? runFirst : runSecond;
            if (!runs && !c.mIdle) clearCascade(c);
            c.mIdle = !runs;
        }
        if (runFirst && runSecond) {
            for (std::uint32_t ch = 0; ch < channels; ++ch)
                std::memcpy(mScratch->mData[ch], buffer->mData[ch], sizeof(T) * n);
            run(mCascade[0], buffer->mData, channels, 0, n, true, true);
            run(mCascade[1], mScratch->mData, channels, 0, n, true, true);
            for (std::uint32_t ch = 0; ch < channels; ++ch) {
                T* x = buffer->mData[ch];
                const T* y = mScratch->mData[ch];
                for (std::uint32_t i = 0; i < n; ++i) x[i] = x[i] * w + y[i] * (T(1) - w);
            }
        } else {
            run(mCascade[runFirst ? 0 : 1], buffer->mData, channels, 0, n, true, true);
        }
    }

    void processGliding(QSDAudioBuffer<T>* buffer, std::uint32_t channels, std::uint32_t n) {
        for (Cascade& c : mCascade) {
            if (c.mIdle) c.mIdle = false;  // cleared when it went idle: resumes from silence
        }
        for (std::uint32_t ch = 0; ch < channels; ++ch)
            std::memcpy(mScratch->mData[ch], buffer->mData[ch], sizeof(T) * n);
        mFrequency->vRamp(n);
        mGain->vRamp(n);
        mQ->vRamp(n);
        mOrder->vRamp(n);
        const T* hz = mFrequency->rampBuffer();
        const T* gain = mGain->rampBuffer();
        const T* q = mQ->rampBuffer();
        const T* order = mOrder->rampBuffer();
        const std::uint32_t interval = std::max(mUpdateInterval, 1u);
        // The block runs in segments between coefficient updates; within one, each section runs over
        // the whole segment (the same arithmetic as sample by sample).
        std::uint32_t counter = 0;  // every block starts with an update
        std::uint32_t start = 0;
        while (start < n) {
            if (counter >= interval) counter = 0;
            if (counter == 0)
                calcAllCoefForSpecs(double(hz[start]), double(gain[start]), double(q[start]), double(order[start]));
            const std::uint32_t end = std::min(n, start + (interval - counter));
            std::fill(mWeights.get() + start, mWeights.get() + end, mWeight);
            const bool wide = end - start >= kDispatchFrom;
            run(mCascade[0], buffer->mData, channels, start, end, wide, false);
            run(mCascade[1], mScratch->mData, channels, start, end, wide, false);
            counter += end - start;
            start = end;
        }
        const T* weights = mWeights.get();
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            T* x = buffer->mData[ch];
            const T* y = mScratch->mData[ch];
            for (std::uint32_t i = 0; i < n; ++i) x[i] = x[i] * weights[i] + y[i] * (T(1) - weights[i]);
        }
        if (!mFrequency->isMoving() && !mGain->isMoving() && !mQ->isMoving() && !mOrder->isMoving()) mSmoothing = false;
    }

    static constexpr T kSmallestState = T(1e-300);  // smaller state values are stored as 0
    static void sanitise(T* state, int count) { qsd::clearSmallStates(state, std::uint32_t(count), kSmallestState); }
};
