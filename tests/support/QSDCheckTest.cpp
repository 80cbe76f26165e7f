// Failed contract checks: they stop the process, except inside a render scope in the silencing
// mode, where they answer false, are recorded without touching the system and are logged once.
#include <QSDCheck.h>
#include <QSDRealtimeChecker.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Restores the test programs' mode (stop) after each test.
class ContractChecks : public ::testing::Test {
protected:
    void TearDown() override { qsd::setContractFailureMode(qsd::ContractFailureMode::stop); }
};

bool checkFrames(unsigned n) { return QSDCheck("vRamp", n <= 512u); }

bool checkFramesInRenderScope(unsigned n, bool* silenced) {
    qsd::RenderContractScope scope;
    const bool held = checkFrames(n);
    *silenced = scope.failed();
    return held;
}

using ContractChecksDeathTest = ContractChecks;

TEST_F(ContractChecksDeathTest, StopWithTheOperationFileLineAndExpressionWhereverTheyMustStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* message = "QSD contract failed in vRamp .*QSDCheckTest.cpp:[0-9]+.*n <= 512u";
    bool silenced = false;
    // The stopping mode stops inside a render scope too; the silencing mode outside one.
    EXPECT_DEATH(checkFramesInRenderScope(513, &silenced), message);
    qsd::setContractFailureMode(qsd::ContractFailureMode::silenceOnRender);
    EXPECT_DEATH(checkFrames(513), message);
}

TEST_F(ContractChecks, InsideARenderScopeTheSilencingModeRecordsTheFirstFailureAndLogsItOnce) {
    qsd::setContractFailureMode(qsd::ContractFailureMode::silenceOnRender);
    bool silenced = true;
    EXPECT_TRUE(checkFramesInRenderScope(512, &silenced));
    EXPECT_FALSE(silenced);

    const unsigned before = qsd::renderContractFailures();
    bool held[2], silencedNow[2];
    {
        qsd::test::RealtimeScope realtime;
        held[0] = checkFramesInRenderScope(600, &silencedNow[0]);
        held[1] = checkFramesInRenderScope(700, &silencedNow[1]);
        if (qsd::test::realtimeCheckerAvailable()) {
            EXPECT_TRUE(realtime.clean()) << realtime.describe();
        }
    }
    EXPECT_FALSE(held[0] || held[1]);
    EXPECT_TRUE(silencedNow[0] && silencedNow[1]);
    EXPECT_EQ(qsd::renderContractFailures(), before + 2);
    const qsd::ContractFailure first = qsd::firstRenderContractFailure();
    ASSERT_NE(first.operation, nullptr);
    EXPECT_STREQ(first.operation, "vRamp");
    EXPECT_STREQ(first.expression, "n <= 512u");

    testing::internal::CaptureStderr();
    qsd::reportContractFailures();
    qsd::reportContractFailures();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "QSD contract failed on the render thread in vRamp";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once: " << log;
}

}  // namespace
