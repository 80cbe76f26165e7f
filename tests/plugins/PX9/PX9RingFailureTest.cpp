// An HQ PX9 instance whose latency pad line cannot be created fails its init (which the engine
// turns into a failed Initialize) instead of reading a missing ring at render time.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <TPCircularBufferFaults.h>

#include <new>

namespace {

TEST(PX9RingFailure, AnHQInstanceWhosePadLineCannotBeCreatedFailsInit) {
    constexpr UInt32 kFactor = 4, kFrames = 512, kChannels = 2;
    const std::uint32_t before = qsd::test::ringInitCount();
    {
        QSDPX9DSP dsp;
        dsp.init(kFactor * kFrames, kFactor * 48000.0, kChannels, kChannels, kFactor);
        dsp.cleanup();
    }
    const std::uint32_t rings = qsd::test::ringInitCount() - before;
    ASSERT_GE(rings, kChannels);
    // The pad line is the last line an HQ instance creates: fail each of its rings.
    for (std::uint32_t n = rings - kChannels + 1; n <= rings; ++n) {
        SCOPED_TRACE(n);
        QSDPX9DSP dsp;
        qsd::test::failRingInitAt(n);
        EXPECT_THROW(dsp.init(kFactor * kFrames, kFactor * 48000.0, kChannels, kChannels, kFactor), std::bad_alloc);
        qsd::test::failRingInitAt(0);
    }
}

}  // namespace
