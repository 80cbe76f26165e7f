// PX9's compressor as a host and the editor see it: the Pexmoor bundle loaded through the host
// library, the gain-reduction meter read through its property, and Comp Stereo Link.
#include <gtest/gtest.h>

#include <QSDMeteringResult.h>
#include <QSDPX9DSP.h>
#include <QSDProperties.h>

#include <cmath>
#include <complex>

#include "PX9Unit.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;
using P = QSDPX9DSP;

struct PX9MeterUnit : PX9Unit {
    // The meter as the editor reads it.
    float meter() {
        QSDMeteringResult result{};
        UInt32 size = sizeof result;
        EXPECT_EQ(AudioUnitGetProperty(au, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &result, &size),
                  noErr);
        EXPECT_EQ(size, sizeof result);
        return result.value ? loadMeterValue(result.value) : std::nanf("");
    }
};

class PX9CompressorEffect : public ::testing::Test {
protected:
    TempHome home;
};

std::vector<float> sine(double dBFS, double hz, size_t frames, double fs = 44100) {
    std::vector<float> x(frames);
    const double a = std::pow(10.0, dBFS / 20.0);
    for (size_t k = 0; k < frames; ++k) x[k] = float(a * std::sin(2 * M_PI * hz * double(k) / fs));
    return x;
}

// Amplitude of the component at `hz` over a whole number of its periods (a single-bin DFT).
double amplitudeAt(const std::vector<float>& x, size_t from, size_t count, double hz, double fs = 44100) {
    std::complex<double> acc = 0;
    for (size_t k = 0; k < count; ++k) acc += double(x[from + k]) * std::polar(1.0, -2.0 * M_PI * hz * double(k) / fs);
    return 2.0 * std::abs(acc) / double(count);
}

TEST_F(PX9CompressorEffect, MeterReadsZeroOnSilenceAndDeepensWithCompressionAmount) {
    float previous = 0;
    for (float amount : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        SCOPED_TRACE(::testing::Message() << "Compression Amount " << amount);
        PX9MeterUnit u;
        ASSERT_NE(u.au, nullptr);
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        u.set(P::kCompressionAmount, amount);
        // Hum and noise stay far below every threshold: no reduction at all.
        u.source.channels.assign(2, std::vector<float>(44100, 0.0f));
        u.render(44100);
        EXPECT_EQ(u.meter(), 0.0f);
        // A tone 42 dB over the lowest threshold.
        u.source.channels.assign(2, sine(-20, 1000, 2 * 44100));
        u.source.position = 0;
        u.render(2 * 44100);
        const float reading = u.meter();
        EXPECT_LT(reading, previous) << "more compression, deeper reduction";
        EXPECT_GT(reading, -52.0f) << "within the deepest target of the tables";
        previous = reading;
    }
}

TEST_F(PX9CompressorEffect, StereoLinkLetsALoudLeftChannelReduceTheRight) {
    // Left: a loud 1 kHz tone; right: a 3 kHz tone below every threshold.
    double right[2] = {0, 0}, left[2] = {0, 0};
    for (int link : {0, 1}) {
        PX9MeterUnit u;
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        u.set(P::kCompStereoLink, float(link));
        u.source.channels = {sine(-20, 1000, 3 * 44100), sine(-70, 3000, 3 * 44100)};
        auto out = u.render(3 * 44100);
        left[link] = amplitudeAt(out[0], 2 * 44100, 44100, 1000);
        right[link] = amplitudeAt(out[1], 2 * 44100, 44100, 3000);
    }
    EXPECT_NEAR(20 * std::log10(left[1] / left[0]), 0.0, 0.1) << "the loud channel is reduced either way";
    EXPECT_LT(20 * std::log10(right[1] / right[0]), -6.0) << "linked, the quiet channel follows the loud one";
}

}  // namespace
