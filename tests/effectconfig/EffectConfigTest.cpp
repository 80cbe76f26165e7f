// Each effect bundle and the configuration its editor ships: they agree parameter by parameter,
// the configuration holds every invariant the editor relies on and lays every control out with room
// at the editor's frame, the config tool is deterministic, and every factory preset renders to
// finite audio.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "controller/QSDGenericLayout.h"
#include "panels/QSDClumpView.h"
#include "model/QSDConfig.h"
#include "QSDHostViewDataLookup.h"
#include "drawing/QSDPluginLayout.h"
#include "QSDProcess.h"
#include "QSDTestBundles.h"
#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

namespace {

using qsd::test::text;

// One shipped effect: code picks its host view data, its config source folder and its class
// prefix; bundle names its .component; subtype is what qsd::test::Unit opens it by.
struct Effect {
    const char* code;
    const char* bundle;
    const char* subtype;
};
// The six effects each TEST_P below runs against, through the INSTANTIATE_TEST_SUITE_P at the end
// of the namespace.
const Effect kEffects[] = {{"PX9", "Pexmoor", "Px9c"},    {"NW4", "Nuwelby", "Nw4t"},
                           {"Fennic", "Fennic", "Fnnc"},  {"Ambrin", "Ambrinhall", "Ambr"},
                           {"Okrel", "Orvathel", "Okrl"}, {"Dorrel", "Darvo", "Drrl"}};

// Builds the view bundle path inside the effect's component; for the Pexmoor entry it gives
// QSD_COMPONENTS_DIR/Pexmoor.component/Contents/Resources/QSDPX9_CocoaViewFactory.bundle, the same
// bundle the theme tests load.
std::string viewBundlePath(const Effect& e) {
    return std::string(QSD_COMPONENTS_DIR) + "/" + e.bundle + ".component/Contents/Resources/QSD" + e.code +
           "_CocoaViewFactory.bundle";
}

// Loads the configuration named "config" from that view bundle; every caller asserts on a null
// result before using it.
Ref<QSDConfig> loadConfig(const Effect& e) {
    return QSDConfig::configNamedFromBundle("config", qsd::test::bundleAtPath(viewBundlePath(e)));
}

// The configuration's unit for the effect's Audio Unit unit.
const char* configUnitFor(AudioUnitParameterUnit unit) {
    // Names the configuration unit expected for each Audio Unit unit;
    // kAudioUnitParameterUnit_CustomUnit is expected as "DecibelsPerOctave", and every unit not
    // listed falls to "Generic".
    switch (unit) {
        case kAudioUnitParameterUnit_Boolean:
            return "Boolean";
        case kAudioUnitParameterUnit_Indexed:
            return "Indexed";
        case kAudioUnitParameterUnit_Percent:
            return "Percent";
        case kAudioUnitParameterUnit_Decibels:
            return "Decibels";
        case kAudioUnitParameterUnit_Hertz:
            return "Hertz";
        case kAudioUnitParameterUnit_Degrees:
            return "Degrees";
        case kAudioUnitParameterUnit_Pan:
            return "Pan";
        case kAudioUnitParameterUnit_Milliseconds:
            return "Milliseconds";
        case kAudioUnitParameterUnit_CustomUnit:
            return "DecibelsPerOctave";
        default:
            return "Generic";
    }
}
// Turns a unit name into the enum by its position in kQSDParameterUnitNames, so the third name
// gives the value 2; a name not found gives QSDParameterUnitPercent.
QSDParameterUnit unitNamed(const char* name) {
    int32_t i = 0;
    for (const char* member : kQSDParameterUnitNames) {
        if (std::string(member) == name) return (QSDParameterUnit)i;
        ++i;
    }
    return QSDParameterUnitPercent;
}

// Relative comparison with a floor: the tolerance is 1e-4 times the larger of 1 and |b|, so b =
// 0.5 allows 0.0001 while b = 20000 allows 2.
bool near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); }

// Each parameterised test gets its own qsd::test::TempHome, built before the test body and
// destroyed after it.
class EffectConfig : public ::testing::TestWithParam<Effect> {
protected:
    qsd::test::TempHome home;
};

