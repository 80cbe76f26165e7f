// Decimal numbers read and written with "." as the decimal point, whatever the user's locale.
#include <Foundation/NSNumberFormatter.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<double> read(std::string_view text) {
    // Seeded with a value that no case expects, so a reader that reported success without writing
    // would fail the comparison.
    double value = -12345;
    if (!QSDReadDecimal(text, &value)) return std::nullopt;
    return value;
}

TEST(NSNumberFormatter, ReadsTypedAndPastedNumbers) {
    // Accepted forms are a point at either end, an explicit sign, surrounding spaces, the
    // multibyte sign prefix and exponents. Refused forms are a lone sign or point, trailing
    // letters, commas, a second point, an incomplete exponent, hex, inf, nan, the out-of-range
    // 1e400, a doubled sign and an inner space.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2.5", 2.5},
        {".5", 0.5},
        {"5.", 5},
        {"-3.25", -3.25},
        {"+7", 7},
        {" 12 ", 12},
        {"\xE2\x88\x92"
         "4",
         -4},
        {"1e-05", 1e-5},
        {"2.5E3", 2500},
        {"0", 0},
        {"-0", -0.0},
        {"-", {}},
        {"", {}},
        {".", {}},
        {"k", {}},
        {"2.5k", {}},
        {"1,5", {}},
        {"1,000", {}},
        {"1.2.3", {}},
        {"1e", {}},
        {"e5", {}},
        {"0x10", {}},
        {"inf", {}},
        {"nan", {}},
        {"1e400", {}},
        {"--1", {}},
        {"1 2", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.value) << "'" << c.text << "'";
}

TEST(NSNumberFormatter, ThePointStaysThePointInACommaLocale) {
    // The text setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes and restored at the end.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Where no such locale is installed this checks the C locale only.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_EQ(read("2.5"), 2.5);
    // Even in a comma locale, "2,5" is refused and 2.5 is written with a point.
    EXPECT_EQ(read("2,5"), std::nullopt);
    EXPECT_EQ(QSDFormatDecimal(2.5, 0, 3), "2.5");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(NSNumberFormatter, WritesRoundedShortestDecimals) {
    // Trailing zeros are cut down to the minimum, and ties go to the even digit: 2.5 with no
    // fraction digits gives "2", and -2.75 to one digit gives "-2.8". A value that rounds to zero
    // loses its sign, so -0.0001 prints "0".
    const struct {
        double value;
        unsigned minimum, maximum;
        const char* text;
    } cases[] = {
        {2.5, 0, 3, "2.5"},
        {2.0, 0, 3, "2"},
        {2.0, 2, 3, "2.00"},
        {1.23456, 0, 3, "1.235"},
        {-0.0001, 0, 3, "0"},
        {-0.0, 0, 0, "0"},
        {1500, 0, 0, "1500"},
        {2.5, 0, 0, "2"},
        {-2.75, 1, 1, "-2.8"},
        {NAN, 0, 3, "NaN"},
        {INFINITY, 0, 3, "+\xE2\x88\x9E"},
    };
    for (const auto& c : cases) EXPECT_EQ(QSDFormatDecimal(c.value, c.minimum, c.maximum), c.text) << c.value;
}

TEST(NSNumberFormatter, DecimalStyleRoundTripsThroughTheFormatter) {
    Ref<NSNumberFormatter> formatter = make<NSNumberFormatter>();
    formatter->setNumberStyle(NSNumberFormatterDecimalStyle);
    // Decimal style starts with three fraction digits.
    EXPECT_EQ(formatter->maximumFractionDigits(), 3u);
    Ref<NSNumber> number = formatter->numberFromString("-12.125");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->doubleValue(), -12.125);
    EXPECT_EQ(formatter->stringFromNumber(number), "-12.125");
    EXPECT_FALSE(formatter->numberFromString("twelve"));
    formatter->setMaximumFractionDigits(1);
    EXPECT_EQ(formatter->stringFromNumber(number), "-12.1");
    // Raising the minimum above the maximum pulls the maximum up with it: a minimum of 2 after a
    // maximum of 1 gives a maximum of 2, so 3 prints as "3.00".
    formatter->setMinimumFractionDigits(2);
    EXPECT_EQ(formatter->maximumFractionDigits(), 2u) << "the maximum follows a larger minimum";
    EXPECT_EQ(formatter->stringFromNumber(NSNumber::numberWithDouble(3)), "3.00");
}

}  // namespace

namespace {

TEST(QSDShortestFloatText, IsTheShortestTextThatReadsBackToTheSameFloat) {
    // The text uses the fewest digits that read back to the same float. 0.1f prints "0.1" although
    // the float is not exactly 0.1, while 1/3 needs eight digits, "0.33333334".
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {12.0f, "12"},
        {-3.25f, "-3.25"},
        {0.1f, "0.1"},
        {12500.0f, "12500"},
        {1e-5f, "1e-05"},
        {-0.0f, "0"},
        {0.0f, "0"},
        {20000.0f, "20000"},
        {1.0f / 3.0f, "0.33333334"},
        {3.4028235e38f, "3.4028235e+38"},
        {-96.3f, "-96.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(QSDShortestFloatText(c.value), c.text) << c.value;
    EXPECT_EQ(QSDShortestFloatText(NAN), "NaN");
    EXPECT_EQ(QSDShortestFloatText(-INFINITY), "-\xE2\x88\x9E");
}

TEST(QSDShortestFloatText, EveryFloatReadsBackExactlyThroughTheDecimalReader) {
    // A stride through every finite bit pattern (denormals, both signs, the largest values).
    size_t checked = 0;
    // The odd stride of 4099 visits about 1,047,800 patterns spread across the full range.
    // Patterns with an all-ones exponent (NaN and infinity, about one in 256) are skipped, which
    // leaves just over a million checked.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
        float value;
        const uint32_t b = (uint32_t)bits;
        std::memcpy(&value, &b, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = QSDShortestFloatText(value);
        double read = 0;
        ASSERT_TRUE(QSDReadDecimal(text, &read)) << text;
        // Narrowing the double read back to float must give the identical value, not merely a
        // close one.
        ASSERT_EQ((float)read, value) << text;
        // Fifteen characters are enough for a sign, nine significant digits, a point and an
        // exponent such as "e-38".
        ASSERT_LE(text.size(), 15u) << text;
        ++checked;
    }
    EXPECT_GT(checked, 1000000u);
}

}  // namespace
