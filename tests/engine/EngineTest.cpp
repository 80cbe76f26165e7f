// The engine on its own: latency compensation, master on/off against the dry path, HQ factor rule,
// initialisation failures, meter storage.
#include <gtest/gtest.h>

#include <QSDCheck.h>
#include <QSDRealtimeChecker.h>
#include <TPCircularBufferFaults.h>

#include <cmath>

#include "EngineHarness.h"

namespace {

struct RateCase {
    double rate;
    UInt32 factor;
};

class EngineLatency : public ::testing::TestWithParam<RateCase> {};

TEST_P(EngineLatency, ReportedLatencyIsTheMeasuredDelayAtHostRateAndInHQ) {
    const RateCase rc = GetParam();
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "HQ" : "host rate");
        EngineHarness h;
        ASSERT_EQ(h.init(rc.rate), noErr);
        EXPECT_EQ(h.engine->hqFactor(), rc.factor);
        if (hq) {
            h.values[QSDTestProcessor::kHQ] = 1;
            h.engine->requestHQ(1);  // before the first render: an idle swap
            h.engine->waitForQueuedBlocks();
            ASSERT_TRUE(h.engine->hqActive());
        }
        const UInt32 latency = h.engine->getLatencyInSamps();
        auto out = h.render(impulse(2, 4096, 700));
        for (auto& ch : out) EXPECT_EQ(peakIndex(ch), 700 + latency);
        EXPECT_NEAR(h.engine->getLatencyInSecs(), latency / rc.rate, 1e-12);
        if (hq) {
            // The converters' passband reaches the impulse back at unity, centred on the latency.
            EXPECT_NEAR(out[0][700 + latency], 1.0, 0.1);
            EXPECT_GT(latency, QSDTestProcessor::kBaseLatency);
        } else {
            EXPECT_EQ(latency, QSDTestProcessor::kBaseLatency);
            EXPECT_FLOAT_EQ(out[0][700 + latency], 1.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineLatency,
                         ::testing::Values(RateCase{44100, 4}, RateCase{48000, 4}, RateCase{96000, 4},
                                           RateCase{192000, 2}));

TEST(Engine, FactorRuleFollowsTheEffectsThreshold) {
    struct Case {
        double upTo, rate;
        UInt32 factor;
    } cases[] = {{96000, 96000, 4}, {96000, 96001, 2}, {48000, 48000, 4}, {48000, 88200, 2}};
    for (const Case& c : cases) {
        QSDPluginDescription description = qsd::test::kTestHQDescription;
        description.hqFactorFourUpTo = c.upTo;
        QSDPublicDSP engine(qsd::engineConfig(description));
        ASSERT_EQ(engine.init(256, c.rate, 2, 2), noErr);
        EXPECT_EQ(engine.hqFactor(), c.factor) << c.rate;
        engine.cleanup();
    }
}

TEST(Engine, MasterOffCrossfadesToASampleAlignedDrySignal) {
    EngineHarness h(false);
    const double rate = 44100;
    ASSERT_EQ(h.init(rate), noErr);
    h.values[QSDTestProcessor::kGain] = -6.0206f;  // processed path at half level
    const size_t total = 44100;
    std::vector<std::vector<float>> in(2, std::vector<float>(total));
    for (size_t i = 0; i < total; ++i) {
        in[0][i] = float(0.5 * std::sin(2 * M_PI * 440 * i / rate));
        in[1][i] = float(0.5 * std::sin(2 * M_PI * 660 * i / rate));
    }
    std::vector<std::vector<float>> out(2, std::vector<float>(total));
    const UInt32 block = 256, L = QSDTestProcessor::kBaseLatency;
    const size_t offAt = 40 * block;
    for (size_t pos = 0; pos < total; pos += block) {
        if (pos == offAt) h.values[QSDTestProcessor::kMasterOnOff] = 0;
        h.renderBlock(in, pos, UInt32(std::min<size_t>(block, total - pos)), out);
    }
    const size_t fade = size_t(0.05 * rate);
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 2 * L; i < offAt; ++i) ASSERT_NEAR(out[c][i], 0.5f * in[c][i - L], 1e-4) << i;
        // After the 50 ms fade the output is the input delayed by exactly the latency.
        for (size_t i = offAt + fade + 1; i < total; ++i) ASSERT_FLOAT_EQ(out[c][i], in[c][i - L]) << i;
        // During the fade the gain moves monotonically from processed to dry, without jumps.
        float maxStep = 0;
        for (size_t i = offAt + 1; i < offAt + fade; ++i)
            maxStep = std::max(maxStep, std::fabs(out[c][i] - out[c][i - 1]));
        EXPECT_LT(maxStep, 0.05f);
    }
}

