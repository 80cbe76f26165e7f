// The shared harness of the sketch tests: a sketch that records what the base sends it, a headless
// window on the manual clock to put sketches in, frame counting on the display link, and a fake
// metering reader whose value and time stamp a test sets.
#pragma once
#include <mach/mach_time.h>

#include <cstdio>

#include "QSDPanelTestSupport.h"
#include "sketches/QSDParameterSketch.h"

namespace qsd::test {

// A configuration of `count` parameters with ids 0..count-1 and initial values 10, 11, ...
inline Ref<QSDConfig> sketchConfig(int count) {
    std::vector<Ref<NSObject>> parameters;
    for (int i = 0; i < count; ++i) {
        char codename[16];
        std::snprintf(codename, sizeof codename, "P%d", i);
        parameters.push_back(paramItem(i, codename, {{"initialValue", num(10 + i)}}));
    }
    return configWith({clumpItem({{"type", str("Normal")}}, parameters)});
}

// Records every frame the base draws and every meter step.
class RecordingSketch : public QSDParameterSketch {
public:
    struct Frame {
        std::vector<float> current, dest;
        std::vector<uint8_t> changes;
    };
    bool shouldInterpolate() const override { return interpolate; }
    bool isMeter() const override { return meter; }
    double animationTimeInMilliseconds() const override { return milliseconds; }
    void addPaths() override {
        ++pathsAdded;
        curve = styledShapeLayerWithAlpha(0.8);
        layer()->addSublayer(curve);
        addDashedLineAtValueHorizontalSuperlayer(0.5f, true, layer());
    }
    void colorSketchWithPrimaryColor(NSColor* color) override { colours.push_back(color); }
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override {
        const size_t n = (size_t)numParams();
        frames.push_back({{current, current + n}, {dest, dest + n}, {changes, changes + n}});
    }
    void updateMeterWithDurationWithResult(double duration, const QSDMeteringResult&) override {
        meterSteps.push_back(duration);
    }

    bool interpolate = true, meter = false;
    double milliseconds = 250;
    int pathsAdded = 0;
    Ref<CAShapeLayer> curve;
    std::vector<Frame> frames;
    std::vector<double> meterSteps;
    std::vector<Ref<NSColor>> colours;
};

// A sketch of class T with both phases.
template <class T>
Ref<T> makeSketch(QSDConfig* config, NSRect frame = NSMakeRect(0, 0, 62, 62)) {
    Ref<T> sketch = make<T>();
    sketch->initWithFrameConfig(frame, config);
    return sketch;
}

// One display frame's worth of editor time (the display link ticks at 60 Hz).
inline void runFrames(int frames) { ControlWindow::runFor(frames / 60.0 + 1e-4); }

// The effect's meter as a test sets it: what GetMeteringResultFunction would answer.
struct FakeMeter {
    float value = 0;
    uint64_t timestamp = 0;
    bool valid = true;
    int reads = 0;
    // A reading made just now (on the host clock the meter ages readings by).
    void setFresh(float v) {
        value = v;
        timestamp = mach_absolute_time();
    }
    void setAge(double seconds) { timestamp = mach_absolute_time() - uint64_t(seconds * 1e9); }
    static QSDMeteringResult read(void* refCon) {
        auto* self = static_cast<FakeMeter*>(refCon);
        ++self->reads;
        return QSDMeteringResult{self->timestamp, &self->value, UInt8(self->valid ? 1 : 0)};
    }
    QSDMeteringCallbackStruct callback() { return {&FakeMeter::read, this}; }
};

}  // namespace qsd::test
