/*
 * These tests check that qsd::ScopedFlushDenormals turns on flush-to-zero and denormals-are-zero
 * for its lifetime, and that leaving its scope restores the exact previous mode, even for nested
 * guards. The rounding mode must be left untouched. Two probes read the mode from arithmetic on
 * denormals, and both tests skip on non-x86 builds.
 */
#include <QSDDenormals.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>

namespace {

// volatile keeps the arithmetic at run time, under the mode being tested.
volatile float gDenormal = FLT_MIN / 4.0f;
volatile float gHalf = 0.5f;
volatile float gOne = 1.0f;

// FLT_MIN * 0.5 is a denormal, so it reads as zero only when results are flushed.
bool flushesResults() { return FLT_MIN * gHalf == 0.0f; }         // FTZ: a denormal result becomes 0
// gDenormal is FLT_MIN / 4; multiplying it by 1 keeps it denormal unless the input is read as
// zero.
bool readsDenormalsAsZero() { return gDenormal * gOne == 0.0f; }  // DAZ: a denormal input reads as 0

TEST(ScopedFlushDenormals, FlushesInsideAndRestoresAfter) {
#if !defined(QSD_DENORMALS_X86)
    GTEST_SKIP() << "denormal flushing is x86-only so far";
#endif
    // A mode left over from elsewhere would make every later expectation meaningless, so stop
    // here.
    ASSERT_FALSE(flushesResults());
    ASSERT_FALSE(readsDenormalsAsZero());
    {
        qsd::ScopedFlushDenormals guard;
        EXPECT_TRUE(flushesResults());
        EXPECT_TRUE(readsDenormalsAsZero());
        {
            qsd::ScopedFlushDenormals nested;
            EXPECT_TRUE(flushesResults());
        }
        EXPECT_TRUE(flushesResults()) << "an inner guard restores the outer guard's mode";
    }
    EXPECT_FALSE(flushesResults());
    EXPECT_FALSE(readsDenormalsAsZero());
}

TEST(ScopedFlushDenormals, KeepsTheCallersOtherSettings) {
#if !defined(QSD_DENORMALS_X86)
    GTEST_SKIP() << "denormal flushing is x86-only so far";
#else
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
    const unsigned callers = _mm_getcsr();
    {
        qsd::ScopedFlushDenormals guard;
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    }
    EXPECT_EQ(_mm_getcsr(), callers) << "the caller's exact mode comes back";
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(before);
#endif
}

}  // namespace
