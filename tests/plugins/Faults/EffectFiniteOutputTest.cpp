// Finite input gives finite output in every effect, however loud: a sine held at peaks from far
// above full scale up to near the float maximum, and a single such sample in a quiet signal, at
// the host rate and in HQ. The effects bound the signal where their arithmetic could overflow.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>

#include "QSDEffectEngine.h"

namespace {

using qsd::test::EffectEngine;

constexpr int kBlocks = 12;  // 0.14 s at 44.1 kHz: past every effect's latency and filter lengths

// Renders `blocks` blocks of a 997 Hz sine at `peak`, or of a quiet sine with one sample at `peak`;
// counts the output frames that are not finite.
int nonFiniteFrames(EffectEngine& e, float peak, bool sustained) {
    int bad = 0;
    std::vector<float> x(EffectEngine::kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        for (UInt32 i = 0; i < x.size(); ++i) {
            const double t = double(b * EffectEngine::kBlock + i) / 44100.0;
            x[i] = float((sustained ? double(peak) : 0.1) * std::sin(2 * std::numbers::pi * 997 * t));
        }
        if (!sustained && b == 2) x[100] = peak;
        e.renderBlock(x);
        for (UInt32 i = 0; i < x.size(); ++i)
            if (!std::isfinite(e.out[0][i]) || !std::isfinite(e.out[1][i])) ++bad;
    }
    return bad;
}

TEST(EffectFiniteOutput, AnyFiniteInputGivesFiniteOutput) {
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        for (bool hq : {false, true}) {
            if (hq && d->hqParameter < 0) continue;
            for (float peak : {1e17f, 4e36f, 3e38f}) {
                for (bool sustained : {true, false}) {
                    char label[96];
                    std::snprintf(label, sizeof label, "%s%s, peak %g %s", d->codeName, hq ? " HQ" : "", peak,
                                  sustained ? "sustained" : "in one sample");
                    SCOPED_TRACE(label);
                    EffectEngine e(*d);
                    ASSERT_EQ(e.init(44100), noErr);
                    if (hq) e.setHQ(true);
                    EXPECT_EQ(nonFiniteFrames(e, peak, sustained), 0);
                    EXPECT_EQ(nonFiniteFrames(e, 0.1f, true), 0) << "and after it";
                }
            }
        }
    }
}

}  // namespace