// The effect, its shipped configuration and its host view data must give the same parameter count,
// and every id below that count must match in name, unit, range, default, value names and value
// text.
TEST_P(EffectConfig, AgreesWithTheEffectParameterByParameter) {
    const Effect& e = GetParam();
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    ASSERT_NE(unit.au, nullptr);
    Ref<QSDConfig> config = loadConfig(e);
    ASSERT_NE(config, nullptr) << "config refused or missing";
    const QSDHostViewData* view = QSDHostViewDataForCode(e.code);
    ASSERT_NE(view, nullptr);

    UInt32 size = 0;
    // Only the byte size of the parameter list is asked for; dividing by the id size gives the
    // count, e.g. 96 bytes of 4-byte ids is 24 parameters.
    AudioUnitGetPropertyInfo(unit.au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr);
    const auto count = (int64_t)(size / sizeof(AudioUnitParameterID));
    EXPECT_EQ(config->numParameters(), count);
    EXPECT_EQ(view->parameterCount(), count);

    // Walks ids 0 to count - 1, so each effect is expected to number its parameters densely from
    // zero.
    for (AudioUnitParameterID id = 0; id < (AudioUnitParameterID)count; ++id) {
        OSStatus status = noErr;
        const AudioUnitParameterInfo info = unit.parameterInfo(id, &status);
        ASSERT_EQ(status, noErr);
        const std::string name = text(info.cfNameString);
        // The name was already copied into a std::string, so releasing the CFString here, when the
        // flag hands ownership to the caller, leaves name usable.
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
        const QSDParameter* p = config->parameterForPid(id);
        ASSERT_NE(p, nullptr) << e.code << " id " << id;
        SCOPED_TRACE(std::string(e.code) + " " + name);
        std::string codename = name;
        // The codesafe name is the display name without spaces, slashes or hyphens: "Master
        // On/Off" becomes "MasterOnOff".
        std::erase_if(codename, [](char c) { return c == ' ' || c == '/' || c == '-'; });
        EXPECT_EQ(p->name(), name);
        EXPECT_EQ(p->codesafeName(), codename);
        // Both sides meet through names: the effect's unit becomes a configuration unit name, then
        // that name's index in kQSDParameterUnitNames.
        EXPECT_EQ(p->unit(), unitNamed(configUnitFor(info.unit)));
        // Ranges and defaults in the editor's domain, through the host view's conversions.
        EXPECT_TRUE(near(p->minValue(), view->editorValue((int)id, info.minValue))) << p->minValue();
        EXPECT_TRUE(near(p->maxValue(), view->editorValue((int)id, info.maxValue))) << p->maxValue();
        EXPECT_TRUE(near(p->initialValue(), view->editorValue((int)id, info.defaultValue))) << p->initialValue();
        // The host view's own table must hold exactly the configuration's range, with no
        // tolerance, unlike the converted values above.
        EXPECT_EQ(view->parameters[id].min, p->minValue());
        EXPECT_EQ(view->parameters[id].max, p->maxValue());
        // A logarithmic-frequency conversion in the host view requires the configuration to mark
        // the parameter logarithmic; other kinds set no expectation here.
        if (view->parameters[id].kind == QSDValueConversion::kLogFrequency) {
            EXPECT_TRUE(p->logarithmic());
        }
        const auto strings = unit.valueStrings(id);
        // Value names are compared only when the effect reports some; an empty list leaves the
        // configuration's names unchecked.
        if (!strings.empty()) {
            EXPECT_EQ(p->stringValues(), strings);
        }
        // The value text at both ends and the default: the same words, or the same number.
        for (float effectValue : {info.minValue, info.defaultValue, info.maxValue}) {
            const std::string effectText = unit.valueText(id, &effectValue);
            std::string editorText;
            // The editor's text comes from the configuration, given the effect value after the
            // host view converts it into the editor's domain.
            p->valueString(&editorText, nullptr, view->editorValue((int)id, effectValue));
            char* end = nullptr;
            const double number = std::strtod(effectText.c_str(), &end);
            if (!strings.empty()) continue;  // the names themselves are compared above
            // A number counts only if strtod consumed the whole text: "12.000" ends at the
            // terminator and is compared within near, while "Off" (nothing consumed) or "12 dB"
            // (stops at the space) falls to an exact text comparison.
            if (end != effectText.c_str() && *end == '\0')
                EXPECT_TRUE(near((float)number, view->editorValue((int)id, effectValue))) << effectText;
            else
                EXPECT_EQ(editorText, effectText);
        }
    }
}

