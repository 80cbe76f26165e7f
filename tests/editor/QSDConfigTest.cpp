// The configuration model: the reading rule, assembly and look-ups, both property-list encodings
// from a bundle, the preset table, and the refusal of configurations that break an invariant.
#include "model/QSDConfig.h"
#include "drawing/QSDPluginLayout.h"
#include "QSDConfigItems.h"
#include "QSDTestBundles.h"

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace qsd::test;

// Builds the top-level dictionary every test feeds to the model. The extra entries are set after
// the defaults with setObjectForKey, so an extra "metadata" key replaces the default one,
// including its classPrefix, rather than merging with it.
Ref<NSDictionary> root(std::vector<Ref<NSObject>> clumps, Entries extra = {}) {
    auto d = dict({{"clumps", arr(std::move(clumps))}, {"metadata", dict({{"classPrefix", str("QSDTest")}})}});
    for (auto& [key, value] : extra) d->setObjectForKey(value.get(), key);
    return d;
}
// names is copied into arr rather than moved, because names.size() is still needed for maxValue.
// maxValue is the last index, so three names give the indexed range 0..2 with steps of 1.
Ref<NSDictionary> presetTable(std::vector<Ref<NSObject>> names, std::vector<Ref<NSObject>> values) {
    return dict({{"stringValues", arr(names)},
                 {"values", arr(std::move(values))},
                 {"minValue", num(0)},
                 {"maxValue", num((double)names.size() - 1)},
                 {"granularity", num(1)},
                 {"fineGranularity", num(1)},
                 {"coarseGranularity", num(1)},
                 {"unit", str("Indexed")},
                 {"controlType", str("Preset")}});
}

// Log lines captured while a test runs.
struct LogCapture {
    // Each captured line is one call of the sink, so tests can count the reasons logged, not just
    // search for them.
    std::vector<std::string> lines;
    // The lambda captures nothing, so it converts to a plain function pointer. The sink gets this
    // object's address as its context and casts it back. The capture must therefore stay where it
    // was constructed while anything logs.
    LogCapture() {
        QSDSetLogSink([](const char* line, void* self) { static_cast<LogCapture*>(self)->lines.push_back(line); },
                      this);
    }
    // Clears the sink so that a later log line cannot reach a capture that no longer exists.
    ~LogCapture() { QSDSetLogSink(nullptr, nullptr); }
};

// An empty string and an empty array both read as absent, as does any key fetched from a null
// dictionary. Only the non-empty "abc" comes back. The typed accessors follow the same rule: the
// empty inset reads 0.0f, and the empty names and lists read false.
TEST(QSDConfigReading, EmptyTextAndEmptyArraysReadAsAbsent) {
    auto d = dict({{"label", str("")},
                   {"tabOrder", arr({})},
                   {"stringValues", arr({})},
                   {"minimalName", str("")},
                   {"logo", str("abc")},
                   {"inset", str("")}});
    EXPECT_EQ(QSDFetchFromDictionary(d, "label"), nullptr);
    EXPECT_EQ(QSDFetchFromDictionary(d, "tabOrder"), nullptr);
    EXPECT_EQ(QSDFetchFromDictionary(nullptr, "logo"), nullptr);
    EXPECT_NE(QSDFetchFromDictionary(d, "logo"), nullptr);
    QSDMetadata metadata(d);
    EXPECT_FALSE(metadata.tabOrder());
    EXPECT_EQ(metadata.inset(), 0.0f);
    QSDParameter parameter(d);
    EXPECT_FALSE(parameter.minimalName());
    EXPECT_FALSE(parameter.stringValues());
}

// 0x80 is 128, giving the green of 128/255. A leading '#' and lower-case digits are both accepted,
// and the trailing "zz" after six digits is ignored. A lone "#" gives the same opaque black as an
// absent key.
TEST(QSDConfigReading, ColoursFromHexText) {
    const QSDConfigColour orange{1.0f, 128 / 255.0f, 0, 1};
    for (const char* text : {"FF8000", "#FF8000", "ff8000", "#ff8000", "FF8000zz"})
        EXPECT_EQ(QSDColourFromHexText(text), orange) << text;
    EXPECT_EQ(QSDFetchColour(dict({}), "color"), (QSDConfigColour{0, 0, 0, 1}));  // absent: opaque black
    EXPECT_EQ(QSDColourFromHexText("#"), (QSDConfigColour{0, 0, 0, 1}));
}

