// PX9's converter colour: its filters carry their states from block to block (the host's block size
// never changes the sound), and a non-finite sample leaves no lasting trace.
#include <gtest/gtest.h>

#include <QSDPX9ConverterColour.h>
#include <QSDPX9Parameters.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "PX9StageRig.h"

namespace {
using P = QSDPX9Parameters;

constexpr double kRate = 48000;
// A multiple of every block size below: a setting changed here reaches every run at the same frame.
constexpr UInt32 kChange = 512 * 37;
constexpr UInt32 kTotal = 2 * kChange;

// Low-level material, where the transfer curve bends (its thresholds lie near -42 dBFS), with a
// louder tone on top and a different phase in each channel.
double input(UInt32 c, UInt32 k) {
    const double t = double(k) / kRate;
    return 0.012 * std::sin(2 * M_PI * 97.0 * t + c) + 0.2 * std::sin(2 * M_PI * 1250.0 * t) * (k % 9000 < 3000);
}

struct ColourRun {
    PX9StageRig rig{kRate, 2, 512};
    QSDPX9ConverterColour stage;
    ColourRun() {
        rig.set(P::kMasterMix, 80);
        rig.set(P::kLoFiCrunch, 30);
        stage.init(rig.setup());
    }
    ~ColourRun() { stage.cleanup(); }
    // The whole signal in blocks of `block`, Lo-Fi Crunch gliding to 90 from kChange on; `bad`
    // (when below kTotal) puts an infinity and a NaN into the input there.
    std::vector<double> run(UInt32 block, UInt32 bad = kTotal) {
        std::vector<double> out;
        for (UInt32 done = 0; done < kTotal; done += block) {
            const UInt32 n = std::min(block, kTotal - done);
            if (done == kChange) rig.set(P::kLoFiCrunch, 90);
            const QSDParameterRecord* p = rig.begin(n);
            for (UInt32 c = 0; c < 2; ++c)
                for (UInt32 k = 0; k < n; ++k) {
                    const UInt32 frame = done + k;
                    rig.work.mData[c][k] = frame == bad       ? std::numeric_limits<double>::infinity()
                                           : frame == bad + 1 ? std::numeric_limits<double>::quiet_NaN()
                                                              : input(c, frame);
                }
            stage.process(rig.work, n, p);
            for (UInt32 k = 0; k < n; ++k)
                for (UInt32 c = 0; c < 2; ++c) out.push_back(rig.work.mData[c][k]);
        }
        return out;
    }
};

TEST(PX9ConverterColour, EveryBlockSizeGivesTheSameSamples) {
    const std::vector<double> whole = ColourRun().run(512);
    double differs = 0;
    for (size_t i = 0; i < whole.size(); ++i) differs = std::max(differs, std::fabs(whole[i] - input(i % 2, i / 2)));
    ASSERT_GT(differs, 1e-4) << "the colour must change the signal";
    for (UInt32 block : {37u, 16u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "blocks of " << block);
        const std::vector<double> out = ColourRun().run(block);
        ASSERT_EQ(out.size(), whole.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], whole[i]) << "frame " << i / 2 << " channel " << i % 2;
    }
}

TEST(PX9ConverterColour, ANonFiniteSampleLeavesNoLastingTrace) {
    const std::vector<double> clean = ColourRun().run(64);
    for (UInt32 bad : {1000u, 1023u}) {  // inside a block, and across two blocks
        SCOPED_TRACE(::testing::Message() << "bad samples at " << bad);
        const std::vector<double> hit = ColourRun().run(64, bad);
        // From the next block on every sample is finite, and the filters soon forget the hit.
        const size_t nextBlock = 2 * ((bad + 2 + 63) / 64 * 64);
        for (size_t i = nextBlock; i < hit.size(); ++i) ASSERT_TRUE(std::isfinite(hit[i])) << "frame " << i / 2;
        for (size_t i = hit.size() - 2 * 4800; i < hit.size(); ++i) ASSERT_NEAR(hit[i], clean[i], 1e-9);
    }
}

}  // namespace