TEST_P(EffectConfig, HoldsEveryInvariantTheEditorReliesOn) {
    const Effect& e = GetParam();
    Ref<QSDConfig> config = loadConfig(e);
    ASSERT_NE(config, nullptr);
    // The configuration's own consistency check must report no violation.
    EXPECT_FALSE(config->invariantViolation());
    // The class prefix is "QSD" followed by the effect code, e.g. "QSDPX9".
    EXPECT_EQ(config->metadata()->classPrefix(), std::string("QSD") + e.code);
    // Exactly one power box per configuration; the .at(0) below depends on it.
    EXPECT_EQ(config->clumpsOfType(QSDClumpTypePowerBox).size(), 1u);
    // The side panel's only place for a control is its power strip, for global-scope switches.
    for (const auto& p : config->clumpsOfType(QSDClumpTypePowerBox).at(0)->parameters())
        EXPECT_EQ(p->scope(), QSDParameterScopeGlobal) << *p->codesafeName() << " in the power box";
    // The tab order lists every focusable control, each once.
    std::set<std::string> focusable;
    // Every parameter except preset controls counts as focusable, keyed by codesafe name.
    config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
        if (p->controlType() != QSDControlTypePreset) focusable.insert(*p->codesafeName());
    });
    ASSERT_TRUE(config->metadata()->tabOrder());
    const auto& tabOrder = *config->metadata()->tabOrder();
    // Set equality proves the same members; the size check then catches a name listed twice, since
    // tab order {A, B, B} and {A, B} make equal sets but sizes 3 and 2.
    EXPECT_EQ(std::set<std::string>(tabOrder.begin(), tabOrder.end()), focusable);
    EXPECT_EQ(tabOrder.size(), focusable.size());
    // Every normal or advanced clump has a cell in its view's layout.
    for (const auto& clump : config->clumps()) {
        // Normal clumps are looked up in the main layout and advanced ones in the advanced layout;
        // any other type gets no layout and is skipped.
        const NSDictionary* layout = clump->clumpType() == QSDClumpTypeNormal ? config->metadata()->clumpsLayout()
                                     : clump->clumpType() == QSDClumpTypeAdvanced
                                         ? config->metadata()->advancedClumpsLayout()
                                         : nullptr;
        if (!layout) continue;
        // The layout's "matrix" dictionary is keyed by the clump id as decimal text, so clump 3
        // needs the key "3".
        const auto* matrix = dynamic_cast<const NSDictionary*>(layout->objectForKey("matrix"));
        ASSERT_NE(matrix, nullptr);
        EXPECT_NE(matrix->objectForKey(std::to_string(clump->cid())), nullptr) << "clump " << clump->cid();
    }
    // Presets: "Default" first with the defaults, at least eight more, every one in a section entry.
    const QSDPresets* presets = config->presets();
    ASSERT_NE(presets, nullptr);
    // Nine is "Default" plus the eight more required.
    ASSERT_GE(presets->count(), 9u);
    EXPECT_EQ(presets->presetNameForValue(0), "Default");
    // Preset 0 must leave wildcard parameters out entirely and give every other parameter exactly
    // its initial value, compared as float.
    config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
        const NSObject* value = presets->presetValueSetForValue(0)->objectForKey(*p->codesafeName());
        if (p->presetWildcard())
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_EQ((float)QSDDoubleValue(value), p->initialValue()) << *p->codesafeName();
    });
    std::set<std::string> names;
    std::set<long> listed;
    const auto* sections = dynamic_cast<const NSArray*>(config->categorizedPresets()->objectForKey("sections"));
    ASSERT_NE(sections, nullptr);
    // std::function lets the lambda call itself: section entries may hold nested "presets" arrays,
    // walked depth first, and any entry with a presetID is recorded.
    std::function<void(const NSArray*)> walk = [&](const NSArray* entries) {
        for (const auto& entry : entries->objects()) {
            const auto* d = dynamic_cast<const NSDictionary*>(entry.get());
            if (auto* inner = dynamic_cast<const NSArray*>(d->objectForKey("presets"))) walk(inner);
            if (d->objectForKey("presetID")) listed.insert(QSDIntegerValue(d->objectForKey("presetID")));
        }
    };
    walk(sections);
    // Each preset index must appear somewhere in the sections, and set::insert returning false
    // flags a name used twice.
    for (size_t i = 0; i < presets->count(); ++i) {
        EXPECT_TRUE(listed.count((long)i)) << presets->presetNameForValue(i);
        EXPECT_TRUE(names.insert(presets->presetNameForValue(i)).second)
            << "repeated " << presets->presetNameForValue(i);
    }
}