TEST(QSDConfigReading, EnumeratedKeysMatchExactlyElseFallBack) {
    struct Case {
        const char* unit;
        QSDParameterUnit expected;
    } cases[] = {{"Decibels", QSDParameterUnitDecibels},
                 {"Hertz", QSDParameterUnitHertz},
                 {"percent", QSDParameterUnitPercent},
                 {"Volts", QSDParameterUnitPercent},
                 {"DecibelsPerOctave", QSDParameterUnitDecibelsPerOctave},
                 {"Indexed", QSDParameterUnitIndexed}};
    for (const auto& c : cases) EXPECT_EQ(QSDParameter(dict({{"unit", str(c.unit)}})).unit(), c.expected) << c.unit;
    EXPECT_EQ(QSDParameter(dict({})).unit(), QSDParameterUnitPercent);
    // Each enumerated key is read on its own: "Global" comes back as Self, while "slider" and
    // "left" give Slider and Left.
    QSDParameter other(dict({{"controlType", str("slider")}, {"scope", str("Global")}, {"labelDisplay", str("left")}}));
    EXPECT_EQ(other.controlType(), QSDControlTypeSlider);
    EXPECT_EQ(other.scope(), QSDParameterScopeSelf);
    EXPECT_EQ(other.labelDisplay(), QSDLabelDisplayLeft);
    // "Sidebar" is not a clump type, so it reads as Normal. "PowerBox" is an exact match.
    EXPECT_EQ(QSDClump(dict({{"clumpType", str("Sidebar")}})).clumpType(), QSDClumpTypeNormal);
    EXPECT_EQ(QSDClump(dict({{"clumpType", str("PowerBox")}})).clumpType(), QSDClumpTypePowerBox);
}

TEST(QSDConfig, AssemblyNumbersClumpsAndLinksParameters) {
    auto config = make<QSDConfig>(
        root({clumpItem({{"cid", num(7)}, {"clumpType", str("PowerBox")}, {"parameters", arr({str("x")})}},
                        {paramItem(0, "MasterOnOff", {{"clump", str("bogus")}})}),
              clumpItem({{"clumpType", str("Advanced")}},
                        {paramItem(2, "Drive"), paramItem(1, "Tone", {{"minimalName", str("Drive")}})}),
              dict({{"metadata", dict({})}})}));
    ASSERT_EQ(config->clumps().size(), 3u);
    // Clump ids are assigned by position, 0 to 2, so the given cid 7 is ignored.
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(config->clumps()[(size_t)i]->cid(), i);
    EXPECT_EQ(config->clumps()[0]->parameters().size(), 1u);  // the dictionary's own list is replaced
    EXPECT_TRUE(config->clumps()[2]->parameters().empty());
    EXPECT_EQ(config->numParameters(), 3);
    // A parameter points back to the very clump object the configuration holds, not to a copy of
    // it.
    EXPECT_EQ(config->parameterForPid(1)->clump(), config->clumps()[1].get());
    EXPECT_EQ(config->parameterForPid(9), nullptr);
    // A name that is an earlier parameter's codesafeName and a later one's minimalName: the earlier.
    EXPECT_EQ(*config->parameterForCodename("Drive")->codesafeName(), "Drive");
    EXPECT_EQ(config->parameterForCodename("Nothing"), nullptr);
    EXPECT_TRUE(config->hasAdvancedControls());
    EXPECT_EQ(config->clumpsOfType(QSDClumpTypePowerBox).size(), 1u);
    std::vector<int64_t> order;
    // Enumeration walks clumps in order and each clump's parameters in list order. That gives pids
    // 0, 2, 1, not sorted by pid.
    config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) { order.push_back(p->pid()); });
    EXPECT_EQ(order, (std::vector<int64_t>{0, 2, 1}));

    // A configuration with only a power box reports no advanced controls.
    auto plain = make<QSDConfig>(root({clumpItem({{"clumpType", str("PowerBox")}}, {paramItem(0, "MasterOnOff")})}));
    EXPECT_FALSE(plain->hasAdvancedControls());  // a power box is not advanced
}

