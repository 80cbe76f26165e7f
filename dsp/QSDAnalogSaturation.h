// The saturation colour shared by the filter-limiter and the limiter-saturator: a copy of the signal
// is shaped by a 2 kHz low-pass and a +12 dB 200 Hz low shelf, looked up in the saturation-residual
// table, scaled by the saturation amount and added to the signal, which then passes a 6 Hz high-pass
// (always, so an amount of 0 leaves the high-pass alone). One filter state per channel.
//
// Threads: construction in the owner's init (allocates); reset and saturate on the render thread.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>
#include <QSDBiquadM.h>
#include <QSDBiquadPair.h>
#include <QSDSmallStates.h>
#include <Accelerate/QSDKernelDispatch.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

class QSDAnalogSaturation {
public:
    QSDAnalogSaturation(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels)
        : mLowPass(std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, false)),
          mShelf(std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, true)),
          mHighPass(std::make_unique<QSDBiquadM<double>>(channels, 2, maxFrames, sampleRate, false)) {
        mLowPass->setCoefFromSpecs(2000, 0, 0, 1, kQSDBiquadLowPass);
        mShelf->setCoefFromSpecs(200, 12, 0.25, 0, kQSDBiquadLowShelf);
        mHighPass->setCoefFromSpecs(6, 0, 0, 4, kQSDBiquadHighPass);
    }

    std::uint32_t channels() const { return mHighPass->mNumCh; }

    void reset() {
        mPaired = false;  // the chain's states are cleared with the filters' (gathered again)
        mLowPass->clear();
        mShelf->clear();
        mHighPass->clear();
    }

    // x = highpass(x + T(shelf(lowpass(x))) * amount) in place for channel c (< channels()); amount
    // holds n values when `moving`, else its first value serves the block. x and scratch are n
    // samples, distinct; scratch carries the shaped copy.
    void saturate(std::uint32_t c, double* x, double* scratch, const double* amount, bool moving, std::uint32_t n) {
        releaseChain();
        std::memcpy(scratch, x, sizeof(double) * n);
        mLowPass->mBiquads[c]->process(scratch, n);  // the shaping filters run at amount 0 too, for their state
        mShelf->mBiquads[c]->process(scratch, n);
        if (moving || amount[0] != 0.0) {
            const double scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
            vDSP_vtabiD(scratch, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, scratch, 1, n);
            for (std::uint32_t i = 0; i < n; ++i) x[i] = scratch[i] * (moving ? amount[i] : amount[0]) + x[i];
        }
        mHighPass->mBiquads[c]->process(x, n);
    }

    // The same for channels 0 and 1 (channels() >= 2) at once, side by side: x0 and x1 in place,
    // with the scratch arrays s0 and s1. Once both channels' designs are settled and equal (they are
    // fixed after the first block), the whole chain runs in one pass with every filter state in
    // registers: the same arithmetic as filter by filter, so the same bits. From then on the chain
    // holds the filters' states itself, as the pass reads them, until saturate or reset.
    void saturatePair(double* x0, double* x1, double* s0, double* s1, const double* amount, bool moving,
                      std::uint32_t n) {
        if (!mPaired) {
            saturatePairUnpaired(x0, x1, s0, s1, amount, moving, n);
            return;
        }
        if (n == 0) return;
        runPaired(&mChain, x0, x1, amount, moving, moving || amount[0] != 0.0, n);
    }

private:
    // The one-pass chain: low-pass, shelf (one section each) and the high-pass's two sections.
    static constexpr std::uint32_t kChainSections = 4;
    static constexpr double kStateFloor = 0x1p-1021;  // as the filters' own: smaller states are cleared
    class Chain;