// At the editor's fixed frame, laid out by the editor's own layout code: the clumps fill their
// view without overlapping, and every control has a frame of its own inside its clump, clear of the
// clump's label, wide enough for its label and tall (or, lying, wide) enough to be played.
TEST_P(EffectConfig, EveryControlHasARoomyFrameAtTheEditorsSize) {
    const Effect& e = GetParam();
    Ref<QSDConfig> config = loadConfig(e);
    ASSERT_NE(config, nullptr);
    const QSDHostViewData* view = QSDHostViewDataForCode(e.code);
    ASSERT_NE(view, nullptr);
    // The editor body comes from the generic layout at the host view's size and is moved to the
    // origin, so clump frames are checked in body coordinates.
    const NSRect editor = QSDGenericLayout::layoutForBounds(NSMakeRect(0, 0, view->width, view->height)).rBody;
    const NSRect body = NSMakeRect(0, 0, editor.size.width, editor.size.height);
    // Index 0 is the main view and 1 the advanced view, matching the bool isAdvanced that indexes
    // both arrays below.
    Ref<QSDPluginLayout> layouts[2] = {QSDGenericLayout::clumpsLayout(*config, body, false),
                                       QSDGenericLayout::clumpsLayout(*config, body, true)};
    std::vector<std::pair<std::string, NSRect>> placed[2];  // clumps of the main and the advanced view
    for (const auto& clump : config->clumps()) {
        // Power-box clumps are left out of this layout check.
        if (clump->clumpType() == QSDClumpTypePowerBox) continue;
        const bool isAdvanced = clump->clumpType() == QSDClumpTypeAdvanced;
        const std::string name = clump->name().value_or("?");
        SCOPED_TRACE("clump " + name);
        const NSRect frame = layouts[isAdvanced]->frameForIndex(clump->cid());
        const CGFloat inset = QSDGenericLayout::clumpsInset(*config, isAdvanced);
        // The clump must lie within the body shrunk by the configuration's inset on every side.
        EXPECT_TRUE(CGRectContainsRect(NSInsetRect(body, inset, inset), frame));
        // Overlap is checked only against clumps of the same view; a main and an advanced clump
        // may share space.
        for (const auto& [other, rect] : placed[isAdvanced])
            EXPECT_FALSE(CGRectIntersectsRect(frame, rect)) << "overlaps " << other;
        placed[isAdvanced].push_back({name, frame});

        // The usable area is computed for the clump placed at the origin, so control frames are
        // compared in the clump's own coordinates.
        const NSRect usable = QSDClumpView::useableRectForClumpInBounds(
            clump.get(), NSMakeRect(0, 0, frame.size.width, frame.size.height));
        Ref<QSDPluginLayout> layout = QSDClumpView::layoutForClumpInRect(clump.get(), usable);
        // The layout's label frame must leave at least 20 points for the clump's name, and no
        // control may cross it.
        const NSRect label = layout->frameLabeled("x");
        EXPECT_GE(label.size.height, 20) << "room for the clump's name";
        std::vector<std::pair<std::string, NSRect>> controls;
        for (const auto& p : clump->parameters()) {
            const std::string codename = p->codesafeName().value_or("?");
            // A displaced control uses its configured rectangle instead of its layout slot; both
            // must pass the same checks.
            const NSRect control = p->displacedFrame() ? p->displacedRect() : layout->frameForIndex(p->indexInClump());
            EXPECT_TRUE(CGRectContainsRect(usable, control)) << codename;
            EXPECT_FALSE(CGRectIntersectsRect(control, label)) << codename << " over the clump's label";
            for (const auto& [other, rect] : controls)
                EXPECT_FALSE(CGRectIntersectsRect(control, rect)) << codename << " over " << other;
            controls.push_back({codename, control});
            // Every control needs at least 44 by 60; sliders must also be 100 wide when
            // horizontal, or 120 tall when vertical.
            EXPECT_GE(control.size.width, 44) << codename;
            EXPECT_GE(control.size.height, 60) << codename;
            if (p->controlType() == QSDControlTypeSlider) {
                if (p->horizontal())
                    EXPECT_GE(control.size.width, 100) << codename;
                else
                    EXPECT_GE(control.size.height, 120) << codename;
            }
        }
    }
}

