// The analog-colour tables: the committed data is what the generator makes, and read the way the
// processors read them, the curves pass through their stated values with the stated shapes.
#include "../../tools/analog-tables/AnalogTableGen.h"

#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace gen = QSDAnalogTableGen;

// Reads the soft-clip table the way the processors do: vDSP_vtabiD maps x to the index scale * x +
// offset, interpolates linearly between the two nearest of the first kQSDAnalogK2K4Used entries,
// and clamps indices past either end to the end entry.
double readClip(double x) {
    double y = 0, scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    vDSP_vtabiD(&x, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, &y, 1, 1);
    return y;
}
// The same lookup for the saturation residual table, with its own scale, offset and used count.
double readSat(double x) {
    double y = 0, scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
    vDSP_vtabiD(&x, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, &y, 1, 1);
    return y;
}

// The size checks use ASSERT so that memcmp never reads past a shorter generated array; the source
// text is then compared too, so that neither the tables nor their file can drift from the
// generator.
TEST(AnalogTables, CommittedDataIsWhatTheGeneratorMakes) {
    const auto clip = gen::buildClip();
    const auto sat = gen::buildSat();
    ASSERT_EQ(clip.size(), size_t(kQSDAnalogK2K4Size));
    ASSERT_EQ(sat.size(), size_t(kQSDAnalogSat24Size));
    EXPECT_EQ(std::memcmp(clip.data(), QSDAnalogK2K4Table, sizeof QSDAnalogK2K4Table), 0);
    EXPECT_EQ(std::memcmp(sat.data(), QSDAnalogSat24Table, sizeof QSDAnalogSat24Table), 0);
    std::ifstream in(std::string(QSD_SOURCE_DIR) + "/dsp/QSDAnalogTables.cpp", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str() == gen::source(clip, sat)) << "rerun tools/analog-tables and commit its output";
}

// Inputs past the ends hold the end values, so -40 reads exactly as -4 and 7 exactly as 4.
TEST(AnalogTables, SoftClipPassesItsValuesRisesAndHoldsItsEnds) {
    EXPECT_EQ(readClip(-4), -1.22816021625802);
    EXPECT_EQ(readClip(4), 1.11881848703274);
    EXPECT_EQ(readClip(-40), -1.22816021625802);
    EXPECT_EQ(readClip(7), 1.11881848703274);
    // Each sample the generator states must be met within 1% of its own size.
    for (const gen::Point& p : gen::clipSamples()) EXPECT_NEAR(readClip(p.x), p.y, 0.01 * std::fabs(p.y)) << p.x;
    EXPECT_NEAR(readClip(0), 0.0, 1e-15);
    // A central difference over ±1e-3.
    EXPECT_NEAR((readClip(1e-3) - readClip(-1e-3)) / 2e-3, 1.0, 1e-4);  // slope 1 at 0
    // Strictly rising over every used entry.
    for (int i = 1; i < kQSDAnalogK2K4Used; ++i) ASSERT_GT(QSDAnalogK2K4Table[i], QSDAnalogK2K4Table[i - 1]) << i;
}

TEST(AnalogTables, SaturationResidualPassesItsValuesWithOneMaximum) {
    EXPECT_EQ(readSat(-16), -2.18092242050449);
    EXPECT_EQ(readSat(16), -2.46973066337781);
    EXPECT_EQ(readSat(30), -2.46973066337781);
    for (const gen::Point& p : gen::satSamples()) EXPECT_NEAR(readSat(p.x), p.y, 0.01 * std::fabs(p.y)) << p.x;
    EXPECT_NEAR(readSat(0), 0.0, 1e-15);
    // Rises to its maximum near 1.165, falls beyond: one turn, no ripples.
    int top = 0;
    for (int i = 0; i < kQSDAnalogSat24Used; ++i)
        if (QSDAnalogSat24Table[i] > QSDAnalogSat24Table[top]) top = i;
    // Turns the index back into an input, x = (i - offset) / scale, which inverts the lookup's
    // index map.
    EXPECT_NEAR((top - kQSDAnalogSat24Offset) / kQSDAnalogSat24Scale, 1.165, 0.01);
    EXPECT_NEAR(QSDAnalogSat24Table[top], 0.02137, 0.0002);
    // Strictly rising up to the top entry and strictly falling after it, so there is only one
    // turn.
    for (int i = 1; i <= top; ++i) ASSERT_GT(QSDAnalogSat24Table[i], QSDAnalogSat24Table[i - 1]) << i;
    for (int i = top + 1; i < kQSDAnalogSat24Used; ++i)
        ASSERT_LT(QSDAnalogSat24Table[i], QSDAnalogSat24Table[i - 1]) << i;
}

}  // namespace
