// The note slider: symbol layout, the selection and its outline, picking by press and drag (by
// column with Command), and values or configurations beyond its symbols.
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDNoteSlider.h"

namespace {

using namespace qsd::test;

const char* const kUp = "\xEE\x84\x92";
const char* const kRight = "\xEE\x84\x94";
const char* const kDown = "\xEE\x84\x93";

// Four symbols on a staircase from the bottom left to the top right.
ParameterEntries staircase() {
    return {{"unit", str("Indexed")},
            {"minValue", num(0)},
            {"maxValue", num(3)},
            {"granularity", num(1)},
            {"cueSymbols", strs({kDown, kRight, kRight, kUp})},
            {"cueSymbolPositions", points({{0, 0}, {1.0 / 3, 1.0 / 3}, {2.0 / 3, 2.0 / 3}, {1, 1}})}};
}

class NoteSlider : public ::testing::Test {
protected:
    QSDNoteSlider* host(ParameterEntries keys, float value = 0) {
        window = std::make_unique<ControlWindow>(200, 180);
        QSDNoteSlider* slider = window->host(make<QSDNoteSlider>(NSMakeRect(0, 0, 200, 180), parameter(keys).get()));
        slider->setFloatValue(value);
        return slider;
    }
    QSDScopedManualClock clock;
    std::unique_ptr<ControlWindow> window;
};

TEST_F(NoteSlider, LayoutOfA200By180Control) {
    QSDNoteSlider* slider =
        host({{"cueSymbols", strs({kDown, kUp})}, {"cueSymbolPositions", points({{0, 0}, {1, 1}})}});
    EXPECT_EQ(slider->availableRect(), CGRectMake(8, 40, 188, 100));
    ASSERT_EQ(slider->symbols().size(), 2u);
    EXPECT_EQ(slider->symbols()[0]->frame(), CGRectMake(8, 40, 26, 40));
    EXPECT_EQ(slider->symbols()[1]->frame(), CGRectMake(166, 100, 26, 40));
    EXPECT_EQ(slider->highlight()->frame(), CGRectMake(7, 30, 28, 120));
    EXPECT_EQ(slider->highlight()->rounding(), 8);
    EXPECT_EQ(slider->selection()->frame(), CGRectMake(7, 30, 28, 120));
    // The chosen symbol: tinted, square, opaque; the other faded with a faint border and round corners.
    const CATextLayer* chosen = slider->symbols()[0].get();
    const CATextLayer* other = slider->symbols()[1].get();
    EXPECT_EQ(chosen->opacity(), 1.0f);
    EXPECT_EQ(chosen->cornerRadius(), 0);
    EXPECT_NEAR(CGColorGetAlpha(chosen->backgroundColor()), 0.3, 1e-6);
    EXPECT_EQ(other->opacity(), 0.6f);
    EXPECT_EQ(other->cornerRadius(), 4);
    EXPECT_EQ(other->borderWidth(), 1);
    EXPECT_EQ(CGColorGetAlpha(other->backgroundColor()), 0);
    slider->setHighlit(true);
    EXPECT_EQ(slider->highlight()->opacity(), 1);
}

TEST_F(NoteSlider, PressPicksTheSymbolUnderThePointer) {
    const struct {
        CGFloat x, y;
        float value;
        size_t sent;
    } cases[] = {
        {20, 60, 0, 0},    // the one already chosen: nothing to send
        {77, 80, 1, 1},    // the second step
        {180, 120, 3, 1},  // the top one
        {55, 60, 0, 0},    // between two symbols: nothing
        {120, 60, 0, 0},   // below the third one: nothing
    };
    for (const auto& c : cases) {
        QSDNoteSlider* slider = host(staircase());
        window->click(c.x, c.y);
        EXPECT_EQ(slider->floatValue(), c.value) << c.x << "," << c.y;
        EXPECT_EQ(window->recorder->sent.size(), c.sent) << c.x << "," << c.y;
        EXPECT_EQ(window->recorder->began, 1);
        EXPECT_EQ(window->recorder->ended, 1);
    }
}

// A plain drag picks what it passes over; with Command only the column counts, so a sideways drag
// along the bottom climbs the whole staircase.
TEST_F(NoteSlider, CommandDragPicksByColumn) {
    for (bool command : {false, true}) {
        QSDNoteSlider* slider = host(staircase());
        const NSEventModifierFlags flags = command ? NSEventModifierFlags(NSEventModifierFlagCommand) : 0;
        window->press(20, 60);
        std::vector<float> seen;
        for (CGFloat x = 20; x <= 190; x += 10) {
            window->drag(x, 50, flags);
            if (seen.empty() || seen.back() != slider->floatValue()) seen.push_back(slider->floatValue());
        }
        window->release(190, 50, flags);
        EXPECT_EQ(seen, command ? std::vector<float>({0, 1, 2, 3}) : std::vector<float>({0})) << command;
        EXPECT_EQ(window->recorder->sent, command ? std::vector<float>({1, 2, 3}) : std::vector<float>{});
    }
}

// Values beyond the symbols show the nearest one; no symbols, or fewer positions than symbols, never
// read out of range.
TEST_F(NoteSlider, ValuesAndConfigurationsBeyondTheSymbols) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QSDNoteSlider* slider = host(staircase());
    const struct {
        float value;
        int index;
    } cases[] = {{7, 3}, {3.9f, 3}, {-2, 0}, {nan, 0}, {INFINITY, 3}, {1.5f, 1}};
    for (auto c : cases) {
        slider->setFloatValue(c.value);
        EXPECT_EQ(slider->selectedIndex(), c.index) << c.value;
        EXPECT_EQ(slider->symbols()[(size_t)c.index]->opacity(), 1.0f) << c.value;
        EXPECT_EQ(slider->highlight()->frame().origin.x, slider->symbols()[(size_t)c.index]->frame().origin.x - 1);
    }
    QSDNoteSlider* none = host({});
    EXPECT_TRUE(none->symbols().empty());
    EXPECT_EQ(none->selectedIndex(), -1);
    none->setFloatValue(2);
    window->click(20, 60);
    EXPECT_TRUE(window->recorder->sent.empty());
    QSDNoteSlider* unplaced =
        host({{"cueSymbols", strs({kDown, kRight, kUp})}, {"cueSymbolPositions", points({{0, 1}})}});
    ASSERT_EQ(unplaced->symbols().size(), 3u);
    EXPECT_EQ(unplaced->symbols()[0]->frame().origin.y, 100);                 // its own place
    EXPECT_EQ(unplaced->symbols()[2]->frame(), CGRectMake(166, 40, 26, 40));  // the rest along the row
    unplaced->setFloatValue(5);
    EXPECT_EQ(unplaced->selectedIndex(), 2);
}

TEST_F(NoteSlider, ArrowsStepThroughTheSymbols) {
    QSDNoteSlider* slider = host(staircase(), 1);
    EXPECT_TRUE(slider->incrementWithArrowGranularity(QSDRightArrowKey, QSDGranularityNormal));
    EXPECT_EQ(slider->selectedIndex(), 2);
    slider->setFloatValue(3);
    EXPECT_TRUE(slider->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityNormal));
    EXPECT_EQ(slider->floatValue(), 3);  // clamped at the last
}

}  // namespace
