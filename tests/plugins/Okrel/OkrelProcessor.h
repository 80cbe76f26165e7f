// Drives one QSDOkrelDSP instance directly, as the engine would: every parameter pushed before each
// block (table defaults unless set), float blocks in and out.
#pragma once
#include <QSDOkrelDSP.h>

#include <algorithm>
#include <array>
#include <vector>

struct OkrelProcessor {
    QSDOkrelDSP dsp;
    std::array<float, QSDOkrelDSP::kParameterCount> values{};
    UInt32 channels, block;
    std::unique_ptr<QSDAudioBuffer<float>> in, out;

    OkrelProcessor(double rate, UInt32 ch = 2, UInt32 maxFrames = 512, UInt32 oversampling = 1)
        : channels(ch), block(maxFrames) {
        for (UInt32 id = 0; id < QSDOkrelDSP::kParameterCount; ++id) values[id] = QSDOkrelDSP::kRows[id].defaultValue;
        dsp.init(maxFrames, rate, ch, ch, oversampling);
        in = QSDAudioBuffer<float>::makeOwning(ch, maxFrames);
        out = QSDAudioBuffer<float>::makeOwning(ch, maxFrames);
    }
    ~OkrelProcessor() { dsp.cleanup(); }

    // Renders the channels of `input` (all of one length) in blocks; returns the output channels.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input) {
        const size_t frames = input[0].size();
        std::vector<std::vector<float>> result(channels, std::vector<float>(frames));
        for (size_t pos = 0; pos < frames; pos += block) {
            const UInt32 n = UInt32(std::min<size_t>(block, frames - pos));
            for (UInt32 id = 0; id < QSDOkrelDSP::kParameterCount; ++id) dsp.setParameter(id, values[id]);
            for (UInt32 c = 0; c < channels; ++c) std::copy_n(input[c].begin() + long(pos), n, in->mData[c]);
            dsp.process(*in, *out, n, nullptr);
            for (UInt32 c = 0; c < channels; ++c) std::copy_n(out->mData[c], n, result[c].begin() + long(pos));
        }
        return result;
    }
    float meter() const { return *dsp.meteringResult().value; }
};
