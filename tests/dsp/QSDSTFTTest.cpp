// Real FFT with polar spectra and the short-time transform built on it: magnitude scale, the
// dropped Nyquist term, round trips, the N/4 delay and 0.9957 gain of resynthesis.
#include <QSDFFT.h>
#include <QSDSTFT.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = d(gen);
    return x;
}

TEST(QSDFFT, HalfFrameSinusoidOnABinReadsItsAmplitude) {
    for (std::uint32_t n : {256u, 1024u, 4096u})
        for (std::uint32_t bin : {3u, 40u, n / 4}) {
            QSDFFT<float> fft(n);
            std::vector<float> x(n, 0.0f), mag(n / 2), phase(n / 2);
            const double amplitude = 0.7;
            for (std::uint32_t i = n / 2; i < n; ++i) x[i] = float(amplitude * std::cos(2 * M_PI * bin * i / n + 0.3));
            fft.forward(x.data(), mag.data(), phase.data());
            EXPECT_NEAR(mag[bin], amplitude, 1e-4) << n << " bin " << bin;
            EXPECT_NEAR(std::remainder(phase[bin] - 0.3, 2 * M_PI), 0.0, 1e-3) << n << " bin " << bin;
        }
}

TEST(QSDFFT, RoundTripReturnsTheFrameWithoutItsNyquistComponent) {
    const std::uint32_t n = 512;
    QSDFFT<float> fft(n);
    const std::vector<float> x = noise(n, 1);
    double nyquist = 0;  // X[N/2] / N
    for (std::uint32_t i = 0; i < n; ++i) nyquist += (i % 2 ? -1.0 : 1.0) * x[i];
    nyquist /= n;
    ASSERT_GT(std::fabs(nyquist), 1e-3);  // the frame has a Nyquist term to lose
    std::vector<float> mag(n / 2), phase(n / 2), y(n);
    fft.forward(x.data(), mag.data(), phase.data());
    fft.inverse(y.data(), mag.data(), phase.data());
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i] - (i % 2 ? -nyquist : nyquist), 2e-5) << i;
}

TEST(QSDFFT, BinZeroIsRealWhateverTheNyquistTerm) {
    QSDFFT<float> fft(64);
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::vector<float> x = noise(64, seed), mag(32), phase(32);
        fft.forward(x.data(), mag.data(), phase.data());
        EXPECT_TRUE(phase[0] == 0.0f || std::fabs(std::fabs(phase[0]) - float(M_PI)) < 1e-6f) << phase[0];
    }
}

struct Round {
    QSDSTFT stft;
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> mags, phases;
    std::vector<QSDAudioBuffer<float>*> magPtrs, phasePtrs;
    Round(std::uint32_t channels, std::uint32_t size) : stft(channels, size) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            mags.push_back(QSDAudioBuffer<float>::makeOwning(2, stft.fftSize() / 2));
            phases.push_back(QSDAudioBuffer<float>::makeOwning(2, stft.fftSize() / 2));
            magPtrs.push_back(mags.back().get());
            phasePtrs.push_back(phases.back().get());
        }
    }
    // Forward and inverse over x (one channel, whole hops), spectra unchanged unless `change`.
    template <typename Change>
    std::vector<float> run(const std::vector<float>& x, Change change) {
        const std::uint32_t hop = stft.fftSize() / 2;
        std::vector<float> in = x, out(x.size());
        QSDAudioBuffer<float> inView(1), outView(1);
        inView.mData[0] = in.data();
        outView.mData[0] = out.data();
        for (std::uint32_t pos = 0; pos + hop <= x.size(); pos += hop) {
            stft.forward(&inView, pos, magPtrs.data(), phasePtrs.data());
            change(*mags[0], *phases[0]);
            stft.inverse(&outView, pos, magPtrs.data(), phasePtrs.data(), true);
        }
        inView.mData[0] = outView.mData[0] = nullptr;
        return out;
    }
    std::vector<float> run(const std::vector<float>& x) {
        return run(x, [](QSDAudioBuffer<float>&, QSDAudioBuffer<float>&) {});
    }
};

TEST(QSDSTFT, SizeIsTheNextPowerOfTwo) {
    EXPECT_EQ(QSDSTFT(1, 1000).fftSize(), 1024u);
    EXPECT_EQ(QSDSTFT(2, 1024).fftSize(), 1024u);
    EXPECT_EQ(QSDSTFT(1, 1025).fftSize(), 2048u);
}

// Unchanged spectra: the input comes back N/4 later at 1.633 x 0.60975611 = 0.99573 (-0.037 dB).
TEST(QSDSTFT, UnchangedSpectraGiveTheDelayedInputAtTheWindowGain) {
    const double gain = 1.633 * 0.60975611;
    for (std::uint32_t n : {1024u, 2048u}) {
        Round r(1, n);
        std::vector<float> x(8 * n, 0.0f);
        x[3 * n + 17] = 1.0f;
        std::vector<float> y = r.run(x);
        for (std::uint32_t i = 0; i < n / 4; ++i) ASSERT_EQ(y[i], 0.0f) << i;
        size_t peak = 0;
        for (size_t i = 1; i < y.size(); ++i)
            if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
        EXPECT_EQ(peak, 3 * n + 17 + n / 4);
        // Dropping each frame's Nyquist term leaves ripples of about 1/N around the impulse.
        EXPECT_NEAR(y[peak], gain, 2.0 / n);

        // A steady low tone: sample for sample the delayed, scaled input.
        std::vector<float> tone(8 * n);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48000));
        y = r.run(tone);
        for (size_t i = 2 * n; i < tone.size(); ++i) ASSERT_NEAR(y[i], gain * tone[i - n / 4], 2e-3) << n << " " << i;
    }
}

