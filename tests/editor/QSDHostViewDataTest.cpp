// The per-editor host-view data: frames and counts, and the conversions and clamps between the
// effect's values and the editor's.
#include "QSDHostViewDataLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Each row gives a code with the frame, parameter count and optional parts the lookup must report
// for it. The view class name is built from the code, so "PX9" must give "QSDPX9_CocoaView".
TEST(QSDHostViewData, FramesCountsSketchesAndMeters) {
    struct Case {
        const char* code;
        float width, height;
        int count;
        bool sketch, meter;
    } cases[] = {{"Ambrin", 530, 360, 15, false, false}, {"NW4", 744, 360, 16, true, false},
                 {"Dorrel", 570, 360, 13, true, false},  {"PX9", 502, 444, 18, true, true},
                 {"Okrel", 502, 380, 13, true, true},    {"Fennic", 480, 380, 12, true, false}};
    for (const auto& c : cases) {
        const QSDHostViewData* data = QSDHostViewDataForCode(c.code);
        ASSERT_NE(data, nullptr) << c.code;
        EXPECT_EQ(data->width, c.width) << c.code;
        EXPECT_EQ(data->height, c.height) << c.code;
        EXPECT_EQ(data->parameterCount(), c.count) << c.code;
        // A sketch class is optional, so only whether it is present is compared.
        EXPECT_EQ(data->sketchClass != nullptr, c.sketch) << c.code;
        EXPECT_EQ(data->hasMeteringHook, c.meter) << c.code;
        EXPECT_EQ(std::string(data->viewClass), std::string("QSD") + c.code + "_CocoaView");
    }
    // A code with no entry gives null, not some default entry.
    EXPECT_EQ(QSDHostViewDataForCode("XYZ"), nullptr);
}

// Rows check the effect-to-editor direction. Ends pass through unchanged. 510 lies halfway between
// the 20 and 1000 checked for Ambrin id 12, and it lands on 141.42, which is √(20·1000), the
// halfway point on a log scale. On PX9 id 11, 1.7 and 5 become 1 and 2: cut to a whole number and
// held to a top of 2. NaN lands on a fixed value per row. On NW4 id 5, -40 is raised to -15. A
// tolerance of 0 asks for the exact value.
TEST(QSDHostViewData, EffectValuesReachTheEditorConvertedAndClamped) {
    struct Case {
        const QSDHostViewData& data;
        int id;
        float effect, editor, tolerance;
    } cases[] = {
        {kQSDAmbrinHostViewData, 12, 20, 20, 1e-3f},
        {kQSDAmbrinHostViewData, 12, 1000, 1000, 1e-2f},
        {kQSDAmbrinHostViewData, 12, 510, 141.42f, 0.01f},
        {kQSDNW4HostViewData, 11, 24000, 24000, 0.5f},
        {kQSDPX9HostViewData, 11, 1.7f, 1, 0},
        {kQSDPX9HostViewData, 11, 5, 2, 0},
        {kQSDOkrelHostViewData, 1, 3, 0, 0},
        {kQSDPX9HostViewData, 0, 0.25f, 1, 0},
        {kQSDPX9HostViewData, 0, NAN, 1, 0},
        {kQSDPX9HostViewData, 1, NAN, -24, 0},
        {kQSDFennicHostViewData, 4, 20000, 20000, 0.5f},
        {kQSDDorrelHostViewData, 2, 10010, 632.46f, 0.05f},
        {kQSDFennicHostViewData, 5, 10010, 632.46f, 0.05f},
        {kQSDNW4HostViewData, 5, -40, -15, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.data.editorValue(c.id, c.effect), c.editor, c.tolerance) << c.data.code << " id " << c.id;
}

// The reverse direction undoes the log warp and does not clamp. On Ambrin id 12, editor 250 gives
// t = ln(250/20)/ln(1000/20) ≈ 0.6457, and 20 + 0.6457·980 ≈ 652.7.
TEST(QSDHostViewData, EditorValuesReachTheEffectUnwarpedAndUnclamped) {
    struct Case {
        const QSDHostViewData& data;
        int id;
        float editor, effect, tolerance;
    } cases[] = {
        {kQSDAmbrinHostViewData, 12, 250, 652.7f, 0.05f},
        {kQSDAmbrinHostViewData, 13, 2000, 5396.2f, 0.05f},
        {kQSDNW4HostViewData, 2, 10, 10, 1e-3f},
        {kQSDPX9HostViewData, 1, 40, 40, 0},
        {kQSDOkrelHostViewData, 2, 2, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.data.effectValue(c.id, c.editor), c.effect, c.tolerance) << c.data.code << " id " << c.id;
    // Both ways round trip every frequency row at a few points.
    for (const QSDHostViewData* data :
         {&kQSDAmbrinHostViewData, &kQSDNW4HostViewData, &kQSDDorrelHostViewData, &kQSDFennicHostViewData})
        for (int id = 0; id < data->parameterCount(); ++id) {
            const QSDHostViewParameter& p = data->parameters[(size_t)id];
            // Only log-frequency rows are round-tripped here; the other kinds are covered by the
            // exact cases above.
            if (p.kind != QSDValueConversion::kLogFrequency) continue;
            for (float t : {0.0f, 0.3f, 1.0f}) {
                const float v = p.lo + t * (p.hi - p.lo);
                // The tolerance grows with the row's top value, so a row ending at 20000 may miss
                // by up to 20.
                EXPECT_NEAR(data->effectValue(id, data->editorValue(id, v)), v, 1e-3f * p.hi)
                    << data->code << " " << id;
            }
        }
}

}  // namespace
