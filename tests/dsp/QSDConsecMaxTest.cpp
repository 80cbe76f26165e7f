/*
 * Checks that QSDConsecMax writes, for each output index i, the maximum of input[i .. i+window-1],
 * so every call needs n + window - 1 input samples. A brute-force scan is the reference across
 * four signal shapes, several window lengths and several run lengths. analyze is expected to start
 * fresh on each call. analyzeNext is expected to continue a stream cut into runs. A zero window
 * must fail its contract check, and analyze must stay off the allocator, locks and system calls.
 */
#include <QSDConsecMax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

// Reference: each output scans its whole window, so input must hold n + window - 1 samples, e.g.
// window 3, n 2 reads input[0..3].
std::vector<double> bruteForce(const std::vector<double>& input, std::uint32_t window, std::uint32_t n) {
    std::vector<double> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = *std::max_element(input.begin() + i, input.begin() + i + window);
    return out;
}

// Pairs a label for failure messages with a generator that takes the sample count.
struct Signal {
    const char* name;
    std::vector<double> (*make)(std::size_t);
};

std::vector<double> noise(std::size_t size) {
    // A fixed seed keeps every run and every window case on the same samples.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(size);
    for (auto& x : v) x = u(rng);
    return v;
}
std::vector<double> decaying(std::size_t size) {
    std::vector<double> v(size);
    // Every 300 samples the value is 2.0, then it decays as 0.995^k (i = 301 gives 0.995), so each
    // peak leaves the window while smaller values remain.
    for (std::size_t i = 0; i < size; ++i) v[i] = (i % 300 == 0 ? 1.0 : 0.0) + std::pow(0.995, double(i % 300));
    return v;
}
std::vector<double> rising(std::size_t size) {
    std::vector<double> v(size);
    // Strictly increasing: each window's maximum is its newest sample.
    for (std::size_t i = 0; i < size; ++i) v[i] = double(i);
    return v;
}
std::vector<double> ties(std::size_t size) {  // plateaus of equal maxima
    std::vector<double> v(size);
    // Runs of 7 equal values cycling 0, 1, 2, so one window can hold several equal maxima.
    for (std::size_t i = 0; i < size; ++i) v[i] = double((i / 7) % 3);
    return v;
}

TEST(ConsecMax, MatchesTheMaximumOfEveryWindow) {
    const std::uint32_t maxFrames = 512;
    // One object is reused across every case, so each analyze must replace all n outputs. No n
    // exceeds the 512 frames it was built for.
    QSDConsecMax<double> peak(maxFrames);
    for (const Signal& s :
         {Signal{"noise", noise}, Signal{"decaying", decaying}, Signal{"rising", rising}, Signal{"ties", ties}}) {
        for (std::uint32_t window : {1u, 2u, 5u, 64u, 300u}) {
            for (std::uint32_t n : {1u, 17u, maxFrames}) {
                const auto input = s.make(n + window - 1);
                peak.analyze(input.data(), window, n);
                const auto expected = bruteForce(input, window, n);
                // Exact equality holds because a maximum selects an input value without
                // arithmetic.
                for (std::uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(peak.mOutput[i], expected[i]) << s.name << " W " << window << " n " << n << " i " << i;
            }
        }
    }
}

TEST(ConsecMax, SinglePeakHoldsForTheWindowBeforeIt) {
    QSDConsecMax<double> peak(100);
    std::vector<double> input(100 + 9, 0.1);
    input[50] = 2.0;
    // Output i covers inputs i..i+9, so the peak at 50 shows in outputs 41 through 50 only.
    peak.analyze(input.data(), 10, 100);
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(peak.mOutput[i], (i >= 41 && i <= 50) ? 2.0 : 0.1) << i;
}

// Nothing carries over: a second call with a quieter run does not see the first call's peak.
TEST(ConsecMax, CallsAreIndependent) {
    QSDConsecMax<double> peak(64);
    std::vector<double> loud(64 + 15, 0.0);
    loud[70] = 5.0;  // its maximum sits late in the last window when the call ends
    // The last output window, i = 63, spans samples 63..78 and so holds the peak at 70.
    peak.analyze(loud.data(), 16, 64);
    std::vector<double> quiet(64 + 15, 0.25);
    peak.analyze(quiet.data(), 16, 64);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(peak.mOutput[i], 0.25);
}

// One stream cut into runs of varied length: each run carried on from the last gives the maximum of
// every window of the whole stream, a peak leaving mid-run or just before a run's end included.
TEST(ConsecMax, CarriedRunsMatchTheWholeStream) {
    const std::uint32_t window = 14, total = 700;
    for (const Signal& s :
         {Signal{"noise", noise}, Signal{"decaying", decaying}, Signal{"rising", rising}, Signal{"ties", ties}}) {
        const auto input = s.make(total + window - 1);
        const auto expected = bruteForce(input, window, total);
        QSDConsecMax<double> peak(64);
        std::uint32_t at = 0;
        for (std::uint32_t run = 0; at < total; ++run) {
            // Run lengths are 1 + (run*7) % 40, i.e. 1, 8, 15, 22, ..., at most 40 and so within
            // the 64-frame size, clipped to what is left of the 700 samples.
            const std::uint32_t n = std::min(total - at, std::uint32_t(1 + (run * 7) % 40));
            // Only the first run starts fresh; later runs pass just their own new start pointer,
            // and the outputs must still index the whole-stream reference at at + i.
            if (run == 0)
                peak.analyze(input.data() + at, window, n);
            else
                peak.analyzeNext(input.data() + at, window, n);
            for (std::uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(peak.mOutput[i], expected[at + i]) << s.name << " " << at + i;
            at += n;
        }
    }
}

TEST(ConsecMaxDeath, EmptyWindowIsAContractFailure) {
    // The threadsafe style re-runs the test binary for the dying statement, which keeps the death
    // test reliable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QSDConsecMax<double> peak(8);
    std::vector<double> input(8, 0.0);
    // The message must name the function, the header with a line number, and the failed condition.
    EXPECT_DEATH(peak.analyze(input.data(), 0, 8), "analyze.*QSDConsecMax\\.h:[0-9]+.*window >= 1");
}

TEST(ConsecMaxRealtime, AnalyzeNeitherAllocatesNorLocksNorCallsTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    QSDConsecMax<double> peak(512);
    const auto input = noise(512 + 63);
    // The scope records allocations, locks and system calls made between its creation and stop();
    // the object and input are built before it.
    qsd::test::RealtimeScope scope;
    peak.analyze(input.data(), 64, 512);
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
