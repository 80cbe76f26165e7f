#include <QSDMidSide.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 512;
const double kRate = 48000;

void fillStereo(QSDAudioBuffer<double>& b, std::uint32_t n, double phase = 0) {
    for (std::uint32_t i = 0; i < n; ++i) {
        b.mData[0][i] = std::sin(0.01 * i + phase);
        b.mData[1][i] = 0.5 * std::cos(0.03 * i + phase);
    }
}

TEST(MidSide, LeftRightAtRestIsUntouchedAndMonoIsNeverConverted) {
    QSDMidSide<double> ms(kFrames, &kRate);
    auto stereo = QSDAudioBuffer<double>::makeOwning(2, kFrames);
    fillStereo(*stereo, kFrames);
    std::vector<double> l(stereo->mData[0], stereo->mData[0] + kFrames),
        r(stereo->mData[1], stereo->mData[1] + kFrames);
    ms.encode(stereo.get(), kFrames);
    ms.decode(stereo.get(), kFrames);
    EXPECT_EQ(std::vector<double>(stereo->mData[0], stereo->mData[0] + kFrames), l);
    EXPECT_EQ(std::vector<double>(stereo->mData[1], stereo->mData[1] + kFrames), r);

    ms.setMidSide(true);  // first destination: taken at once
    auto mono = QSDAudioBuffer<double>::makeOwning(1, kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) mono->mData[0][i] = 0.25 * i;
    ms.encode(mono.get(), kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(mono->mData[0][i], 0.25 * i);
}

TEST(MidSide, MidSideAtRestEncodesAndDecodesBack) {
    QSDMidSide<double> ms(kFrames, &kRate);
    ms.setMidSide(true);
    auto b = QSDAudioBuffer<double>::makeOwning(2, kFrames);
    fillStereo(*b, kFrames);
    std::vector<double> l(b->mData[0], b->mData[0] + kFrames), r(b->mData[1], b->mData[1] + kFrames);
    ms.encode(b.get(), kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(b->mData[0][i], 0.5 * (l[i] + r[i]), 1e-15);
        ASSERT_NEAR(b->mData[1][i], 0.5 * (l[i] - r[i]), 1e-15);
    }
    ms.decode(b.get(), kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(b->mData[0][i], l[i], 1e-15);
        ASSERT_NEAR(b->mData[1][i], r[i], 1e-15);
    }
}

// A switch from left/right to mid/side: the encoded signal starts as left/right, passes through
// silence at the middle of the 100 ms ramp and ends as mid/side.
TEST(MidSide, ASwitchPassesThroughSilenceAtItsMidpoint) {
    const std::uint32_t total = 6000;  // 125 ms at 48 kHz, longer than the ramp
    QSDMidSide<double> ms(total, &kRate);
    auto b = QSDAudioBuffer<double>::makeOwning(2, total);
    for (std::uint32_t i = 0; i < total; ++i) b->mData[0][i] = 1.0, b->mData[1][i] = 0.5;  // M 0.75, S 0.25
    ms.setMidSide(false);  // the first destination is taken at once: at rest in left/right
    ms.setMidSide(true);
    ms.encode(b.get(), total);
    const double* r = ms.mRamp->rampBuffer();
    EXPECT_NEAR(b->mData[0][0], 1.0, 1e-3);
    EXPECT_NEAR(b->mData[0][total - 1], 0.75, 1e-12);
    EXPECT_NEAR(b->mData[1][total - 1], 0.25, 1e-12);
    std::uint32_t mid = 0;
    while (mid < total && r[mid] < 0.5) ++mid;
    ASSERT_LT(mid, total);
    EXPECT_NEAR(mid / kRate, 0.05, 0.005);  // the middle of a 100 ms ramp
    EXPECT_LT(std::fabs(b->mData[0][mid]), 1e-3);
    EXPECT_LT(std::fabs(b->mData[1][mid]), 1e-3);
}

}  // namespace