// The input is taken in place from separate mono buffers and copied from an interleaved one; in
// blocks that do and do not divide the dry line's length, both give the processed signal and then,
// after Master Off, the input delayed by exactly the latency, bit for bit the same.
TEST(Engine, TheDrySignalLinesUpInEveryInputLayoutAndBlockSize) {
    const double rate = 44100;
    const size_t total = 16384, offAt = 8192, fade = size_t(0.05 * rate);
    const UInt32 L = QSDTestProcessor::kBaseLatency;
    std::vector<std::vector<float>> in(2, std::vector<float>(total));
    for (size_t i = 0; i < total; ++i) {
        in[0][i] = float(0.5 * std::sin(2 * M_PI * 440 * i / rate));
        in[1][i] = float(0.5 * std::sin(2 * M_PI * 660 * i / rate));
    }
    for (UInt32 block : {16u, 37u, 512u}) {
        std::vector<std::vector<float>> separate;
        for (bool interleaved : {false, true}) {
            SCOPED_TRACE(testing::Message() << block << (interleaved ? " interleaved" : " separate"));
            EngineHarness h(false);
            ASSERT_EQ(h.init(rate), noErr);
            h.values[QSDTestProcessor::kGain] = -6.0206f;
            std::vector<float> frames(2 * block);
            std::vector<unsigned char> storage(sizeof(AudioBufferList) + sizeof(AudioBuffer));
            auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
            list->mNumberBuffers = 1;
            std::vector<std::vector<float>> out(2, std::vector<float>(total));
            for (size_t pos = 0; pos < total; pos += block) {
                const UInt32 n = UInt32(std::min<size_t>(block, total - pos));
                if (pos >= offAt) h.values[QSDTestProcessor::kMasterOnOff] = 0;
                if (!interleaved) {
                    h.renderBlock(in, pos, n, out);
                    continue;
                }
                for (UInt32 i = 0; i < n; ++i)
                    for (UInt32 c = 0; c < 2; ++c) frames[2 * i + c] = in[c][pos + i];
                list->mBuffers[0] = AudioBuffer{2, UInt32(2 * n * sizeof(float)), frames.data()};
                float values[QSDTestProcessor::kParameterCount];
                for (UInt32 id = 0; id < QSDTestProcessor::kParameterCount; ++id) values[id] = h.values[id];
                h.output->setFrames(n);
                h.engine->render(list, h.output->list, n, values, QSDTestProcessor::kParameterCount);
                for (UInt32 c = 0; c < 2; ++c) std::copy_n(h.output->data[c].begin(), n, out[c].begin() + pos);
            }
            for (int c = 0; c < 2; ++c) {
                for (size_t i = 2 * L; i < offAt; ++i) ASSERT_NEAR(out[c][i], 0.5f * in[c][i - L], 1e-4) << i;
                for (size_t i = offAt + block + fade; i < total; ++i) ASSERT_EQ(out[c][i], in[c][i - L]) << i;
            }
            if (interleaved)
                EXPECT_EQ(out, separate);
            else
                separate = out;
        }
    }
}

