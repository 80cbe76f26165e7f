// Okrel's colour stages on their own: Color 0 leaves the clip stage out and the saturation stage a
// 6 Hz high-pass; loud content above 125 Hz is clipped while the band below stays clean.
#include <gtest/gtest.h>

#include <QSDOkrelClipColour.h>
#include <QSDOkrelParameters.h>
#include <QSDOkrelSaturation.h>

#include <cmath>
#include <vector>

#include "QSDTableDefaults.h"

namespace {

constexpr std::uint32_t kBlock = 512;

struct Colour {
    QSDOkrelClipColour clip;
    QSDOkrelSaturation saturation;
    std::vector<QSDParameterRecord> records = qsd::test::defaultRecords(QSDOkrelParameters::kRows);
    std::unique_ptr<QSDAudioBuffer<double>> buffer = QSDAudioBuffer<double>::makeOwning(1, kBlock);
    Colour(double fs, float color) {
        const auto setup = QSDStageSetup::make(kBlock, fs, 1, 1, 1);
        clip.init(setup);
        saturation.init(setup);
        records[QSDOkrelParameters::kColor].value = color;
    }
    ~Colour() {
        saturation.cleanup();
        clip.cleanup();
    }
    // Runs x through the clip stage (and the saturation when asked) block by block; Color counts as
    // changed in the first block only.
    std::vector<double> run(std::vector<double> x, bool saturate) {
        for (size_t pos = 0; pos < x.size(); pos += kBlock) {
            const auto n = std::uint32_t(std::min<size_t>(kBlock, x.size() - pos));
            std::copy_n(x.begin() + long(pos), n, buffer->mData[0]);
            clip.process(*buffer, n, records.data());
            if (saturate) saturation.process(*buffer, n, records.data());
            for (QSDParameterRecord& r : records) r.changed = false;
            std::copy_n(buffer->mData[0], n, x.begin() + long(pos));
        }
        return x;
    }
};

std::vector<double> sine(size_t n, double hz, double amplitude, double fs) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * M_PI * hz * double(i) / fs);
    return x;
}

double peak(const std::vector<double>& x, size_t from) {
    double p = 0;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

TEST(OkrelColour, ColorZeroIsTheInputThenA6HzHighPass) {
    const double fs = 48000;
    Colour c(fs, 0);
    const auto x = sine(9600, 1000, 3.0, fs);
    EXPECT_EQ(c.run(x, false), x) << "the clip stage returns its input exactly";
    Colour s(fs, 0);
    const auto y = s.run(sine(48000, 3, 0.5, fs), true);
    EXPECT_NEAR(peak(y, 24000) / 0.5, 1 / std::sqrt(1 + std::pow(6.0 / 3.0, 8)), 0.01) << "4th-order high-pass at 6 Hz";
}

TEST(OkrelColour, LoudHighsAreClippedAndQuietLowsPassClean) {
    const double fs = 48000;
    struct Case {
        double hz, amplitude, minRatio, maxRatio;  // output peak over input peak
    } cases[] = {
        {60, 0.01, 0.99, 1.01},    // -40 dBFS at 60 Hz through Color 200: level unchanged
        {4000, 0.01, 0.99, 1.01},  // small signals pass: the table has slope 1 at 0
        {4000, 3.0, 0.65, 0.75},   // loud highs: half the mix (Color 200) held near the ceiling of 1.1-1.2
    };
    for (const Case& k : cases) {
        Colour c(fs, 200);
        const auto y = c.run(sine(19200, k.hz, k.amplitude, fs), false);
        const double ratio = peak(y, 9600) / k.amplitude;
        EXPECT_GE(ratio, k.minRatio) << k.hz << " Hz at " << k.amplitude;
        EXPECT_LE(ratio, k.maxRatio) << k.hz << " Hz at " << k.amplitude;
    }
}

// Both stages on a stereo signal whose channels differ, Color moving from 100 to 30 from frame 2048
// on, in blocks of `block` frames; answers the channels one after the other.
std::vector<double> runStereo(const std::vector<double>& left, const std::vector<double>& right, std::uint32_t block) {
    const double fs = 48000;
    const auto setup = QSDStageSetup::make(kBlock, fs, 2, 2, 1);
    QSDOkrelClipColour clip;
    QSDOkrelSaturation saturation;
    clip.init(setup);
    saturation.init(setup);
    auto records = qsd::test::defaultRecords(QSDOkrelParameters::kRows);
    auto buffer = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    std::vector<double> out(2 * left.size());
    for (size_t pos = 0; pos < left.size(); pos += block) {
        const auto n = std::uint32_t(std::min<size_t>(block, left.size() - pos));
        records[QSDOkrelParameters::kColor].value = pos < 2048 ? 100 : 30;
        records[QSDOkrelParameters::kColor].changed = pos == 0 || pos == 2048;
        std::copy_n(left.begin() + long(pos), n, buffer->mData[0]);
        std::copy_n(right.begin() + long(pos), n, buffer->mData[1]);
        clip.process(*buffer, n, records.data());
        saturation.process(*buffer, n, records.data());
        std::copy_n(buffer->mData[0], n, out.begin() + long(pos));
        std::copy_n(buffer->mData[1], n, out.begin() + long(left.size() + pos));
    }
    saturation.cleanup();
    clip.cleanup();
    return out;
}

TEST(OkrelColour, StereoAgreesAtAnyBlockSizeAndGivesEachChannelItsOwnColour) {
    const double fs = 48000;
    std::vector<double> left = sine(6000, 300, 2.5, fs), right = sine(6000, 70, 0.4, fs);
    const auto hum = sine(6000, 2500, 0.8, fs);
    for (size_t i = 0; i < right.size(); ++i) right[i] += hum[i];
    const auto whole = runStereo(left, right, kBlock);
    // The first block takes the filters' designs up and runs them one by one (rounding apart from
    // the blocks after it, which the 6 Hz high-pass carries on), so block sizes agree to rounding.
    for (std::uint32_t block : {64u, 16u, 1u}) {
        const auto blocks = runStereo(left, right, block);
        double worst = 0;
        for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::fabs(blocks[i] - whole[i]));
        EXPECT_LT(worst, 1e-9) << block << " frames";
    }
    // Each channel as a mono instance gives it (the mono filters sum in another order: rounding apart).
    for (int c = 0; c < 2; ++c) {
        const std::vector<double>& x = c == 0 ? left : right;
        Colour mono(fs, 100);
        std::vector<double> alone(x.size());
        for (size_t pos = 0; pos < x.size(); pos += kBlock) {
            const auto n = std::uint32_t(std::min<size_t>(kBlock, x.size() - pos));
            mono.records[QSDOkrelParameters::kColor].value = pos < 2048 ? 100 : 30;
            mono.records[QSDOkrelParameters::kColor].changed = pos == 0 || pos == 2048;
            std::copy_n(x.begin() + long(pos), n, mono.buffer->mData[0]);
            mono.clip.process(*mono.buffer, n, mono.records.data());
            mono.saturation.process(*mono.buffer, n, mono.records.data());
            std::copy_n(mono.buffer->mData[0], n, alone.begin() + long(pos));
        }
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(alone[i] - whole[c * x.size() + i]));
        EXPECT_LT(worst, 1e-9) << "channel " << c;
    }
}

}  // namespace
