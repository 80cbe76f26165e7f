// Drives a QSDPublicDSP the way the effect class does: host buffer lists, a parameter store pushed
// before every block, and a record of latency reports with the threads they came from.
#pragma once
#include <QSDPublicDSP.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "QSDTestDescription.h"
#include "QSDTestProcessor.h"

struct HostBuffers {
    HostBuffers(UInt32 channels, UInt32 frames) : data(channels, std::vector<float>(frames, 0.0f)) {
        storage.resize(sizeof(AudioBufferList) + channels * sizeof(AudioBuffer));
        list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = AudioBuffer{1, UInt32(frames * sizeof(float)), data[c].data()};
    }
    void setFrames(UInt32 frames) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) list->mBuffers[c].mDataByteSize = frames * sizeof(float);
    }
    std::vector<std::vector<float>> data;
    std::vector<unsigned char> storage;
    AudioBufferList* list;
};

class EngineHarness {
public:
    struct Report {
        std::thread::id thread;
    };

    explicit EngineHarness(bool hq = true, QSDAbstractDSP* (*make)() = &QSDTestProcessor::make) {
        QSDEngineConfig config = qsd::engineConfig(qsd::test::testDescription(hq));
        config.makeProcessor = make;
        config.callback = &EngineHarness::latencyChanged;
        config.callbackData = this;
        engine = std::make_unique<QSDPublicDSP>(config);
        for (const QSDParameterTableRow& row : qsd::test::kTestRows) values[row.id] = row.defaultValue;
    }
    ~EngineHarness() {
        if (engine) engine->cleanup();
    }

    // hqValue: the HQ parameter's value at Initialize, as the effect class hands it over.
    OSStatus init(double rate, UInt32 inCh = 2, UInt32 outCh = 2, UInt32 maxFrames = 512, float hqValue = 0) {
        inChannels = inCh;
        outChannels = outCh;
        input = std::make_unique<HostBuffers>(inCh, maxFrames);
        output = std::make_unique<HostBuffers>(outCh, maxFrames);
        return engine->init(maxFrames, rate, inCh, outCh, hqValue);
    }

    // Renders `in` (one vector per input channel) block by block; returns one vector per output channel.
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& in, UInt32 block = 512) {
        const size_t total = in[0].size();
        std::vector<std::vector<float>> out(outChannels, std::vector<float>(total));
        for (size_t pos = 0; pos < total; pos += block) {
            const UInt32 n = UInt32(std::min<size_t>(block, total - pos));
            renderBlock(in, pos, n, out);
        }
        return out;
    }

    void renderBlock(const std::vector<std::vector<float>>& in, size_t pos, UInt32 n,
                     std::vector<std::vector<float>>& out) {
        for (UInt32 c = 0; c < inChannels; ++c) std::copy_n(in[c].begin() + pos, n, input->data[c].begin());
        input->setFrames(n);
        output->setFrames(n);
        float snapshot[QSDTestProcessor::kParameterCount];
        for (UInt32 id = 0; id < QSDTestProcessor::kParameterCount; ++id)
            snapshot[id] = values[id].load(std::memory_order_relaxed);
        engine->render(input->list, output->list, n, snapshot, QSDTestProcessor::kParameterCount);
        for (UInt32 c = 0; c < outChannels; ++c) std::copy_n(output->data[c].begin(), n, out[c].begin() + pos);
    }

    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(reportsMutex);
        return latencyReports;
    }

    std::unique_ptr<QSDPublicDSP> engine;
    // The effect's parameter store: host threads write it while the render thread pushes it.
    std::array<std::atomic<float>, QSDTestProcessor::kParameterCount> values;
    UInt32 inChannels = 2, outChannels = 2;
    std::unique_ptr<HostBuffers> input, output;

private:
    static void latencyChanged(void* data, AudioUnitPropertyID) {
        auto* self = static_cast<EngineHarness*>(data);
        // Test bookkeeping only; the engine calls this outside any render-thread check.
        std::lock_guard<std::mutex> lock(self->reportsMutex);
        self->latencyReports.push_back({std::this_thread::get_id()});
    }
    std::mutex reportsMutex;
    std::vector<Report> latencyReports;
};

inline std::vector<std::vector<float>> impulse(UInt32 channels, size_t length, size_t at) {
    std::vector<std::vector<float>> x(channels, std::vector<float>(length, 0.0f));
    for (auto& ch : x) ch[at] = 1.0f;
    return x;
}

inline size_t peakIndex(const std::vector<float>& x) {
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}