TEST(Engine, MonoInStereoOutFeedsBothChannelsAndTheDryPath) {
    EngineHarness h(false);
    ASSERT_EQ(h.init(48000, 1, 2), noErr);
    h.values[QSDTestProcessor::kMasterOnOff] = 0;  // starts off: dry from the first block
    auto out = h.render(impulse(1, 2048, 300));
    EXPECT_EQ(peakIndex(out[0]), 300 + QSDTestProcessor::kBaseLatency);
    EXPECT_EQ(out[0], out[1]);
}

TEST(Engine, ConvertersThatCannotServeTheRateFailInitialize) {
    EngineHarness hq(true);
    EXPECT_EQ(hq.init(4000), kAudioUnitErr_FormatNotSupported);
    EngineHarness plain(false);
    EXPECT_EQ(plain.init(4000), noErr);  // no converters in the plain build
}

class FailingProcessor : public QSDTestProcessor {
public:
    static QSDAbstractDSP* make() { return new FailingProcessor; }
    void init(UInt32 maxFrames, double rate, UInt32 inCh, UInt32 outCh, UInt32 oversampling) override {
        if (oversampling > 1) throw std::bad_alloc();
        QSDTestProcessor::init(maxFrames, rate, inCh, outCh, oversampling);
    }
};

TEST(Engine, AProcessorThatCannotAllocateFailsInitializeCleanly) {
    const int live = QSDTestProcessor::sLive.load();
    {
        EngineHarness h(true, &FailingProcessor::make);
        EXPECT_EQ(h.init(44100), kAudioUnitErr_FailedInitialization);
        // A render call on the failed engine outputs silence instead of touching freed state.
        auto out = h.render(impulse(2, 512, 10));
        for (auto& ch : out)
            for (float v : ch) ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(QSDTestProcessor::sLive.load(), live);
}

// Every delay line the engine creates (the dry line of the master switch, the converters' lines in
// the HQ build) is made to fail in turn: Initialize fails cleanly, renders silence, leaks no
// instance, and the engine initialises again once memory is back.
TEST(Engine, EveryDelayLineThatCannotBeCreatedFailsInitializeCleanly) {
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "HQ build" : "plain build");
        EngineHarness h(hq);
        const std::uint32_t before = qsd::test::ringInitCount();
        ASSERT_EQ(h.init(48000), noErr);
        const std::uint32_t rings = qsd::test::ringInitCount() - before;
        h.engine->cleanup();
        EXPECT_EQ(rings, hq ? 6u : 2u) << "dry line (and both converters' lines): one ring per channel";
        const int live = QSDTestProcessor::sLive.load();
        for (std::uint32_t n = 1; n <= rings; ++n) {
            SCOPED_TRACE(n);
            qsd::test::failRingInitAt(n);
            EXPECT_EQ(h.init(48000), kAudioUnitErr_FailedInitialization);
            qsd::test::failRingInitAt(0);
            auto out = h.render(impulse(2, 1024, 10));
            for (auto& ch : out)
                for (float v : ch) ASSERT_EQ(v, 0.0f);
            EXPECT_EQ(QSDTestProcessor::sLive.load(), live);
        }
        ASSERT_EQ(h.init(48000), noErr);
        auto out = h.render(impulse(2, 1024, 10));
        EXPECT_EQ(peakIndex(out[0]), 10u + h.engine->getLatencyInSamps());
    }
}

// Breaks a contract of the ramp library (a block longer than the ramp was built for) in every block
// rendered while its Character parameter is 2.
class ContractBreakingProcessor : public QSDTestProcessor {
public:
    static QSDAbstractDSP* make() { return new ContractBreakingProcessor; }
    void init(UInt32 maxFrames, double rate, UInt32 inCh, UInt32 outCh, UInt32 oversampling) override {
        QSDTestProcessor::init(maxFrames, rate, inCh, outCh, oversampling);
        mRamp = std::make_unique<QSDEasingFloat<float>>(maxFrames, &mSampleRate);
    }
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override {
        QSDTestProcessor::process(in, out, frames, timeStamp);
        mRamp->vRamp(mParameters[kCharacter].value == 2 ? mMaxFramesPerSlice + 1 : frames);
    }

private:
    std::unique_ptr<QSDEasingFloat<float>> mRamp;
};