public:
    typedef double Pair __attribute__((vector_size(16)));

    // The paired chain's work on one stereo block as a stage of a caller's own loop over it (in a
    // dispatched kernel): auto stage = pass.begin(), then x = stage(x, i) for each frame i in turn,
    // then stage.end<Width>() with the kernel's vector width. The same arithmetic as saturatePair's,
    // so the same bits.
    class PairPass {
    public:
        class Stage {
        public:
            explicit Stage(const PairPass& pass)
                : mChain(pass.mChain), mAmount(pass.mAmount), mMoving(pass.mMoving), mAdd(pass.mAdd) {
                for (std::uint32_t s = 0; s < kChainSections; ++s) {
                    std::memcpy(&w1[s], &mChain->states[s][0], sizeof(Pair));
                    std::memcpy(&w2[s], &mChain->states[s][2], sizeof(Pair));
                }
            }

            Pair operator()(Pair x, std::size_t i) {
                const double* c = mChain->coefs;
                if (mAdd) {
                    Pair shaped = section(c + 5, section(c, x, w1[0], w2[0]), w1[1], w2[1]);
                    const double a = mMoving ? mAmount[i] : mAmount[0];
                    // Product and sum rounded apart, as the separate passes round them: no fused multiply-add.
                    Pair scaled = Pair{residual(shaped[0]), residual(shaped[1])} * a;
                    asm("" : "+x"(scaled));
                    x = scaled + x;
                } else {
                    section(c + 5, section(c, x, w1[0], w2[0]), w1[1], w2[1]);  // for their state
                }
                return section(c + 15, section(c + 10, x, w1[2], w2[2]), w1[3], w2[3]);
            }

            // Width: the build's vector width in bytes (32: a section's four states cleaned as one vector).
            template <std::size_t Width>
            void end() {
                for (std::uint32_t s = 0; s < kChainSections; ++s) {
                    if constexpr (Width >= 32) {
                        typedef double Quad __attribute__((vector_size(32)));
                        const Quad both =
                            qsd::keptLanes(__builtin_shufflevector(w1[s], w2[s], 0, 1, 2, 3), kStateFloor);
                        std::memcpy(mChain->states[s], &both, sizeof(Quad));
                    } else {
                        const Pair a = qsd::keptLanes(w1[s], kStateFloor), b = qsd::keptLanes(w2[s], kStateFloor);
                        std::memcpy(&mChain->states[s][0], &a, sizeof(Pair));
                        std::memcpy(&mChain->states[s][2], &b, sizeof(Pair));
                    }
                }
            }

        private:
            Chain* const mChain;
            const double* const mAmount;
            const bool mMoving, mAdd;
            Pair w1[kChainSections], w2[kChainSections];
        };

        PairPass() = default;
        PairPass(Chain* chain, const double* amount, bool moving, bool add)
            : mChain(chain), mAmount(amount), mMoving(moving), mAdd(add) {}

        // The chain's states loaded, until end.
        Stage begin() const { return Stage(*this); }

    private:
        Chain* mChain = nullptr;
        const double* mAmount = nullptr;
        bool mMoving = false, mAdd = false;
    };

    // saturatePair's work on a block of n > 0 frames (amount and moving as there) as a pass, when the
    // chain is paired; false, with nothing changed, when it is not (saturatePair pairs it).
    bool pairPass(const double* amount, bool moving, PairPass& pass) {
        if (!mPaired) return false;
        pass = PairPass(&mChain, amount, moving, moving || amount[0] != 0.0);
        return true;
    }

