// The facts an effect's table gives its editor: the configuration's parameter facts and the host
// view's rows, on a small table with one row of each kind that needs care, and the tables the
// facts tool must refuse rather than write facts the editor would show wrongly.
#include <gtest/gtest.h>

#include <QSDFrequencyMapping.h>

#include <vector>

#include "ParameterFacts.h"
#include "QSDTestDescription.h"

namespace {

// The frequency sliders' scale over [20, 2000]: a slider position maps to hertz as the effects'
// rows and the host view convert it.
using CutFreqMapping = QSDFrequencyMapping<20, 2000>;
// A linear mapping over the same bounds: the host view would show other frequencies.
float linear(float v) { return v; }

const CFStringRef kModes[] = {CFSTR("Soft"), CFSTR("33.3\""), CFSTR("Wide")};  // a quote must stay JSON

// The engine tests' table (the master switch, a gain in decibels, a switched HQ row, a truncated
// choice with value strings) and after it one row of each kind that needs care here.
std::vector<QSDParameterTableRow> rows() {
    std::vector<QSDParameterTableRow> table(std::begin(qsd::test::kTestRows), std::end(qsd::test::kTestRows));
    const std::vector<QSDParameterTableRow> more = {
        {.id = 4,
         .codename = CFSTR("CutFreq"),
         .name = CFSTR("Cut Freq"),
         .unit = kAudioUnitParameterUnit_Hertz,
         .minValue = 20,
         .maxValue = 2000,
         .defaultValue = CutFreqMapping::toPosition(100),  // a position that maps to 100 Hz give or take rounding
         .clumpID = 1,
         .coercion = QSDCoercion::kMapped,
         .toPhysical = &CutFreqMapping::toHertz,
         .fromPhysical = &CutFreqMapping::toPosition,
         .physicalMin = 20,
         .physicalMax = 2000},
        {.id = 5,
         .codename = CFSTR("CutSlope"),
         .name = CFSTR("Cut Slope"),
         .unit = kAudioUnitParameterUnit_CustomUnit,
         .unitName = CFSTR("dB/Oct"),
         .minValue = 6,
         .maxValue = 48,
         .defaultValue = 12,
         .clumpID = 1},
        {.id = 6,
         .codename = CFSTR("DriveMode"),
         .name = CFSTR("Drive Mode"),
         .unit = kAudioUnitParameterUnit_Indexed,
         .minValue = 0,
         .maxValue = 2,
         .defaultValue = 1,
         .clumpID = 1,
         .valueStrings = kModes,
         .coercion = QSDCoercion::kTruncate},
        {.id = 7,
         .codename = CFSTR("TimeScale"),
         .name = CFSTR("Time Scale"),
         .unit = kAudioUnitParameterUnit_Generic,
         .minValue = 0.1f,
         .maxValue = 8,
         .defaultValue = 1,
         .clumpID = 1},
    };
    table.insert(table.end(), more.begin(), more.end());
    return table;
}

QSDPluginDescription describe(const std::vector<QSDParameterTableRow>& table) {
    QSDPluginDescription description = qsd::test::testDescription(false);
    description.parameters = table;
    return description;
}

TEST(ParameterFacts, GiveEachRowInTheEditorsDomain) {
    const std::vector<QSDParameterTableRow> table = rows();
    const std::string facts = qsd::facts::configurationFacts(describe(table));
    const char* expected[] = {
        R"({"pid": 0, "codesafeName": "MasterOnOff", "name": "Master On/Off", "unit": "Boolean", "minValue": 0, )"
        R"("maxValue": 1, "initialValue": 1, "stringValues": ["Off", "On"]})",
        R"({"pid": 1, "codesafeName": "OutputGain", "name": "Output Gain", "unit": "Decibels", "minValue": -60, )"
        R"("maxValue": 12, "initialValue": 0})",
        R"({"pid": 2, "codesafeName": "HQMode", "name": "HQ Mode", "unit": "Boolean", "minValue": 0, )"
        R"("maxValue": 1, "initialValue": 0, "stringValues": ["Off", "On"]})",
        R"({"pid": 3, "codesafeName": "LoFiCharacter", "name": "Lo-Fi Character", "unit": "Indexed", )"
        R"("minValue": 0, "maxValue": 2, "initialValue": 0, "stringValues": ["Clean", "Warm", "Hot"]})",
        // Hertz between the physical bounds, the default as its value text shows it (100, not
        // 100.00001), logarithmic as the host view converts it.
        R"({"pid": 4, "codesafeName": "CutFreq", "name": "Cut Freq", "unit": "Hertz", "minValue": 20, )"
        R"("maxValue": 2000, "initialValue": 100, "logarithmic": true})",
        R"({"pid": 5, "codesafeName": "CutSlope", "name": "Cut Slope", "unit": "DecibelsPerOctave", )"
        R"("unitSymbol": "dB/Oct", "minValue": 6, "maxValue": 48, "initialValue": 12})",
        R"({"pid": 6, "codesafeName": "DriveMode", "name": "Drive Mode", "unit": "Indexed", "minValue": 0, )"
        R"("maxValue": 2, "initialValue": 1, "stringValues": ["Soft", "33.3\"", "Wide"]})",
        // Single-precision bounds in their shortest form: 0.1, not 0.100000001.
        R"({"pid": 7, "codesafeName": "TimeScale", "name": "Time Scale", "unit": "Generic", "minValue": 0.1, )"
        R"("maxValue": 8, "initialValue": 1})",
    };
    for (const char* row : expected) EXPECT_NE(facts.find(row), std::string::npos) << row << "\nin\n" << facts;
    EXPECT_TRUE(facts.starts_with(R"({"code": "EngineTest", "parameters": [)")) << facts;
}