TEST(Engine, AFailedContractOnTheRenderPathSilencesThatBlockInsteadOfStoppingTheHost) {
    qsd::setContractFailureMode(qsd::ContractFailureMode::silenceOnRender);
    EngineHarness h(false, &ContractBreakingProcessor::make);
    ASSERT_EQ(h.init(48000), noErr);
    const std::vector<std::vector<float>> dc(2, std::vector<float>(256, 1.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    for (int i = 0; i < 4; ++i) h.renderBlock(dc, 0, 256, out);
    ASSERT_EQ(out[0][255], 1.0f);

    const unsigned before = qsd::renderContractFailures();
    h.values[QSDTestProcessor::kCharacter] = 2;
    {
        qsd::test::RealtimeScope scope;
        h.renderBlock(dc, 0, 256, out);
        if (qsd::test::realtimeCheckerAvailable()) {
            EXPECT_TRUE(scope.clean()) << scope.describe();
        }
    }
    EXPECT_EQ(qsd::renderContractFailures(), before + 1);
    for (auto& ch : out)
        for (float v : ch) ASSERT_EQ(v, 0.0f);
    h.values[QSDTestProcessor::kCharacter] = 0;
    h.renderBlock(dc, 0, 256, out);
    EXPECT_EQ(out[0][255], 1.0f) << "the next block is heard again";
    qsd::setContractFailureMode(qsd::ContractFailureMode::stop);
}

TEST(EngineDeathTest, AFailedContractOnTheRenderPathStopsTestsAndDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineHarness h(false, &ContractBreakingProcessor::make);
    ASSERT_EQ(h.init(48000), noErr);
    h.values[QSDTestProcessor::kCharacter] = 2;
    EXPECT_DEATH(h.render(std::vector<std::vector<float>>(2, std::vector<float>(256, 1.0f)), 256),
                 "QSD contract failed in vRamp .*QSDEasingFloat.h:[0-9]+.*n <= mMaxFrames");
}

TEST(Engine, MeterPointerStaysValidAcrossAnHQSwap) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    QSDMeteringResult before = h.engine->getMeteringResult();
    ASSERT_NE(before.value, nullptr);
    const std::vector<std::vector<float>> dc(2, std::vector<float>(4096, 1.0f));
    h.render(dc);  // the test processor meters each block's output peak
    EXPECT_NEAR(loadMeterValue(before.value), 1.0f, 1e-6);
    h.engine->reset();
    h.values[QSDTestProcessor::kHQ] = 1;
    h.engine->requestHQ(1);
    h.engine->waitForQueuedBlocks();  // the host-rate instance is freed now
    QSDMeteringResult after = h.engine->getMeteringResult();
    EXPECT_EQ(after.value, before.value);
    h.values[QSDTestProcessor::kGain] = -6.0206f;
    h.render(dc);
    EXPECT_NEAR(loadMeterValue(before.value), 0.5f, 0.01f);
    EXPECT_GT(h.engine->getMeteringResult().timestamp, 0u);
}

TEST(Engine, ResetClearsTheDryLineAndTheProcessor) {
    EngineHarness h(false);
    ASSERT_EQ(h.init(44100), noErr);
    std::vector<std::vector<float>> ones(2, std::vector<float>(512, 1.0f));
    h.render(ones);
    h.engine->reset();
    auto out = h.render(std::vector<std::vector<float>>(2, std::vector<float>(512, 0.0f)));
    for (auto& ch : out)
        for (float v : ch) ASSERT_EQ(v, 0.0f);
}

// The host pushes every value every block: a value pushed again is not coerced again and leaves
// the record unchanged; a new value, and a NaN each time, are coerced and mark the record changed.
TEST(Engine, OnlyNewHostValuesAreCoercedAndMarkTheirParameterChanged) {
    struct Counting : QSDTestProcessor {
        mutable int coerced = 0;
        float coerceParameterValue(UInt32 id, float v) const override {
            ++coerced;
            return QSDTestProcessor::coerceParameterValue(id, v);
        }
    } dsp;
    dsp.init(64, 48000, 2, 2, 1);
    using P = QSDTestProcessor;
    struct Push {
        float value;
        bool changed;
        float stored;
        int coercions;
    } pushes[] = {
        {3.0f, true, 3.0f, 1},     // the first value
        {3.0f, false, 3.0f, 1},    // again: not coerced
        {50.0f, true, 12.0f, 2},   // clamped to 12
        {50.0f, false, 12.0f, 2},  //
        {40.0f, false, 12.0f, 3},  // another host value with the same stored value
        {NAN, true, 0.0f, 4},      // a NaN is coerced every time
        {NAN, false, 0.0f, 5},     // ... to the same stored 0
        {-0.0f, false, 0.0f, 6},   //
        {0.0f, false, 0.0f, 6},    // equal to the last host value
    };
    for (const Push& push : pushes) {
        dsp.setParameter(P::kGain, push.value);
        const QSDParameterRecord& r = dsp.parameter(P::kGain);
        EXPECT_EQ(r.changed, push.changed) << push.value;
        EXPECT_EQ(r.value, push.stored) << push.value;
        EXPECT_EQ(dsp.coerced, push.coercions) << push.value;
    }
    dsp.cleanup();
}

// The per-block push of the whole table: a push that brings the same values as the last one finds
// every record unchanged, also right after a push, a single value or an adoption that changed one;
// a push answers whether it changed any record (the engine follows its own rows only then).
TEST(Engine, AWholePushOfTheSameValuesLeavesEveryRecordUnchanged) {
    using P = QSDTestProcessor;
    P dsp, other;
    dsp.init(64, 48000, 2, 2, 1);
    other.init(64, 48000, 2, 2, 1);
    const float base[P::kParameterCount] = {1, 3, 0, 0};
    const float louder[P::kParameterCount] = {1, 6, 0, 0};
    other.setParameters(louder, P::kParameterCount);
    enum class Op { kPush, kLouder, kSingle, kAdopt };
    struct Step {
        Op op;
        bool gainChanged;
        float gain;
    } steps[] = {
        {Op::kPush, true, 3},     // the first push
        {Op::kPush, false, 3},    // the same values
        {Op::kPush, false, 3},    //
        {Op::kLouder, true, 6},   // one value differs
        {Op::kPush, true, 3},     // and back
        {Op::kPush, false, 3},    //
        {Op::kSingle, true, 9},   // one value set on its own in between
        {Op::kPush, true, 3},     // the push brings the old value back
        {Op::kPush, false, 3},    //
        {Op::kAdopt, true, 6},    // an HQ swap hands over another instance's values
        {Op::kLouder, false, 6},  // its host values again: unchanged
        {Op::kPush, true, 3},     //
        {Op::kPush, false, 3},    //
        {Op::kAdopt, true, 6},    //
        {Op::kPush, true, 3},     // the push after an adoption is never taken for the same one
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        switch (step.op) {
            case Op::kPush:
                EXPECT_EQ(dsp.setParameters(base, P::kParameterCount), step.gainChanged) << "step " << i;
                break;
            case Op::kLouder:
                EXPECT_EQ(dsp.setParameters(louder, P::kParameterCount), step.gainChanged) << "step " << i;
                break;
            case Op::kSingle:
                dsp.setParameter(P::kGain, 9);
                break;
            case Op::kAdopt:
                dsp.adoptParameters(other);
                break;
        }
        const QSDParameterRecord& gain = dsp.parameter(P::kGain);
        EXPECT_EQ(gain.changed, step.gainChanged) << "step " << i;
        EXPECT_EQ(gain.value, step.gain) << "step " << i;
        // The rows whose values never differ are changed only by the first push and the adoptions.
        const bool fresh = i == 0 || step.op == Op::kAdopt;
        EXPECT_EQ(dsp.parameter(P::kCharacter).changed, fresh) << "step " << i;
    }
    other.cleanup();
    dsp.cleanup();
}

}  // namespace
