// The render thread takes no page fault: a fresh page costs microseconds (tens of them on some
// virtual machines), so every page a block uses must be present before the block runs. The
// instance that plays from Initialize is touched by Initialize; an HQ switch touches the coming
// instance (and, into HQ, the engine's oversampling buffers) on the queue before the swap. Faults
// are counted on the rendering thread only, inside the render calls only.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "QSDEffectEngine.h"
#include "QSDPageFaults.h"

namespace {

using qsd::test::EffectEngine;

constexpr double kRate = 48000;
constexpr int kBlocks = 8;        // first blocks counted after Initialize
constexpr int kAfterSwitch = 12;  // blocks counted after a switch settles: the 50 ms fade-in and more
constexpr int kMaxWaitBlocks = 20000;

// Renders a quiet sine on this thread from buffers made beforehand; counts the faults inside the
// engine's render calls.
class CountingRender {
public:
    explicit CountingRender(EffectEngine& e) : mE(e) {
        for (UInt32 c = 0; c < 2; ++c) {
            mIn[c].assign(EffectEngine::kBlock, 0.0f);
            mOut[c].assign(EffectEngine::kBlock, 0.0f);
        }
        for (auto* list : {inList(), outList()}) list->mNumberBuffers = 2;
        for (UInt32 c = 0; c < 2; ++c) {
            inList()->mBuffers[c] = AudioBuffer{1, EffectEngine::kBlock * 4, mIn[c].data()};
            outList()->mBuffers[c] = AudioBuffer{1, EffectEngine::kBlock * 4, mOut[c].data()};
        }
    }
    // Faults in `blocks` render calls.
    long render(int blocks) {
        long faults = 0;
        for (int b = 0; b < blocks; ++b) faults += renderOne();
        return faults;
    }
    // Faults in the render calls until `done` holds after one (false if it never does).
    bool renderUntil(const std::function<bool()>& done, long& faults) {
        for (int b = 0; b < kMaxWaitBlocks; ++b) {
            faults += renderOne();
            if (done()) return true;
        }
        return false;
    }

private:
    long renderOne() {
        for (UInt32 i = 0; i < EffectEngine::kBlock; ++i) {
            const float x = 0.25f * float(((mPosition + i) % 109) - 54) / 54.0f;
            mIn[0][i] = x;
            mIn[1][i] = -x;
        }
        mPosition += EffectEngine::kBlock;
        const std::vector<float>& values = mE.values;
        const long before = qsd::test::threadPageFaults();
        mE.engine->render(inList(), outList(), EffectEngine::kBlock, values.data(), UInt32(values.size()));
        return qsd::test::threadPageFaults() - before;
    }
    AudioBufferList* inList() { return reinterpret_cast<AudioBufferList*>(mInStorage.data()); }
    AudioBufferList* outList() { return reinterpret_cast<AudioBufferList*>(mOutStorage.data()); }

    EffectEngine& mE;
    std::vector<float> mIn[2], mOut[2];
    alignas(AudioBufferList) std::array<unsigned char, sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)> mInStorage{},
        mOutStorage{};
    UInt32 mPosition = 0;
};

struct Faults {
    long firstBlocks = -1, intoHQ = -1, outOfHQ = -1, startedInHQ = -1;
};

// One effect's counts: its first blocks at the host rate, a switch into HQ and back while playing,
// and the first blocks of an instance initialised with HQ on.
Faults countFaults(const QSDPluginDescription& d) {
    Faults f;
    EffectEngine e(d);
    if (e.init(kRate) != noErr) return f;
    CountingRender render(e);
    f.firstBlocks = render.render(kBlocks);
    if (!e.hasHQ()) return f;
    auto settled = [&](bool hq) { return e.engine->hqActive() == hq && !e.engine->switchPending(); };
    for (bool hq : {true, false}) {
        long faults = 0;
        e.setHQ(hq);
        if (!render.renderUntil([&] { return settled(hq); }, faults)) return f;
        faults += render.render(kAfterSwitch);
        (hq ? f.intoHQ : f.outOfHQ) = faults;
    }
    EffectEngine started(d);
    started.values[d.hqParameter] = 1;
    if (started.engine->init(EffectEngine::kBlock, kRate, 2, 2, 1.0f) != noErr || !started.engine->hqActive()) return f;
    CountingRender first(started);
    f.startedInHQ = first.render(kBlocks);
    return f;
}

#if defined(QSD_SANITIZED)
// The sanitizers map the shadow of memory they did not allocate (the rings' own mappings) when an
// access first checks it, on whichever thread: only the touches themselves are exercised here.
constexpr bool kCounted = false;
#else
constexpr bool kCounted = true;
#endif

TEST(EffectRenderPageFaults, NoFaultOnTheRenderThreadFromTheFirstBlockAndAcrossHQSwitches) {
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        SCOPED_TRACE(d->codeName);
        // The effect's code is mapped into the process by its first run, and the thread's stack by its
        // deepest call: a first instance renders in both modes, as one had in any process where an
        // effect played before. What is counted is the memory of the instance that follows.
        countFaults(*d);
        const Faults f = countFaults(*d);
        if (std::getenv("QSD_PRINT_FAULTS"))
            std::printf("%-7s first %ld, into HQ %ld, out of HQ %ld, started in HQ %ld\n", d->codeName, f.firstBlocks,
                        f.intoHQ, f.outOfHQ, f.startedInHQ);
        // -1: the step did not happen (no Initialize, no settled switch, not started in HQ).
        EXPECT_GE(f.firstBlocks, 0);
        if (d->hqParameter >= 0) {
            EXPECT_TRUE(f.intoHQ >= 0 && f.outOfHQ >= 0 && f.startedInHQ >= 0);
        }
        if (!kCounted) continue;
        EXPECT_EQ(f.firstBlocks, 0) << "first blocks at the host rate";
        if (d->hqParameter < 0) continue;
        EXPECT_EQ(f.intoHQ, 0) << "switch into HQ while playing";
        EXPECT_EQ(f.outOfHQ, 0) << "switch out of HQ while playing";
        EXPECT_EQ(f.startedInHQ, 0) << "first blocks of an instance initialised in HQ";
    }
}

}  // namespace
