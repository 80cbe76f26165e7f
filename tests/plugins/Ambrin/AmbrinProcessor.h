// Ambrin's processor driven as the engine drives it: every parameter pushed before each block,
// then one process call, on stereo float blocks. Plus the measurements the tests share.
#pragma once
#include <QSDAmbrinDSP.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace ambrin::test {

using P = QSDAmbrinParameters;
using Stereo = std::array<std::vector<float>, 2>;

struct Processor {
    explicit Processor(double rate = 44100, UInt32 maxFrames = 512) : fs(rate), block(maxFrames) {
        dsp.init(maxFrames, rate, 2, 2, 1);
        for (const QSDParameterTableRow& row : P::kRows) values[row.id] = row.defaultValue;
        in.mData[0] = inL.data();
        in.mData[1] = inR.data();
        out.mData[0] = outL.data();
        out.mData[1] = outR.data();
    }
    ~Processor() { dsp.cleanup(); }

    // Renders `input` from `from` for `frames` frames into `output` (resized to hold it).
    void render(const Stereo& input, Stereo& output, size_t from, size_t frames) {
        for (auto& c : output)
            if (c.size() < from + frames) c.resize(from + frames);
        for (size_t pos = from; pos < from + frames; pos += block) {
            const UInt32 n = UInt32(std::min<size_t>(block, from + frames - pos));
            for (UInt32 k = 0; k < n; ++k) {
                inL[k] = pos + k < input[0].size() ? input[0][pos + k] : 0.0f;
                inR[k] = pos + k < input[1].size() ? input[1][pos + k] : 0.0f;
            }
            for (UInt32 id = 0; id < P::kParameterCount; ++id) dsp.setParameter(id, values[id]);
            dsp.process(in, out, n, nullptr);
            std::copy_n(outL.data(), n, output[0].begin() + long(pos));
            std::copy_n(outR.data(), n, output[1].begin() + long(pos));
        }
    }
    Stereo render(const Stereo& input) {
        Stereo output{std::vector<float>(input[0].size()), std::vector<float>(input[0].size())};
        render(input, output, 0, input[0].size());
        return output;
    }

    double fs;
    UInt32 block;
    QSDAmbrinDSP dsp;
    std::array<float, P::kParameterCount> values{};
    std::vector<float> inL = std::vector<float>(block), inR = std::vector<float>(block);
    std::vector<float> outL = std::vector<float>(block), outR = std::vector<float>(block);
    QSDAudioBuffer<float> in{2}, out{2};  // views on the arrays above
};

inline std::vector<float> tone(size_t frames, double hz, double fs, double amplitude = 0.5) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / fs));
    return x;
}

inline std::vector<float> noise(size_t frames, unsigned seed, double amplitude = 0.5) {
    std::vector<float> x(frames);
    unsigned s = seed;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(amplitude * (double(s >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return x;
}

// Amplitude of the component at hz over [from, from + count) (a single-bin DFT; use whole periods).
inline double amplitudeAt(const std::vector<float>& x, size_t from, size_t count, double hz, double fs) {
    std::complex<double> acc = 0;
    for (size_t k = 0; k < count; ++k) acc += double(x[from + k]) * std::polar(1.0, -2.0 * M_PI * hz * double(k) / fs);
    return 2.0 * std::abs(acc) / double(count);
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace ambrin::test