TEST(QSDConfig, ParametersWithoutAColourWearThePluginsColour) {
    // These are the metadata colour #B8562E and the blue that Tone names for itself, written as
    // fractions of 255.
    const QSDConfigColour plugin{0xB8 / 255.0f, 0x56 / 255.0f, 0x2E / 255.0f, 1}, own{0, 0, 1, 1};
    const QSDConfigColour black{0, 0, 0, 1};
    Entries coloured = {
        {"clumps", arr({clumpItem({}, {paramItem(0, "Drive"), paramItem(1, "Tone", {{"color", str("#0000FF")}})})})},
        {"metadata", dict({{"color", str("#B8562E")}})},
        {"presets", presetTable({str("Default")}, {dict({})})}};
    // Drive names no colour, so it takes the plug-in colour from the metadata. hasOwnColor still
    // reports that it had none.
    auto config = make<QSDConfig>(dict(coloured));
    EXPECT_EQ(config->parameterForPid(0)->color(), plugin);
    EXPECT_FALSE(config->parameterForPid(0)->hasOwnColor());
    EXPECT_EQ(config->parameterForPid(1)->color(), own) << "its own colour holds";
    EXPECT_EQ(config->presets()->color(), plugin) << "the preset chooser's too";
    // Without a plug-in colour either, the record's own reading stands: opaque black.
    auto plain = make<QSDConfig>(root({clumpItem({}, {paramItem(0, "Drive")})}));
    EXPECT_EQ(plain->parameterForPid(0)->color(), black);
    EXPECT_EQ(QSDParameter(paramItem(0, "Drive")).color(), black) << "a record read on its own";
}

// Cells are addressed by clump index counted over every clump. Here the power box is 0, the two
// normal clumps are 1 and 2, and the advanced clump is 3, which is why the advanced layout's only
// cell is keyed "3".
TEST(QSDConfig, MainAndAdvancedLayoutsNumberCellsOverAllClumps) {
    auto cell = [](int x, int w) {
        return dict({{"origin", dict({{"x", num(x)}, {"y", num(0)}})}, {"size", dict({{"w", num(w)}, {"h", num(1)}})}});
    };
    auto grid = [](Entries matrix) {
        return dict({{"width", num(2)}, {"height", num(1)}, {"matrix", dict(std::move(matrix))}});
    };
    // Both grids are two columns by one row. In the main grid, clump 1 takes column 0 and clump 2
    // takes column 1. In the advanced grid, clump 3 spans both columns.
    auto config =
        make<QSDConfig>(root({clumpItem({{"clumpType", str("PowerBox")}}, {}), clumpItem({}, {}), clumpItem({}, {}),
                              clumpItem({{"clumpType", str("Advanced")}}, {})},
                             {{"metadata", dict({{"clumpsLayout", grid({{"1", cell(0, 1)}, {"2", cell(1, 1)}})},
                                                 {"advancedClumpsLayout", grid({{"3", cell(0, 2)}})}})}}));
    const NSRect bounds = NSMakeRect(0, 0, 400, 300);
    // Against 400 by 300 bounds each grid column is 200 wide. Index 2, at x 1 with width 1,
    // therefore lands at (200, 0, 200, 300), and index 3, with width 2, fills the whole bounds.
    EXPECT_EQ(config->pluginLayoutForBounds(bounds)->frameForIndex(2), NSMakeRect(200, 0, 200, 300));
    EXPECT_EQ(config->advancedLayoutForBounds(bounds)->frameForIndex(3), NSMakeRect(0, 0, 400, 300));
    // Without a specification: one column per clump over all four clumps.
    auto plain = make<QSDConfig>(root({clumpItem({}, {}), clumpItem({}, {}), clumpItem({}, {}), clumpItem({}, {})}));
    // With no layout given, the columns are split over all four clumps: 400 / 4 gives 100 each.
    EXPECT_EQ(plain->pluginLayoutForBounds(bounds)->frameForIndex(3).size.width, 100);
}