TEST(ParameterFacts, GiveTheHostViewItsConversionPerRow) {
    const std::vector<QSDParameterTableRow> table = rows();
    EXPECT_EQ(qsd::facts::hostViewRows(describe(table)),
              "{QSDValueConversion::kBoolean, 0, 1},  // Master On/Off\n"
              "{QSDValueConversion::kNone, -60, 12},  // Output Gain\n"
              "{QSDValueConversion::kBoolean, 0, 1},  // HQ Mode\n"
              "{QSDValueConversion::kWhole, 0, 2},  // Lo-Fi Character\n"
              "{QSDValueConversion::kLogFrequency, 20, 2000, 20, 2000},  // Cut Freq\n"
              "{QSDValueConversion::kNone, 6, 48},  // Cut Slope\n"
              "{QSDValueConversion::kWhole, 0, 2},  // Drive Mode\n"
              "{QSDValueConversion::kNone, 0.1f, 8},  // Time Scale\n");
}

TEST(ParameterFacts, RefuseARowTheEditorWouldShowWrongly) {
    struct Case {
        const char* what;
        void (*change)(QSDParameterTableRow& row);
        int row;
        const char* says;
    } cases[] = {
        {"a unit the configuration has no name for",
         [](QSDParameterTableRow& r) { r.unit = kAudioUnitParameterUnit_Seconds; }, 7,
         "parameter Time Scale (id 7): unit 4 has no name"},
        {"a custom unit other than dB/Oct", [](QSDParameterTableRow& r) { r.unitName = CFSTR("furlongs"); }, 5,
         "the custom unit \"furlongs\" has no name"},
        {"a frequency mapping that is not the editor's scale", [](QSDParameterTableRow& r) { r.toPhysical = &linear; },
         4, "parameter Cut Freq (id 4): its mapping gives"},
        {"a physical range other than the bounds' frequencies", [](QSDParameterTableRow& r) { r.physicalMax = 1000; },
         4, "its physical range is not its bounds' frequencies"},
        {"an unsound table", [](QSDParameterTableRow& r) { r.defaultValue = 3; }, 6,
         "EngineTest: EngineTest row 6: its default is outside its range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QSDParameterTableRow> table = rows();
        c.change(table[(size_t)c.row]);
        for (auto write : {&qsd::facts::configurationFacts, &qsd::facts::hostViewRows}) {
            try {
                write(describe(table));
                ADD_FAILURE() << "written";
            } catch (const qsd::facts::FactsError& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
