// The settings text on its own: what is written reads back item for item, whatever the names hold
// and whichever floats the values are; values no text reads back to are left out.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "model/QSDSettingsText.h"

namespace {

const std::string kAddress = "https://qsd-effects.example/pexmoor/1.1.2";

TEST(QSDSettingsText, EveryItemReadsBackAsWrittenWhateverItsNameHolds) {
    const std::vector<QSDSettingsItem> items = {
        {"Drive", 0.1f},      {"L/R", 12500},   {"Ratio:1", -3.25f}, {"a&b=c", std::nextafter(1.0f, 2.0f)},
        {"Two words", 1e-5f}, {"50%", FLT_MAX}, {"x?y#z", -FLT_MIN}, {"Über", 0},
    };
    const std::string text = QSDSettingsTextWithItems(kAddress, items);
    EXPECT_TRUE(text.starts_with(kAddress + "/?Drive:0.1/")) << text;
    const std::optional<QSDPastedSettings> read = QSDPastedSettingsFromText(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->size(), items.size()) << text;
    for (const QSDSettingsItem& item : items) {
        const auto found = read->find(item.name);
        ASSERT_NE(found, read->end()) << item.name << " in " << text;
        ASSERT_TRUE(found->second) << item.name;
        EXPECT_EQ(*found->second, item.value) << item.name << " in " << text;
    }
}

TEST(QSDSettingsText, ValuesNoTextReadsBackToAreLeftOutAndNoItemsLeavesTheBareQuery) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(QSDSettingsTextWithItems(kAddress, {}), kAddress + "/?");
    EXPECT_EQ(QSDSettingsTextWithItems(kAddress, {{"A", nan}, {"B", 2}, {"C", -inf}, {"D", inf}}), kAddress + "/?B:2");
    EXPECT_EQ(QSDSettingsTextWithItems(kAddress, {{"A", nan}}), kAddress + "/?");
}

}  // namespace