TEST(QSDSTFT, ToneAtHalfTheSampleRateDisappears) {
    Round r(1, 512);
    std::vector<float> x(8 * 512);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? -0.8f : 0.8f;
    const std::vector<float> y = r.run(x);
    for (size_t i = 1024; i < y.size(); ++i) ASSERT_NEAR(y[i], 0.0f, 1e-5) << i;
}

// A spectral change acts on each zero-padded frame as a circular convolution whose spill is carried
// into the next frame: a linear phase shift of d samples in every frame delays the whole signal by d
// more, seamlessly across hops (without the carried spill the last d samples of every frame vanish).
TEST(QSDSTFT, SpectralChangesOverlapAddAcrossHops) {
    const std::uint32_t n = 1024, d = 100;
    Round r(1, n);
    std::vector<float> x(16 * n);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / 48000) +
                     0.3 * std::sin(2 * M_PI * 5100 * double(i) / 48000));
    const std::vector<float> y = r.run(x, [&](QSDAudioBuffer<float>&, QSDAudioBuffer<float>& phases) {
        for (int j = 0; j < 2; ++j)
            for (std::uint32_t k = 0; k < n / 2; ++k) phases.mData[j][k] -= float(2 * M_PI * k * d / n);
    });
    const double gain = 1.633 * 0.60975611;
    double worst = 0;
    for (size_t i = 4 * n; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - gain * x[i - n / 4 - d]));
    EXPECT_LT(worst, 5e-3);
}

TEST(QSDSTFT, ChannelsAreIndependent) {
    Round r(2, 256);
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f), outL(1024), outR(1024);
    left[300] = 1.0f;
    right[500] = -0.5f;
    QSDAudioBuffer<float> in(2), out(2);
    in.mData[0] = left.data();
    in.mData[1] = right.data();
    out.mData[0] = outL.data();
    out.mData[1] = outR.data();
    for (std::uint32_t pos = 0; pos < 1024; pos += 128) {
        r.stft.forward(&in, pos, r.magPtrs.data(), r.phasePtrs.data());
        r.stft.inverse(&out, pos, r.magPtrs.data(), r.phasePtrs.data(), true);
    }
    EXPECT_NEAR(outL[364], 0.9957f, 0.01f);
    EXPECT_NEAR(outR[564], -0.5f * 0.9957f, 0.01f);
    EXPECT_NEAR(outL[564], 0.0f, 0.01f);
    EXPECT_NEAR(outR[364], 0.0f, 0.01f);
    in.mData[0] = in.mData[1] = out.mData[0] = out.mData[1] = nullptr;
}

}  // namespace

// Magnitudes alone: the kept spectra scaled bin by bin give what the polar round trip gives with the
// same magnitudes, up to float rounding, also for bins set to 0, bins raised from 0 (which take
// phase 0, as in polar form) and bins scaled up.
TEST(QSDSTFT, ChangingMagnitudesAloneMatchesThePolarRoundTrip) {
    const std::uint32_t n = 1024, half = n / 2;
    std::vector<float> x(12 * n);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 3 * n ? 0.0f  // silence first: every bin 0
                         : float(0.4 * std::sin(2 * M_PI * 330 * double(i) / 48000) * (i % 3000 < 2000 ? 1.0 : 0.0) +
                                 0.2 * std::sin(2 * M_PI * 2900 * double(i) / 48000));
    // The change: bins 40..59 silenced, 100..109 doubled, 300 lifted from whatever it held to 0.01,
    // everything else halved in the upper half.
    const auto change = [](float* m, std::uint32_t bins) {
        for (std::uint32_t k = 0; k < bins; ++k) {
            if (k >= 40 && k < 60)
                m[k] = 0.0f;
            else if (k >= 100 && k < 110)
                m[k] *= 2.0f;
            else if (k == 300)
                m[k] = 0.01f;
            else if (k >= bins / 2)
                m[k] *= 0.5f;
        }
    };
    Round polar(1, n);
    const std::vector<float> expected = polar.run(x, [&](QSDAudioBuffer<float>& mags, QSDAudioBuffer<float>&) {
        change(mags.mData[0], half);
        change(mags.mData[1], half);
    });
    QSDSTFT stft(1, n);
    auto mags = QSDAudioBuffer<float>::makeOwning(2, half);
    QSDAudioBuffer<float>* magPtrs[] = {mags.get()};
    std::vector<float> in = x, out(x.size());
    QSDAudioBuffer<float> inView(1), outView(1);
    inView.mData[0] = in.data();
    outView.mData[0] = out.data();
    for (std::uint32_t pos = 0; pos + half <= x.size(); pos += half) {
        stft.forwardMagnitudes(&inView, pos, magPtrs);
        change(mags->mData[0], half);
        change(mags->mData[1], half);
        stft.inverseMagnitudes(&outView, pos, magPtrs, true);
    }
    inView.mData[0] = outView.mData[0] = nullptr;
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-6f) << i;
}
