// Pictures of every effect's sketch where the editor puts it: in the effect's power box, a square as
// wide as the box below the logo's square, with settings that show what it draws (shelves and
// cuts, a resonant low-pass, band limits with the logo pixelated, meters after a second and a half
// of changing reduction), in both themes at scales 1 and 2.
#include "QSDDorrelParameterSketch.h"
#include "QSDFennicParameterSketch.h"
#include "QSDNW4ParameterSketch.h"
#include "QSDOkrelParameterSketch.h"
#include "QSDPX9ParameterSketch.h"
#include "QSDSketchTestSupport.h"

using namespace qsd::test;

// As each view bundle registers its sketch, so the test finds the class by name as a host view does.
QSD_REGISTER_CLASS(QSDNW4ParameterSketch);
QSD_REGISTER_CLASS(QSDDorrelParameterSketch);
QSD_REGISTER_CLASS(QSDFennicParameterSketch);
QSD_REGISTER_CLASS(QSDPX9ParameterSketch);
QSD_REGISTER_CLASS(QSDOkrelParameterSketch);

namespace {

struct Effect {
    const char* component;
    const char* code;
    CGFloat height;                               // the editor's, and so the power box's
    std::vector<std::pair<int, float>> settings;  // editor values changed from the initial ones
    std::vector<float> reduction;                 // meters: readings in dB, a frame each, oldest first
};

std::vector<float> reductionPattern() {
    std::vector<float> dB;
    for (int i = 0; i < 100; ++i) dB.push_back(i < 30 ? -4.0f : i < 55 ? -15.0f : i < 80 ? -8.0f : -2.0f);
    return dB;
}

const Effect kEffects[] = {
    {"Nuwelby",
     "NW4",
     360,
     {{QSDNW4ParameterSketch::kBassGain, 6},
      {QSDNW4ParameterSketch::kTrebleGain, -4},
      {QSDNW4ParameterSketch::kLowCutOnOff, 1},
      {QSDNW4ParameterSketch::kLowCutFreq, 40},
      {QSDNW4ParameterSketch::kMasterAir, -50}},
     {}},
    {"Darvo", "Dorrel", 360, {{QSDDorrelParameterSketch::kFilterFreq, 2000}}, {}},
    {"Fennic",
     "Fennic",
     380,
     {{QSDFennicParameterSketch::kLossAmount, 60}, {QSDFennicParameterSketch::kLowCutFreq, 80}},
     {}},
    {"Pexmoor", "PX9", 444, {}, reductionPattern()},
    {"Orvathel", "Okrel", 380, {{QSDOkrelParameterSketch::kThreshold, -24}}, reductionPattern()},
};

std::vector<float> initialValues(QSDConfig* config) {
    std::vector<float> values((size_t)config->numParameters(), 0);
    config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
        if (p->pid() >= 0 && p->pid() < (int64_t)values.size()) values[p->pid()] = p->initialValue();
    });
    return values;
}

}  // namespace

TEST(QSDSketchImages, EachEffectsSketchInItsPowerBox) {
    QSDScopedManualClock clock;
    for (const Effect& effect : kEffects) {
        Ref<QSDConfig> config = builtConfig(effect.component, effect.code);
        ASSERT_TRUE(config) << effect.code;
        const std::string className = std::string("QSD") + effect.code + "ParameterSketch";
        for (auto [dark, scale] : themesAndScales()) {
            PanelWindow window(NSMakeSize(62, effect.height), scale, dark);
            Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
                NSMakeRect(0, 0, 62, effect.height), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(),
                config->hasAdvancedControls());
            box->setMetadata(config->metadata());
            window.host(box);
            // Where the controller puts it: below the logo's square, 8 points lower.
            const NSRect frame = NSMakeRect(0, effect.height - 62 - 8 - 62, 62, 62);
            Ref<QSDParameterSketch> sketch =
                QSDParameterSketch::sketchWithClassFrameConfig(NSClassFromString(className), frame, config.get());
            ASSERT_TRUE(sketch) << className;
            FakeMeter meter;
            sketch->setPowerbox(box);
            sketch->setMeteringCallback(meter.callback());
            box->addSubview(sketch);
            std::vector<float> values = initialValues(config.get());
            for (auto [id, value] : effect.settings) values[id] = value;
            sketch->updateWithParameterValuesChangesAnimate(values, std::vector<uint8_t>(values.size(), 1), true);
            for (float dB : effect.reduction) {
                meter.setFresh(dB);
                runFrames(1);
            }
            // Held as it is for the picture: no more readings.
            sketch->setMeteringCallback({});
            window.expectMatchesReference(className, "editor", dark, scale);
        }
    }
}
