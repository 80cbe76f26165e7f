// The limiters' target against its law, computed with the library's logarithm: 0 at or below the
// ceiling of -0.1 dBFS (also for peaks far below it, whose logarithm is skipped), the reduction to the
// ceiling times the slope above it, for runs of every length; and whether any target of a run is not 0.
#include <QSDLimiterTarget.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Vectors of four doubles pass only between functions inlined into one kernel.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

TEST(LimiterTarget, FollowsTheCeilingLawOnBothSidesOfTheCeiling) {
    const double ceiling = std::pow(10.0, -0.1 / 20);
    const std::vector<double> peaks = {0.0,     1e-300,           0.5, 0.97999, 0.98, 0.985, ceiling * 0.999,
                                       ceiling, ceiling * 1.0001, 1.0, 2.0,     1e30, 0.1,   0.979};
    for (const double slope : {1.0, 0.5}) {
        for (std::size_t n = 1; n <= peaks.size(); ++n) {
            std::vector<double> target(n, -1.0);
            const bool reducing = qsd::limiterTargets(peaks.data(), slope, target.data(), std::uint32_t(n));
            bool anyWanted = false;
            for (std::size_t i = 0; i < n; ++i) {
                const double level = 20 * std::log10(peaks[i]);
                const double want = level > -0.1 ? (-0.1 - level) * slope : 0.0;
                EXPECT_NEAR(target[i], want, 1e-9) << "peak " << peaks[i] << ", n " << n;
                if (want == 0.0) {
                    EXPECT_EQ(target[i], 0.0) << "peak " << peaks[i];
                }
                anyWanted |= want != 0.0;
            }
            EXPECT_EQ(reducing, anyWanted) << "n " << n;
        }
    }
}

// Several runs in one call give each run's targets to the bit, and name the runs that reduce.
TEST(LimiterTarget, RowsGiveEachRunsTargetsAndTheRunsThatReduce) {
    const std::vector<std::vector<double>> rows = {
        {0.1, 0.5, 0.2, 0.9, 0.3, 0.97},     // all below: no reduction
        {0.5, 1.2, 0.99, 0.3, 2.0, 0.5},     // some above
        {3.0, 3.0, 3.0, 3.0, 3.0, 3.0},      // all above
        {0.0, 0.0, 1e-300, 0.0, 0.98, 0.5},  // below, one peak at the vector shortcut's edge
    };
    for (std::uint32_t n = 1; n <= 6; ++n) {
        std::vector<std::vector<double>> got(rows.size(), std::vector<double>(n, -1.0));
        std::vector<const double*> peaks;
        std::vector<double*> targets;
        for (std::size_t r = 0; r < rows.size(); ++r) peaks.push_back(rows[r].data()), targets.push_back(got[r].data());
        const std::uint32_t reducing =
            qsd::limiterTargetRows(peaks.data(), targets.data(), std::uint32_t(rows.size()), 0.75, n);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<double> want(n, -1.0);
            const bool any = qsd::limiterTargets(rows[r].data(), 0.75, want.data(), n);
            EXPECT_EQ(std::memcmp(got[r].data(), want.data(), sizeof(double) * n), 0) << "row " << r << ", n " << n;
            EXPECT_EQ((reducing >> r) & 1u, any ? 1u : 0u) << "row " << r << ", n " << n;
        }
    }
}

// The shortcut a limiter takes before the targets: true only when no peak of any run reaches
// kLimiterClearlyBelow (in the pairs or in an odd last frame), and then every target is 0.
TEST(LimiterTarget, ClearlyBelowOnlyWhenNoPeakOfAnyRunReachesIt) {
    const double edge = qsd::kLimiterClearlyBelow;
    const std::vector<double> quiet = {0.1, 0.97, 0.0, 0.5, 0.9, 0.3};
    struct Case {
        const char* what;
        std::vector<double> other;  // the second run
    };
    const std::vector<Case> cases = {
        {"both quiet", {0.2, 0.2, 0.979, 0.0, 0.5, 0.4}},
        {"edge in a pair", {0.2, edge, 0.1, 0.0, 0.5, 0.4}},
        {"edge in the last frame", {0.2, 0.1, 0.1, 0.0, edge}},
        {"loud from the start", {5.0, 0.1, 0.1, 0.0, 0.5, 0.4}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t n = 1; n <= c.other.size(); ++n) {
            const double* peaks[] = {quiet.data(), c.other.data()};
            bool wanted = true;
            for (std::uint32_t i = 0; i < n; ++i) wanted = wanted && quiet[i] < edge && c.other[i] < edge;
            const bool clear = qsd::limiterPeaksClearlyBelow(peaks, 2, n);
            EXPECT_EQ(clear, wanted) << c.what << ", n " << n;
            std::vector<double> t0(n, -1.0), t1(n, -1.0);
            double* targets[] = {t0.data(), t1.data()};
            const std::uint32_t reducing = qsd::limiterTargetRows(peaks, targets, 2, 1.0, n);
            if (clear) {
                EXPECT_EQ(reducing, 0u) << c.what << ", n " << n;
                for (std::uint32_t i = 0; i < n; ++i) {
                    EXPECT_EQ(t0[i], 0.0);
                    EXPECT_EQ(t1[i], 0.0);
                }
            }
        }
        const double* peaks[] = {quiet.data(), c.other.data()};
        EXPECT_TRUE(qsd::limiterPeaksClearlyBelow(peaks, 1, 6)) << "the first run alone, " << c.what;
    }
}

}  // namespace