// Runs the config tool on the effect's JSON source and generated facts into a temporary folder;
// its output must equal, byte for byte, the plist shipped in the view bundle.
TEST_P(EffectConfig, TheConfigToolGivesTheSameBytesForTheSameSource) {
    const Effect& e = GetParam();
    const std::string source = std::string(QSD_SOURCE_DIR) + "/plugins/" + e.code + "/config/" + e.code + ".json";
    const std::string facts = std::string(QSD_BINARY_DIR) + "/plugins/" + e.code + "/facts/QSD" + e.code + "Facts.json";
    qsd::test::TemporaryFolder out;
    const std::string again = out / "config.plist";
    const std::vector<std::string> command = {QSD_PYTHON,       QSD_CONFIG_TOOL, source,        again,     "--artwork",
                                              QSD_ARTWORK_TOOL, "--fonts",       QSD_FONTS_DIR, "--facts", facts};
    const auto run = qsd::test::runProcess(command);
    // A non-zero exit reports the tool's stderr.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qsd::test::readFile(again), qsd::test::readFile(viewBundlePath(e) + "/Contents/Resources/config.plist"));
}

TEST_P(EffectConfig, EveryFactoryPresetRendersFiniteAudio) {
    const Effect& e = GetParam();
    Ref<QSDConfig> config = loadConfig(e);
    ASSERT_NE(config, nullptr);
    const QSDHostViewData* view = QSDHostViewDataForCode(e.code);
    const QSDPresets* presets = config->presets();
    ASSERT_NE(presets, nullptr);
    // A fresh unit per preset, so no parameter carries over from the previous preset.
    for (size_t i = 0; i < presets->count(); ++i) {
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
        ASSERT_EQ(unit.initialize(2, 2, 48000, 512), noErr);
        // Preset values are in the editor's domain; effectValue converts each to the effect's
        // value before it is set by parameter id.
        for (const auto& [name, value] : presets->presetValueSetForValue(i)->entries()) {
            const QSDParameter* p = config->parameterForCodename(name);
            unit.set((AudioUnitParameterID)p->pid(),
                     view->effectValue((int)p->pid(), (float)QSDDoubleValue(value.get())));
        }
        // A quarter second through the host view's conversions; qsd-render's test renders each for a second.
        unit.source.channels = {qsd::test::sine(220, 12000, 48000, 0.5), qsd::test::sine(330, 12000, 48000, 0.5)};
        // Rendering 12000 frames gives the quarter second at 48000 frames per second.
        const auto out = unit.render(12000);
        float peak = 0;
        bool finite = true;
        // One NaN or infinity anywhere in either channel fails the preset; the peak is the largest
        // magnitude over all samples.
        for (const auto& channel : out)
            for (float x : channel) {
                finite = finite && std::isfinite(x);
                peak = std::max(peak, std::fabs(x));
            }
        EXPECT_TRUE(finite) << presets->presetNameForValue(i);
        // A peak of 16 is about 24 dB over full scale (20·log10 16 ≈ 24.1).
        EXPECT_LT(peak, 16.0f) << presets->presetNameForValue(i);
    }
}

// Names each instance by its effect code, e.g.
// Effects/EffectConfig.HoldsEveryInvariantTheEditorReliesOn/PX9; gtest accepts only letters,
// digits and underscores in such names, which the codes are.
INSTANTIATE_TEST_SUITE_P(Effects, EffectConfig, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
