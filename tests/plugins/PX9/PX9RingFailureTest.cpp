// Every delay line a PX9 instance creates (compressor look-ahead and gain history, wow and flutter,
// the HQ instance's latency pad) is made to fail in turn: init throws std::bad_alloc, which the
// engine turns into a failed Initialize, instead of leaving a missing ring for the render thread.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <TPCircularBufferFaults.h>

#include <new>

namespace {

TEST(PX9RingFailure, EveryLineThatCannotBeCreatedFailsInit) {
    constexpr UInt32 kFrames = 512, kChannels = 2;
    for (UInt32 factor : {1u, 4u}) {
        SCOPED_TRACE(factor);
        auto init = [&](QSDPX9DSP& dsp) { dsp.init(factor * kFrames, factor * 48000.0, kChannels, kChannels, factor); };
        const std::uint32_t before = qsd::test::ringInitCount();
        {
            QSDPX9DSP dsp;
            init(dsp);
            dsp.cleanup();
        }
        const std::uint32_t rings = qsd::test::ringInitCount() - before;
        // Look-ahead, history and wow lines, plus the pad line in HQ: one ring per channel each.
        EXPECT_EQ(rings, kChannels * (factor > 1 ? 4 : 3));
        for (std::uint32_t n = 1; n <= rings; ++n) {
            SCOPED_TRACE(n);
            QSDPX9DSP dsp;
            qsd::test::failRingInitAt(n);
            EXPECT_THROW(init(dsp), std::bad_alloc);
            qsd::test::failRingInitAt(0);
        }
    }
}

}  // namespace
