#include <mach/mach_time.h>
#include <gtest/gtest.h>

#include <time.h>

namespace {

TEST(MachTime, TimebaseIsNanoseconds) {
    mach_timebase_info_data_t info{0, 0};
    EXPECT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
    EXPECT_EQ(info.numer, 1u);
    EXPECT_EQ(info.denom, 1u);
    EXPECT_NE(mach_timebase_info(nullptr), KERN_SUCCESS);
}

TEST(MachTime, NeverGoesBackwards) {
    uint64_t previous = mach_absolute_time();
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = mach_absolute_time();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// Ticks are monotonic-clock nanoseconds, so they bracket a CLOCK_MONOTONIC reading.
TEST(MachTime, TicksAreMonotonicClockNanoseconds) {
    const uint64_t before = mach_absolute_time();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t after = mach_absolute_time();
    const uint64_t reading = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    EXPECT_LE(before, reading);
    EXPECT_GE(after, reading);
}

}  // namespace

// A host rendering faster than real time sets the clock by hand; 0 gives it back to the real clock.
TEST(MachTime, ManualTimeHoldsUntilGivenBack) {
    const uint64_t real = mach_absolute_time();
    QSDHostTimeSetManual(5000000000ull);
    EXPECT_EQ(mach_absolute_time(), 5000000000ull);
    EXPECT_EQ(mach_absolute_time(), 5000000000ull) << "a manual clock stands still";
    QSDHostTimeSetManual(5016666667ull);
    EXPECT_EQ(mach_absolute_time(), 5016666667ull);
    QSDHostTimeSetManual(0);
    EXPECT_GE(mach_absolute_time(), real);
}
