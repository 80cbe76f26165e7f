// Engine overhead per block: the input copy, dry line, master on/off and (HQ) the two converters
// around a processor that does nothing, in ns per host sample (stereo).
#include <benchmark/benchmark.h>

#include <QSDPluginDescription.h>
#include <QSDPublicDSP.h>

#include <cstring>
#include <vector>

namespace {

// Copies input to output unchanged, so only the engine's own work around it is measured.
class NullProcessor : public QSDAbstractDSP {
public:
    static QSDAbstractDSP* make() { return new NullProcessor; }
    // Each output channel comes from the same input channel, or from channel 0 when the input is
    // mono.
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) override {
        for (UInt32 c = 0; c < mOutChannels; ++c)
            std::memcpy(out.mData[c], in.mData[mInChannels == 1 ? 0 : c], frames * sizeof(float));
    }
    float coerceParameterValue(UInt32 id, float v) const override;
    // Two, matching the two rows of kRows and the two values engineBlock passes to render.
    UInt32 parameterCount() const override { return 2; }
};

// Row order fixes the parameter IDs: 0 is master on/off, 1 is the HQ mode.
const QSDParameterTableRow kRows[] = {
    qsd::masterOnOffRow(),
    qsd::hqModeRow(1, 1),
};
const CFStringRef kClumps[] = {CFSTR("Advanced")};
const AUChannelInfo kChannels[] = {{2, 2}};
// hqParameter 1 points at the hqModeRow entry, the second slot of each render's values.
const QSDPluginDescription kNullDescription = {
    .codeName = "Null",
    .bundleIdentifier = "org.qsd.effects.qsd-Null",
    .viewFactoryClass = "QSDNull_CocoaViewFactory",
    .makeProcessor = &NullProcessor::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = kChannels,
    .hqParameter = 1,
};

// Defined after kRows because it clamps through that table.
float NullProcessor::coerceParameterValue(UInt32 id, float v) const { return qsd::coerceParameter(kRows, id, v); }

void engineBlock(benchmark::State& state, bool hq) {
    const UInt32 frames = UInt32(state.range(0));
    QSDPublicDSP engine(qsd::engineConfig(kNullDescription));
    engine.init(frames, 48000, 2, 2);
    // One value per kRows row: master on, then HQ on or off.
    float values[2] = {1, hq ? 1.0f : 0.0f};
    if (hq) engine.requestHQ(1);
    // Lets the queued HQ switch take effect before the timed loop starts.
    engine.waitForQueuedBlocks();
    std::vector<float> l(frames, 0.1f), r(frames, 0.1f);
    // Room for two mono, non-interleaved buffers of frames × 4 bytes each.
    std::vector<unsigned char> storage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = AudioBuffer{1, frames * 4, l.data()};
    list->mBuffers[1] = AudioBuffer{1, frames * 4, r.data()};
    for (auto _ : state) {
        // The same list is input and output, so the block is processed in place.
        engine.render(list, list, frames, values, 2);
        benchmark::ClobberMemory();
    }
    // Frames times iterations over the run's time, inverted, gives the time per host sample.
    state.counters["ns/sample"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    engine.cleanup();
}

void BM_EngineHostRate(benchmark::State& state) { engineBlock(state, false); }
void BM_EngineHQ(benchmark::State& state) { engineBlock(state, true); }

// Arguments are block sizes in frames.
BENCHMARK(BM_EngineHostRate)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EngineHQ)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
