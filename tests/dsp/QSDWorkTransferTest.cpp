#include <QSDWorkTransfer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 24;
constexpr std::uint32_t kN = 19;  // fewer than the buffers hold: the tail must stay untouched
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a host may hand over: ordinary samples, non-finite ones, values far above full scale and a
// denormal, at different places in each channel.
float inputSample(std::uint32_t c, std::uint32_t k) {
    static const float special[] = {std::nanf(""), kInf, -kInf, 3e30f, -3e30f, 1e-40f, 0.75f, -0.5f};
    const std::uint32_t i = (k + 3 * c) % 11;
    return i < 8 ? special[i] : 0.01f * float(k) - 0.3f * float(c);
}

enum class Gain { None, Unity, Constant, Moving };

template <typename T>
std::unique_ptr<QSDEasingFloat<T>> makeGain(Gain kind, const double* rate) {
    if (kind == Gain::None) return nullptr;
    auto ramp = std::make_unique<QSDEasingFloat<T>>(kFrames, rate);
    ramp->setRampTime(1.0);
    ramp->setRange(1.0);
    ramp->jumpTo(kind == Gain::Unity ? 1.0 : 0.3);
    if (kind == Gain::Moving) ramp->setDestWithMinPerc(0.9, 0.25);
    ramp->vRamp(kN);
    return ramp;
}

// The separate passes takeInput stands for, written out sample by sample.
template <typename Out>
Out expected(float s, Out bound, const QSDEasingFloat<Out>* gain, std::uint32_t k) {
    Out v = std::isfinite(s) ? Out(s) : Out(0);
    v = std::clamp(v, -bound, bound);
    if (gain) v *= gain->isMoving() ? gain->rampBuffer()[k] : gain->rampBuffer()[0];
    return v;
}

struct Case {
    std::uint32_t inChannels, workChannels;
    Gain gain;
    bool bounded;
    bool inPlace;  // float only: the input buffer is the work buffer
};

template <typename Out>
void check(const Case& t) {
    SCOPED_TRACE(::testing::Message() << "in " << t.inChannels << " work " << t.workChannels << " gain " << int(t.gain)
                                      << " bounded " << t.bounded << " in place " << t.inPlace);
    const double rate = 48000;
    auto gain = makeGain<Out>(t.gain, &rate);
    const Out bound = t.bounded ? Out(2) : std::numeric_limits<Out>::infinity();
    auto in = QSDAudioBuffer<float>::makeOwning(t.inChannels, kFrames);
    for (std::uint32_t c = 0; c < t.inChannels; ++c)
        for (std::uint32_t k = 0; k < kFrames; ++k) in->mData[c][k] = inputSample(c, k);
    const Out marker = Out(-7);
    std::unique_ptr<QSDAudioBuffer<Out>> own;
    QSDAudioBuffer<Out>* work;
    if constexpr (std::is_same_v<Out, float>) {
        if (t.inPlace) {
            work = in.get();
        } else {
            own = QSDAudioBuffer<Out>::makeOwning(t.workChannels, kFrames);
            work = own.get();
        }
    } else {
        own = QSDAudioBuffer<Out>::makeOwning(t.workChannels, kFrames);
        work = own.get();
    }
    if (!t.inPlace)
        for (std::uint32_t c = 0; c < work->mNumCh; ++c)
            for (std::uint32_t k = 0; k < kFrames; ++k) work->mData[c][k] = marker;

    qsd::takeInput(*in, *work, kN, gain.get(), bound);

    for (std::uint32_t c = 0; c < work->mNumCh; ++c) {
        // A one-channel input feeds every channel; otherwise channels pair up, and a work channel
        // without an input channel keeps its samples, cleaned, bounded and gained like the others.
        const bool fed = t.inChannels == 1 || c < t.inChannels;
        const std::uint32_t from = t.inChannels == 1 ? 0 : c;
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            const Out got = work->mData[c][k];
            if (k >= kN) {
                const Out untouched = t.inPlace ? Out(inputSample(c, k)) : marker;
                EXPECT_TRUE(std::memcmp(&got, &untouched, sizeof(Out)) == 0) << "c " << c << " k " << k;
                continue;
            }
            const Out want = expected<Out>(fed ? inputSample(from, k) : float(marker), bound, gain.get(), k);
            // Bit for bit: the one pass must round exactly as the separate passes do.
            EXPECT_TRUE(std::memcmp(&got, &want, sizeof(Out)) == 0)
                << "c " << c << " k " << k << ": " << got << " != " << want;
        }
    }
}

const Case kCases[] = {
    {2, 2, Gain::None, false, false},     {2, 2, Gain::None, true, false},     {2, 2, Gain::Unity, true, false},
    {2, 2, Gain::Constant, false, false}, {2, 2, Gain::Moving, true, false},   {1, 2, Gain::Moving, true, false},
    {1, 2, Gain::Constant, false, false}, {2, 3, Gain::Constant, true, false}, {3, 2, Gain::None, true, false},
};

TEST(QSDWorkTransferTest, FloatToDoubleMatchesTheSeparatePasses) {
    for (const Case& t : kCases) check<double>(t);
}

TEST(QSDWorkTransferTest, FloatToFloatMatchesTheSeparatePasses) {
    for (const Case& t : kCases) check<float>(t);
}

TEST(QSDWorkTransferTest, InPlaceOnFloatMatchesTheSeparatePasses) {
    const Case inPlace[] = {
        {2, 2, Gain::None, true, true}, {2, 2, Gain::Moving, true, true}, {1, 1, Gain::Constant, false, true}};
    for (Case t : inPlace) {
        t.workChannels = t.inChannels;
        check<float>(t);
    }
}

}  // namespace