TEST(QSDConfig, PresetsAndTheirSections) {
    auto withEmpty = make<QSDConfig>(root({}, {{"presets", dict({})}, {"categorizedPresets", dict({})}}));
    ASSERT_NE(withEmpty->presets(), nullptr);
    EXPECT_FALSE(withEmpty->presets()->stringValues());
    EXPECT_NE(withEmpty->categorizedPresets(), nullptr);
    auto without = make<QSDConfig>(root({}, {{"categorizedPresets", dict({})}}));
    EXPECT_EQ(without->presets(), nullptr);
    EXPECT_EQ(without->categorizedPresets(), nullptr);  // ignored without a preset table

    QSDPresets presets(
        presetTable({str("Default"), str("Warm"), str("Warm")}, {dict({}), dict({{"Drive", num(3)}}), dict({})}));
    // "Warm" appears at indices 1 and 2, and the first is returned. An unknown name gives 0, the
    // same key as "Default".
    EXPECT_EQ(presets.presetKeyForPresetName("Warm"), 1u);  // first of two
    EXPECT_EQ(presets.presetKeyForPresetName("Cold"), 0u);
    // Looking up by value is plain indexing. Index 2 is the second "Warm", while indices past the
    // table give an empty name or a null value set.
    EXPECT_EQ(presets.presetNameForValue(2), "Warm");
    EXPECT_EQ(presets.presetNameForValue(3), "");
    EXPECT_EQ(QSDDoubleValue(presets.presetValueSetForValue(1)->objectForKey("Drive")), 3.0);
    EXPECT_EQ(presets.presetValueSetForValue(5), nullptr);
    EXPECT_EQ(presets.controlType(), QSDControlTypePreset);
}

