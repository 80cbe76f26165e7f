// PX9's compressor fed block by block as the processor feeds it, for the compressor's own tests and
// the checks of its coefficient tables.
#pragma once
#include <QSDPX9Compressor.h>

#include <algorithm>
#include <vector>

#include "PX9StageRig.h"

using Signal = std::vector<std::vector<double>>;

class PX9CompressorRig {
public:
    explicit PX9CompressorRig(UInt32 in = 2, UInt32 out = 2, double rate = 44100, UInt32 maxFrames = 512)
        : stage(rate, out, maxFrames, 1, in), fs(rate), channels(out) {
        comp.init(stage.setup());
    }
    ~PX9CompressorRig() { comp.cleanup(); }

    void set(UInt32 id, float v) { stage.set(id, v); }

    // One block already in the working buffer; returns the block's meter value. When `reduction`
    // is given, the block's reduction in dB of channel 0, sample by sample, is appended to it.
    float block(UInt32 n, std::vector<double>* reduction = nullptr) {
        comp.process(stage.work, n, stage.begin(n));
        if (reduction) reduction->insert(reduction->end(), comp.reduction(0), comp.reduction(0) + n);
        return comp.meter();
    }

    // Runs `in` (one vector per channel, or one for all) from `from` to `to` in blocks, writing
    // into `out` (sized like `in`); the meter of every block goes to `meters` when given.
    void run(const Signal& in, Signal& out, size_t from, size_t to, UInt32 blockSize = 512,
             std::vector<float>* meters = nullptr) {
        for (size_t pos = from; pos < to; pos += blockSize) {
            const UInt32 n = UInt32(std::min<size_t>(blockSize, to - pos));
            for (UInt32 c = 0; c < channels; ++c)
                std::copy_n(in[std::min<size_t>(c, in.size() - 1)].begin() + std::ptrdiff_t(pos), n,
                            stage.work.mData[c]);
            const float meter = block(n);
            if (meters) meters->push_back(meter);
            for (UInt32 c = 0; c < channels; ++c)
                std::copy_n(stage.work.mData[c], n, out[c].begin() + std::ptrdiff_t(pos));
        }
    }
    Signal run(const Signal& in, UInt32 blockSize = 512, std::vector<float>* meters = nullptr) {
        Signal out(channels, std::vector<double>(in[0].size()));
        run(in, out, 0, in[0].size(), blockSize, meters);
        return out;
    }

    PX9StageRig stage;
    double fs;
    UInt32 channels;
    QSDPX9Compressor comp;
};
