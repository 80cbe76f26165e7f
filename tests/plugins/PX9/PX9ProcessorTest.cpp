// The PX9 processor driven directly, block by block, as the engine drives it: what it follows of
// its parameters over blocks of a few frames.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDPluginDescription.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using P = QSDPX9DSP;

constexpr double kRate = 48000;
constexpr UInt32 kBlock = 16;

// A processor at the defaults rendering a stereo input in blocks of kBlock frames.
struct Processor {
    Processor() : in(2), out(2) {
        std::srand(1);  // the noise generators start from the same states in every processor
        dsp.init(kBlock, kRate, 2, 2, 1);
        in.alloc(kBlock);
        out.alloc(kBlock);
    }
    ~Processor() { dsp.cleanup(); }
    // Renders input[from .. from + frames) and appends the output to `output`.
    void render(const std::vector<std::vector<float>>& input, size_t from, size_t frames,
                std::vector<std::vector<float>>& output) {
        output.resize(2);
        for (size_t pos = from; pos < from + frames; pos += kBlock) {
            for (UInt32 c = 0; c < 2; ++c) std::copy_n(input[c].begin() + pos, kBlock, in.mData[c]);
            dsp.setParameters(values.data(), UInt32(values.size()));
            dsp.process(in, out, kBlock, nullptr);
            for (UInt32 c = 0; c < 2; ++c) output[c].insert(output[c].end(), out.mData[c], out.mData[c] + kBlock);
        }
    }
    QSDPX9DSP dsp;
    std::vector<float> values = qsd::defaultValues(QSDPX9Parameters::kRows);
    QSDAudioBuffer<float> in, out;
};

// Blocks of a few frames at rest follow no parameters, but a parameter that changes after such a
// quiet stretch is taken up: each change makes the output leave that of a processor left alone.
TEST(PX9Processor, AChangeAfterAQuietStretchIsFollowed) {
    const size_t quiet = 2048, after = 2048;
    // Channels of different levels, loud and soft in turns, so that the compressor's times and link
    // show too.
    std::vector<std::vector<float>> input(2, std::vector<float>(quiet + after));
    for (size_t i = 0; i < quiet + after; ++i) {
        const double level = (i / 384) % 2 ? 0.6 : 0.05;
        input[0][i] = float(level * std::sin(2 * M_PI * 220 * double(i) / kRate));
        input[1][i] = float(0.5 * level * std::sin(2 * M_PI * 331 * double(i) / kRate));
    }
    std::vector<std::vector<float>> alone;
    {
        Processor p;
        p.render(input, 0, quiet + after, alone);
    }
    struct Case {
        UInt32 id;
        float value;
    } cases[] = {{P::kInputGain, -6},
                 {P::kCompressionAmount, 90},
                 {P::kWowFlutterAmount, 60},
                 {P::kLoFiAmount, 90},
                 {P::kOutputGain, -6},
                 {P::kMasterMix, 50},
                 {P::kCompAttackTimeConstant, 6},
                 {P::kCompReleaseTimeConstant, 6},
                 {P::kCompStereoLink, 0},
                 {P::kWowFlutterMix, 50},
                 {P::kWowFlutterSpeed, 2},
                 {P::kWowFlutterPhase, 180},
                 {P::kLoFiNoiseGain, 12},
                 {P::kLoFiType, 2},
                 {P::kLoFiCrunch, 80},
                 {P::kDigitalRefLevel, -6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Processor p;
        std::vector<std::vector<float>> out;
        p.render(input, 0, quiet, out);
        p.values[c.id] = c.value;
        p.render(input, quiet, after, out);
        double before = 0, since = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < quiet + after; ++i) {
                double& worst = i < quiet ? before : since;
                worst = std::max(worst, double(std::fabs(out[ch][i] - alone[ch][i])));
            }
        EXPECT_EQ(before, 0.0);
        EXPECT_GT(since, 1e-5);
    }
}

}  // namespace
