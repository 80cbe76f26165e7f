// Every delay line of every effect is made to fail in turn, at Initialize (the host-rate instance
// and, in the HQ build, the oversampled one) and in a background HQ rebuild: Initialize fails with
// kAudioUnitErr_FailedInitialization and renders silence, a failed rebuild is never swapped in, and
// memory coming back brings the effect back.
#include <gtest/gtest.h>

#include <TPCircularBufferFaults.h>

#include <cstdio>
#include <functional>

#include "QSDEffectEngine.h"

namespace {

using qsd::test::EffectEngine;

std::uint32_t ringsOf(const std::function<void()>& operation) {
    const std::uint32_t before = qsd::test::ringInitCount();
    operation();
    return qsd::test::ringInitCount() - before;
}

TEST(EffectRingFailure, EveryRingThatCannotBeCreatedFailsInitializeCleanly) {
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        for (double rate : {44100.0, 192000.0}) {
            SCOPED_TRACE(std::string(d->codeName) + " at " + std::to_string(int(rate)));
            EffectEngine e(*d);
            OSStatus status = -1;
            const std::uint32_t rings = ringsOf([&] { status = e.init(rate); });
            ASSERT_EQ(status, noErr);
            e.engine->cleanup();
            ASSERT_GE(rings, 2u);
            for (std::uint32_t n = 1; n <= rings; ++n) {
                SCOPED_TRACE("ring " + std::to_string(n));
                qsd::test::failRingInitAt(n);
                EXPECT_EQ(e.init(rate), kAudioUnitErr_FailedInitialization);
                qsd::test::failRingInitAt(0);
                EXPECT_EQ(e.renderLevel(0.5f), 0.0f) << "a failed Initialize renders silence";
                e.engine->cleanup();
            }
            ASSERT_EQ(e.init(rate), noErr);
            EXPECT_GT(e.renderLevel(0.25f, 12), 0.01f) << "initialises and renders once memory is back";
            std::printf("[ rings    ] %-6s %6d Hz: %u creation sites, each failed in turn\n", d->codeName, int(rate),
                        rings);
        }
    }
}

// Renders blocks of a quiet signal (the render thread is this one) until `done`, letting the
// queued build or deletion finish after each block. False after a second of audio.
bool renderUntil(EffectEngine& e, const std::function<bool()>& done) {
    for (int b = 0; b < 100; ++b) {
        e.engine->waitForQueuedBlocks();
        if (done()) return true;
        EXPECT_FALSE(std::isnan(e.renderLevel(0.1f))) << "block " << b;
    }
    e.engine->waitForQueuedBlocks();
    return done();
}

// With one instance playing and the other freed, a switch rebuilds the other on the queue (the
// host-rate instance when HQ Mode goes off, the HQ instance when it goes on); every ring of it
// fails in turn. The playing instance keeps playing at its own latency, the switch settles, and
// a later toggle then switches.
TEST(EffectRingFailure, ARebuildThatCannotCreateARingIsNeverSwappedIn) {
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        if (d->hqParameter < 0) continue;
        EffectEngine e(*d);
        ASSERT_EQ(e.init(44100), noErr);
        e.renderLevel(0.1f);  // rendering: every switch from here on builds on the queue and fades
        auto settled = [&](bool hq) { return e.engine->hqActive() == hq && !e.engine->switchPending(); };
        auto switchTo = [&](bool hq) {
            e.setHQ(hq);
            return renderUntil(e, [&] { return settled(hq); });
        };
        UInt32 latency[2] = {e.engine->getLatencyInSamps(), 0};
        ASSERT_TRUE(switchTo(true));
        latency[1] = e.engine->getLatencyInSamps();
        ASSERT_NE(latency[1], latency[0]);

        for (bool rebuilt : {false, true}) {
            SCOPED_TRACE(std::string(d->codeName) + (rebuilt ? ": HQ instance" : ": host-rate instance"));
            const bool playing = !rebuilt;
            ASSERT_TRUE(switchTo(playing));  // the instance to rebuild is freed
            const std::uint32_t rings = ringsOf([&] { ASSERT_TRUE(switchTo(rebuilt)); });
            ASSERT_GE(rings, 2u);
            ASSERT_TRUE(switchTo(playing));
            for (std::uint32_t n = 1; n <= rings; ++n) {
                SCOPED_TRACE("ring " + std::to_string(n));
                e.setHQ(playing);  // a toggle: a mode whose build failed is tried again after one
                qsd::test::failRingInitAt(n);
                e.setHQ(rebuilt);
                ASSERT_TRUE(renderUntil(e, [&] { return !e.engine->switchPending(); })) << "the switch settles";
                qsd::test::failRingInitAt(0);
                ASSERT_FALSE(std::isnan(e.renderLevel(0.1f, 4)));
                EXPECT_TRUE(settled(playing)) << "the failed instance is not swapped in";
                EXPECT_EQ(e.engine->getLatencyInSamps(), latency[playing]) << "the latency of what plays";
            }
            // A later toggle works: back to the mode that plays, then the switch builds afresh.
            e.setHQ(playing);
            ASSERT_TRUE(switchTo(rebuilt));
            EXPECT_EQ(e.engine->getLatencyInSamps(), latency[rebuilt]);
            std::printf("[ rings    ] %-6s rebuild of the %s instance: %u creation sites, each failed in turn\n",
                        d->codeName, rebuilt ? "HQ" : "host-rate", rings);
        }
    }
}

}  // namespace
