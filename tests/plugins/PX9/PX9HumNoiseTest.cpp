// PX9's hum and noise stage: its level is the noise gain times Master Mix times the reference gain,
// whether those ramps glide or rest.
#include <gtest/gtest.h>

#include <QSDPX9HumNoise.h>
#include <QSDPX9Parameters.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "PX9StageRig.h"

namespace {
using P = QSDPX9Parameters;

// One stage in its rig, fed silence: what comes out is the hum and noise alone.
struct HumNoiseRun {
    PX9StageRig rig;
    QSDPX9HumNoise stage;
    explicit HumNoiseRun(UInt32 maxFrames) : rig(48000, 2, maxFrames) {
        std::srand(7);  // the noise generators are seeded from rand(): the same noise in every run
        stage.init(rig.setup());
    }
    ~HumNoiseRun() { stage.cleanup(); }
    // n frames of both channels, appended to out.
    void run(UInt32 n, std::vector<double> (&out)[2]) {
        const QSDParameterRecord* p = rig.begin(n);
        for (UInt32 c = 0; c < 2; ++c) std::fill(rig.work.mData[c], rig.work.mData[c] + n, 0.0);
        stage.process(rig.work, n, p);
        for (UInt32 c = 0; c < 2; ++c) out[c].insert(out[c].end(), rig.work.mData[c], rig.work.mData[c] + n);
    }
};

TEST(PX9HumNoise, ASettledGlideGivesTheSameSamplesAsSettingsTakenAtOnce) {
    // Both runs end with the same settings at rest; one took them at its first block, the other
    // glided there from other values. Once the glide has settled every sample must be the same:
    // the gain at rest is the product of the three ramps' values, however they came to rest.
    struct Case {
        UInt32 id;
        float from, to;
    } cases[] = {
        {P::kMasterMix, 100, 40}, {P::kDigitalRefLevel, -18, -6}, {P::kLoFiNoiseGain, -20, 0}, {P::kLoFiAmount, 0, 70}};
    for (const Case& c : cases) {
        for (UInt32 block : {16u, 512u}) {
            SCOPED_TRACE(::testing::Message() << "parameter " << c.id << ", blocks of " << block);
            HumNoiseRun direct(block), glided(block);
            direct.rig.set(c.id, c.to);
            glided.rig.set(c.id, c.from);
            std::vector<double> a[2], b[2];
            const UInt32 total = 48000;  // 1 s: every glide of the stage and its surroundings is over
            for (UInt32 done = 0; done < total; done += block) {
                if (done == 4 * block) glided.rig.set(c.id, c.to);
                direct.run(block, a);
                glided.run(block, b);
            }
            for (int ch = 0; ch < 2; ++ch) {
                const size_t from = a[ch].size() - 4800;  // the last 100 ms
                double level = 0;
                for (size_t i = from; i < a[ch].size(); ++i) {
                    ASSERT_EQ(a[ch][i], b[ch][i]) << "channel " << ch << " at " << i;
                    level = std::max(level, std::fabs(a[ch][i]));
                }
                EXPECT_GT(level, 0.0) << "the stage adds something";
            }
        }
    }
}

TEST(PX9HumNoise, LevelFollowsMasterMixAndTheReferenceGain) {
    // Master Mix at 50 % halves the hum and noise; a reference level 6 dB higher (Digital Ref Level
    // 6 dB lower) doubles them less the dB rounding: the ratio of the peaks shows it.
    auto peak = [](float mix, float reference) {
        HumNoiseRun r(64);
        r.rig.set(P::kMasterMix, mix);
        r.rig.set(P::kDigitalRefLevel, reference);
        std::vector<double> out[2];
        for (int b = 0; b < 750; ++b) r.run(64, out);
        double level = 0;
        for (size_t i = 0; i < out[0].size(); ++i) level = std::max(level, std::fabs(out[0][i]));
        return level;
    };
    const double full = peak(100, -18);
    EXPECT_NEAR(peak(50, -18) / full, 0.5, 1e-9);
    EXPECT_NEAR(peak(100, -24) / full, std::pow(10.0, 6.0 / 20.0), 1e-9);
}

}  // namespace