// Each case must be refused, logging exactly one line that contains the given fragment. A single
// line means a configuration stops at its first broken rule.
TEST(QSDConfig, RefusesConfigurationsThatBreakAnInvariant) {
    struct Case {
        const char* what;
        std::vector<Ref<NSObject>> parameters;
        Entries extra;
        const char* logged;  // part of the reason
    };
    auto presetsNaming = [](const char* name) {
        return Entries{{"presets", presetTable({str("Default")}, {dict({{name, num(1)}})})}};
    };
    // paramItem's range is 0..100, as the "initialValue" message shows. So "logarithmic" fails on
    // a range starting at zero, and two parameters need pids 0..1, which leaves pid 2 outside.
    const Case cases[] = {
        {"missing pid", {paramItem(0, "A"), paramItem(2, "B")}, {}, "\"pid\" 2 is outside 0..1"},
        {"repeated pid", {paramItem(0, "A"), paramItem(0, "B")}, {}, "\"pid\" 0 is repeated"},
        {"negative pid", {paramItem(-1, "A")}, {}, "\"pid\" -1"},
        {"repeated name", {paramItem(0, "A"), paramItem(1, "A")}, {}, "\"codesafeName\" is repeated"},
        {"no name", {paramItem(0, "A", {{"codesafeName", str("")}})}, {}, "\"codesafeName\" is missing"},
        {"minimal name of another",
         {paramItem(0, "A", {{"minimalName", str("B")}}), paramItem(1, "B")},
         {},
         "\"minimalName\""},
        {"zero step", {paramItem(0, "A", {{"granularity", num(0)}})}, {}, "\"granularity\" 0 is not above zero"},
        {"zero fine step", {paramItem(0, "A", {{"fineGranularity", num(0)}})}, {}, "\"fineGranularity\""},
        {"negative coarse step", {paramItem(0, "A", {{"coarseGranularity", num(-1)}})}, {}, "\"coarseGranularity\" -1"},
        {"inverted range",
         {paramItem(0, "A", {{"minValue", num(10)}, {"maxValue", num(0)}, {"initialValue", num(5)}})},
         {},
         "\"minValue\" 10 is above \"maxValue\" 0"},
        {"default outside",
         {paramItem(0, "A", {{"initialValue", num(101)}})},
         {},
         "\"initialValue\" 101 is outside 0..100"},
        {"logarithmic from zero", {paramItem(0, "A", {{"logarithmic", num(1)}})}, {}, "logarithmic"},
        {"boolean control unscaled", {paramItem(0, "A", {{"controlType", str("Boolean")}})}, {}, "\"controlScale\""},
        {"unsafe format", {paramItem(0, "A", {{"formatString", str("%s")}})}, {}, "\"formatString\" \"%s\""},
        {"two conversions", {paramItem(0, "A", {{"formatString", str("%f %f")}})}, {}, "\"formatString\""},
        {"absurd precision",
         {paramItem(0, "A", {{"formatString", str("%.2147483647f")}})},
         {},
         "\"formatString\" \"%.2147483647f\" is not one floating-point conversion with width and precision of at "
         "most 20"},
        {"no format", {paramItem(0, "A", {{"formatString", str("")}})}, {}, "\"formatString\" is missing"},
        {"tab order",
         {paramItem(0, "A")},
         {{"metadata", dict({{"tabOrder", arr({str("A"), str("Z")})}})}},
         "\"tabOrder\" names no parameter Z"},
        {"preset of unknown parameter", {paramItem(0, "A")}, presetsNaming("Z"), "names no parameter Z"},
        {"preset table size",
         {paramItem(0, "A")},
         {{"presets", presetTable({str("Default"), str("B")}, {dict({})})}},
         "one value set per name"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(QSDConfig::validatedConfigWithDictionary(root({clumpItem({}, c.parameters)}, c.extra)), nullptr)
            << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << c.what << ": " << log.lines[0];
    }
    // This configuration passes with no log line. Pids may be listed out of order, a minimalName
    // that matches no other parameter's name is allowed, and a preset naming an existing parameter
    // is accepted.
    LogCapture log;
    EXPECT_NE(QSDConfig::validatedConfigWithDictionary(
                  root({clumpItem({}, {paramItem(1, "B", {{"minimalName", str("Bee")}}), paramItem(0, "A")})},
                       {{"presets", presetTable({str("Default")}, {dict({{"A", num(1)}})})}})),
              nullptr);
    EXPECT_TRUE(log.lines.empty());
}

// A bundle folder holding Contents/Resources/config.plist in the given encoding.
class ConfigBundle {
public:
    // The folder name includes the tag and the process id, so separate test processes do not share
    // a folder. A null plist writes no resource at all, which leaves resource() free for a test to
    // place something else there.
    ConfigBundle(const std::string& tag, CFPropertyListFormat format, CFPropertyListRef plist) {
        dir_ = std::filesystem::temp_directory_path() /
               ("qsd-config-" + tag + "-" + std::to_string(::getpid()) + ".bundle");
        std::filesystem::create_directories(dir_ / "Contents/Resources");
        if (plist) {
            CFDataRef data = CFPropertyListCreateData(nullptr, plist, format, 0, nullptr);
            std::ofstream(dir_ / "Contents/Resources/config.plist", std::ios::binary)
                .write((const char*)CFDataGetBytePtr(data), CFDataGetLength(data));
            CFRelease(data);
        }
        bundle_ = qsd::test::bundleAtPath(dir_.string());
    }
    // Removes the whole folder, including anything a test placed at resource().
    ~ConfigBundle() { std::filesystem::remove_all(dir_); }
    CFBundleRef bundle() const { return bundle_; }
    std::filesystem::path resource() const { return dir_ / "Contents/Resources/config.plist"; }

private:
    std::filesystem::path dir_;
    CFBundleRef bundle_ = nullptr;
};

// Builds the tree directly with Core Foundation so it can be encoded by CFPropertyListCreateData.
// Every object is released as soon as its container has retained it, and the caller owns the
// returned dictionary.
CFDictionaryRef cfRootWithOneParameter(double step) {
    const void* pkeys[] = {CFSTR("pid"),         CFSTR("codesafeName"),    CFSTR("maxValue"),
                           CFSTR("granularity"), CFSTR("fineGranularity"), CFSTR("coarseGranularity"),
                           CFSTR("formatString")};
    int zero = 0;
    double one = 1;
    // The numbers copy their values when created, so the locals zero, one and step need not
    // outlive this call.
    const void* pvalues[] = {CFNumberCreate(nullptr, kCFNumberIntType, &zero),
                             CFSTR("MasterOnOff"),
                             CFNumberCreate(nullptr, kCFNumberDoubleType, &one),
                             CFNumberCreate(nullptr, kCFNumberDoubleType, &step),
                             CFNumberCreate(nullptr, kCFNumberDoubleType, &one),
                             CFNumberCreate(nullptr, kCFNumberDoubleType, &one),
                             CFSTR("%.0f")};
    CFDictionaryRef parameter = CFDictionaryCreate(nullptr, pkeys, pvalues, 7, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks);
    // Indices 0, 2, 3, 4 and 5 are the created numbers. Indices 1 and 6 are CFSTR constants, which
    // are not released.
    for (int i : {0, 2, 3, 4, 5}) CFRelease(pvalues[i]);
    const void* list[] = {parameter};
    CFArrayRef parameters = CFArrayCreate(nullptr, list, 1, &kCFTypeArrayCallBacks);
    const void* ikeys[] = {CFSTR("parameters")};
    const void* ivalues[] = {parameters};
    CFDictionaryRef item = CFDictionaryCreate(nullptr, ikeys, ivalues, 1, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    const void* items[] = {item};
    CFArrayRef clumps = CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks);
    const void* rkeys[] = {CFSTR("clumps")};
    const void* rvalues[] = {clumps};
    CFDictionaryRef rootDictionary = CFDictionaryCreate(nullptr, rkeys, rvalues, 1, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks);
    CFRelease(parameter);
    CFRelease(parameters);
    CFRelease(item);
    CFRelease(clumps);
    return rootDictionary;
}

// The same root is written once as XML and once as binary, and both must read back to the same
// single parameter.
TEST(QSDConfig, LoadsEitherEncodingFromTheBundle) {
    CFDictionaryRef good = cfRootWithOneParameter(1);
    for (auto [tag, format] :
         {std::pair{"xml", kCFPropertyListXMLFormat_v1_0}, std::pair{"bin", kCFPropertyListBinaryFormat_v1_0}}) {
        ConfigBundle bundle(tag, format, good);
        Ref<QSDConfig> config = QSDConfig::configNamedFromBundle("config", bundle.bundle());
        ASSERT_NE(config, nullptr) << tag;
        EXPECT_EQ(config->numParameters(), 1) << tag;
        EXPECT_EQ(*config->parameterForPid(0)->codesafeName(), "MasterOnOff") << tag;
        EXPECT_EQ(config->parameterForPid(0)->maxValue(), 1.0f) << tag;
    }
    CFRelease(good);

    // A zero step fails validation. The load gives null and logs one line naming the parameter and
    // the key.
    CFDictionaryRef zeroStep = cfRootWithOneParameter(0);
    ConfigBundle refused("zero", kCFPropertyListBinaryFormat_v1_0, zeroStep);
    LogCapture log;
    EXPECT_EQ(QSDConfig::configNamedFromBundle("config", refused.bundle()), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("parameter MasterOnOff: \"granularity\" 0"), std::string::npos) << log.lines[0];
    CFRelease(zeroStep);

    // With no resource file the load still succeeds, giving a configuration with no clumps, no
    // parameters, no class prefix and no presets.
    ConfigBundle missing("missing", kCFPropertyListXMLFormat_v1_0, nullptr);  // no resource: an empty editor
    EXPECT_FALSE(std::filesystem::exists(missing.resource()));
    Ref<QSDConfig> empty = QSDConfig::configNamedFromBundle("config", missing.bundle());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->numParameters(), 0);
    EXPECT_TRUE(empty->clumps().empty());
    EXPECT_FALSE(empty->metadata()->classPrefix());
    EXPECT_EQ(empty->presets(), nullptr);
}

