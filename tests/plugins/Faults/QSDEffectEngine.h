// The six effects' processors behind their own engine, driven as the effect class drives it: a
// parameter store pushed before every stereo block. The fault tests (rings, allocations, extreme
// levels) run every effect through this one rig.
#pragma once
#include <QSDAmbrinParameters.h>
#include <QSDDorrelParameters.h>
#include <QSDFennicParameters.h>
#include <QSDNW4Parameters.h>
#include <QSDOkrelParameters.h>
#include <QSDPX9Parameters.h>
#include <QSDPublicDSP.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace qsd::test {

inline const std::array<const QSDPluginDescription*, 6> kEffects = {
    &QSDPX9Parameters::kDescription,    &QSDDorrelParameters::kDescription, &QSDOkrelParameters::kDescription,
    &QSDAmbrinParameters::kDescription, &QSDNW4Parameters::kDescription,    &QSDFennicParameters::kDescription};

class EffectEngine {
public:
    static constexpr UInt32 kBlock = 512;

    explicit EffectEngine(const QSDPluginDescription& d) : description(d) {
        engine = std::make_unique<QSDPublicDSP>(qsd::engineConfig(d));
        values = qsd::defaultValues(d.parameters);
    }
    ~EffectEngine() { engine->cleanup(); }

    OSStatus init(double rate) { return engine->init(kBlock, rate, 2, 2); }
    bool hasHQ() const { return description.hqParameter >= 0; }
    // Sets HQ Mode as the effect class does: into the store, and forwarded to the engine at once.
    void setHQ(bool on) {
        values[description.hqParameter] = on ? 1.0f : 0.0f;
        engine->requestHQ(values[description.hqParameter]);
    }

    // One stereo block of `left` (the right channel is its negation); the output stays in `out`.
    void renderBlock(const std::vector<float>& left) {
        const UInt32 n = UInt32(left.size());
        right.resize(n);
        for (UInt32 i = 0; i < n; ++i) right[i] = -left[i];
        std::vector<float> in[2] = {left, right};
        for (auto& ch : out) ch.assign(n, 1.0f);
        std::array<unsigned char, sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)> inList{}, outList{};
        auto* i = reinterpret_cast<AudioBufferList*>(inList.data());
        auto* o = reinterpret_cast<AudioBufferList*>(outList.data());
        i->mNumberBuffers = o->mNumberBuffers = 2;
        for (UInt32 c = 0; c < 2; ++c) {
            i->mBuffers[c] = AudioBuffer{1, n * UInt32(sizeof(float)), in[c].data()};
            o->mBuffers[c] = AudioBuffer{1, n * UInt32(sizeof(float)), out[c].data()};
        }
        engine->render(i, o, n, values.data(), UInt32(values.size()));
    }
    // Renders `blocks` blocks of DC at `level`; the largest output magnitude, NaN once any sample
    // is not finite.
    float renderLevel(float level, int blocks = 1) {
        float peak = 0;
        const std::vector<float> block(kBlock, level);
        for (int b = 0; b < blocks; ++b) {
            renderBlock(block);
            peak = std::max(peak, outputPeak());
        }
        return peak;
    }
    float outputPeak() const {
        float peak = 0;
        for (const auto& ch : out)
            for (float v : ch) {
                if (!std::isfinite(v)) return std::nanf("");
                peak = std::max(peak, std::fabs(v));
            }
        return peak;
    }

    const QSDPluginDescription& description;
    std::unique_ptr<QSDPublicDSP> engine;
    std::vector<float> values;
    std::vector<float> right, out[2];
};

}  // namespace qsd::test