private:
    // Its coefficients, gathered once when the designs are settled, and its sections' states, both
    // channels side by side (w1 of both channels, then w2), gathered from the filters when it is
    // paired and written back to them (homes) when it is given up.
    class Chain {
    public:
        double coefs[5 * kChainSections];
        alignas(32) double states[kChainSections][4];
        double* homes[kChainSections][2];
    };

    // saturatePair before the chain is paired: pairs it where the designs allow, else runs the
    // filters one by one.
    [[gnu::noinline]] void saturatePairUnpaired(double* x0, double* x1, double* s0, double* s1, const double* amount,
                                                bool moving, std::uint32_t n) {
        if (pair()) {
            if (n == 0) return;
            runPaired(&mChain, x0, x1, amount, moving, moving || amount[0] != 0.0, n);
            return;
        }
        std::memcpy(s0, x0, sizeof(double) * n);
        std::memcpy(s1, x1, sizeof(double) * n);
        QSDBiquad<double>* const shapeLeft[] = {mLowPass->mBiquads[0], mShelf->mBiquads[0]};
        QSDBiquad<double>* const shapeRight[] = {mLowPass->mBiquads[1], mShelf->mBiquads[1]};
        qsd::processBiquadPair(shapeLeft, shapeRight, 2, s0, s1, n);
        if (moving || amount[0] != 0.0) {
            const double scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
            for (double* s : {s0, s1})
                vDSP_vtabiD(s, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, s, 1, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const double a = moving ? amount[i] : amount[0];
                x0[i] = s0[i] * a + x0[i];
                x1[i] = s1[i] * a + x1[i];
            }
        }
        qsd::processBiquadPair(&mHighPass->mBiquads[0], &mHighPass->mBiquads[1], 1, x0, x1, n);
    }

    // The paired chain over n > 0 frames; add: the residual is added (an amount other than 0).
    [[gnu::noinline]] static void runPaired(Chain* chain, double* x0, double* x1, const double* amount, bool moving,
                                            bool add, std::uint32_t n) {
        qsd::dispatchKernelWithWidth(
            [](auto width, Chain* chain, double* x0, double* x1, const double* amount, bool moving, bool add,
               std::uint32_t n) { runChain<width>(*chain, x0, x1, amount, moving, add, n); },
            chain, x0, x1, amount, moving, add, n);
    }

    // One direct-form II section, both channels in the lanes; the older state's term first, as the
    // pair filter sums them.
    static Pair section(const double* c, Pair v, Pair& w1, Pair& w2) { return qsd::biquadPairSection(c, v, w1, w2); }

    // The residual table at one position, interpolated as the platform's table lookup does it.
    static double residual(double x) {
        return qsd::analogTableValue(QSDAnalogSat24Table, kQSDAnalogSat24Used, kQSDAnalogSat24Scale,
                                     kQSDAnalogSat24Offset, x);
    }

    // Width: the build's vector width in bytes (32: a section's four states cleaned as one vector).
    template <std::size_t Width>
    static void runChain(Chain& chain, double* x0, double* x1, const double* amount, bool moving, bool add,
                         std::uint32_t n) {
        PairPass::Stage stage = PairPass(&chain, amount, moving, add).begin();
        // At least one sample (n > 0): the states stay in registers from the loads to the stores.
        std::size_t i = 0;
        do {
            const Pair x = stage(Pair{x0[i], x1[i]}, i);
            x0[i] = x[0];
            x1[i] = x[1];
        } while (++i < n);
        stage.template end<Width>();
    }

    // Both channels' filters settled on the same designs of the chain's section counts.
    bool paired() const {
        const QSDBiquadM<double>* const filters[] = {mLowPass.get(), mShelf.get(), mHighPass.get()};
        const std::uint32_t sections[] = {1, 1, 2};
        for (int f = 0; f < 3; ++f) {
            const QSDBiquad<double>& l = *filters[f]->mBiquads[0];
            const QSDBiquad<double>& r = *filters[f]->mBiquads[1];
            for (const QSDBiquad<double>* b : {&l, &r})
                if (b->mPending || b->mCrossfading || b->mActive.mNumSections != sections[f]) return false;
            for (std::uint32_t k = 0; k < 5 * sections[f]; ++k)
                if (std::bit_cast<std::uint64_t>(l.mActive.mCoefs[k]) !=
                    std::bit_cast<std::uint64_t>(r.mActive.mCoefs[k]))
                    return false;
        }
        return true;
    }

    // paired() holding: mChain gathered (the designs never change after that; the states until the
    // chain is given up).
    bool pair() {
        if (!paired()) return false;
        QSDBiquad<double>* const* lp = mLowPass->mBiquads.get();
        QSDBiquad<double>* const* sh = mShelf->mBiquads.get();
        QSDBiquad<double>* const* hp = mHighPass->mBiquads.get();
        for (std::uint32_t i = 0; i < 5; ++i) {
            mChain.coefs[i] = lp[0]->mActive.mCoefs[i];
            mChain.coefs[5 + i] = sh[0]->mActive.mCoefs[i];
            mChain.coefs[10 + i] = hp[0]->mActive.mCoefs[i];
            mChain.coefs[15 + i] = hp[0]->mActive.mCoefs[5 + i];
        }
        const QSDBiquad<double>* const filters[kChainSections] = {lp[0], sh[0], hp[0], hp[0]};
        const QSDBiquad<double>* const right[kChainSections] = {lp[1], sh[1], hp[1], hp[1]};
        for (std::uint32_t s = 0; s < kChainSections; ++s) {
            const std::uint32_t at = s == 3 ? 2 : 0;  // the high-pass's second section
            double* const homes[2] = {filters[s]->mActive.mState.get() + at, right[s]->mActive.mState.get() + at};
            mChain.homes[s][0] = homes[0], mChain.homes[s][1] = homes[1];
            const double states[4] = {homes[0][0], homes[1][0], homes[0][1], homes[1][1]};
            std::copy_n(states, 4, mChain.states[s]);
        }
        mPaired = true;
        return true;
    }

    // Writes the chain's states back to the filters and gives it up (nothing when not paired).
    void releaseChain() {
        if (!mPaired) return;
        for (std::uint32_t s = 0; s < kChainSections; ++s)
            for (int l = 0; l < 2; ++l)
                mChain.homes[s][l][0] = mChain.states[s][l], mChain.homes[s][l][1] = mChain.states[s][2 + l];
        mPaired = false;
    }

    bool mPaired = false;  // pair() held, and mChain holds the states
    Chain mChain{};
    std::unique_ptr<QSDBiquadM<double>> mLowPass;   // 2 kHz, order 1
    std::unique_ptr<QSDBiquadM<double>> mShelf;     // 200 Hz low shelf, +12 dB
    std::unique_ptr<QSDBiquadM<double>> mHighPass;  // 6 Hz, order 4
};