// What stands in config.plist's place but is no property-list dictionary gives no configuration
// (so no editor) at once, with one line saying why; a folder, a device or a FIFO never stalls or
// aborts the host.
TEST(QSDConfig, AResourceThatIsNoReadablePropertyListGivesNone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> place;
        const char* says;
    } cases[] = {
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "not a regular file"},
        {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"file too large",
         [](const auto& p) {
             // A single byte, then a resize to one past the limit, makes a sparse file. Its size
             // alone must be enough for refusal, so the limit is checked from the size without
             // reading the bytes.
             std::ofstream(p, std::ios::binary).put('<');
             std::filesystem::resize_file(p, kQSDCFMaxFileSize + 1);  // sparse
         },
         "too large"},
        {"other bytes", [](const auto& p) { std::ofstream(p, std::ios::binary) << "not a plist"; },
         "is not a property-list dictionary"},
        {"an array", [](const auto& p) { std::ofstream(p) << "<plist><array/></plist>"; },
         "is not a property-list dictionary"},
    };
    // Each case needs a single refusal line that names the file, begins with "config refused: ",
    // and gives the case's reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every iteration reuses the tag "unreadable". That works because the previous bundle's
        // destructor removed its folder at the end of its iteration, and this bundle starts with
        // no resource, so place() can create one.
        ConfigBundle bundle("unreadable", kCFPropertyListXMLFormat_v1_0, nullptr);
        c.place(bundle.resource());
        LogCapture log;
        EXPECT_EQ(QSDConfig::configNamedFromBundle("config", bundle.bundle()), nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("config refused: "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.says), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("config.plist"), std::string::npos) << log.lines[0];
    }
}

}  // namespace
