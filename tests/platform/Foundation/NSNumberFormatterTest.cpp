// Decimal numbers read and written with "." as the decimal point, whatever the user's locale.
#include <Foundation/NSNumberFormatter.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

namespace {

std::optional<double> read(std::string_view text) {
    double value = -12345;
    if (!QSDReadDecimal(text, &value)) return std::nullopt;
    return value;
}

TEST(NSNumberFormatter, ReadsTypedAndPastedNumbers) {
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
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Where no such locale is installed this checks the C locale only.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_EQ(read("2.5"), 2.5);
    EXPECT_EQ(read("2,5"), std::nullopt);
    EXPECT_EQ(QSDFormatDecimal(2.5, 0, 3), "2.5");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(NSNumberFormatter, WritesRoundedShortestDecimals) {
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
    EXPECT_EQ(formatter->maximumFractionDigits(), 3u);
    Ref<NSNumber> number = formatter->numberFromString("-12.125");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->doubleValue(), -12.125);
    EXPECT_EQ(formatter->stringFromNumber(number), "-12.125");
    EXPECT_FALSE(formatter->numberFromString("twelve"));
    formatter->setMaximumFractionDigits(1);
    EXPECT_EQ(formatter->stringFromNumber(number), "-12.1");
    formatter->setMinimumFractionDigits(2);
    EXPECT_EQ(formatter->maximumFractionDigits(), 2u) << "the maximum follows a larger minimum";
    EXPECT_EQ(formatter->stringFromNumber(NSNumber::numberWithDouble(3)), "3.00");
}

}  // namespace
