// Decimal numbers as text, the same in every locale: "." is the decimal point, there is no
// grouping, and a minus sign may be "-" or the typographic minus. Typed and pasted values read the
// same for every user, and what the editor writes reads back.
//
// Reading accepts surrounding spaces, a sign, digits with at most one point (".5", "5." and "2.50"
// read), and an exponent ("1e-05", as short texts of tiny values are written). Anything else, a
// comma included, is not a number: "1,5" never silently becomes 15. Values too large for a double,
// infinities and NaN are not numbers either.
#pragma once
#include <Foundation/NSValue.h>

#include <string>
#include <string_view>

// Reads `text` whole; false (and `value` untouched) when it is not a number.
bool QSDReadDecimal(std::string_view text, double* value);
// `value` rounded to `maximumFractionDigits`, trailing zeros dropped down to `minimumFractionDigits`
// ("-0" shows as "0"; NaN as "NaN", infinities as "+∞" and "-∞").
std::string QSDFormatDecimal(double value, unsigned minimumFractionDigits, unsigned maximumFractionDigits);

// The shortest text that QSDReadDecimal reads back to exactly `value` (as a float): "0.5", "12",
// "-3.25", "0.1", "12500", "1e-05", "3.4028235e+38"; at most nine significant digits, no trailing
// zeros, no point for whole numbers, "0" for both zeros. NaN and infinities have no such text:
// they give "NaN", "+∞" and "-∞" as above.
std::string QSDShortestFloatText(float value);

typedef NSUInteger NSNumberFormatterStyle;
enum : NSNumberFormatterStyle { NSNumberFormatterNoStyle = 0, NSNumberFormatterDecimalStyle = 1 };

// The platform's formatter, with the fixed rules above. No style writes whole numbers (rounded);
// the decimal style writes up to three fraction digits by default.
class NSNumberFormatter final : public NSObject {
public:
    NSNumberFormatterStyle numberStyle() const { return _style; }
    void setNumberStyle(NSNumberFormatterStyle style);
    NSUInteger minimumFractionDigits() const { return _minimumFractionDigits; }
    void setMinimumFractionDigits(NSUInteger digits);
    NSUInteger maximumFractionDigits() const { return _maximumFractionDigits; }
    void setMaximumFractionDigits(NSUInteger digits);

    // Null when the text is not a number.
    Ref<NSNumber> numberFromString(std::string_view text) const;
    std::string stringFromNumber(const NSNumber* number) const;

private:
    NSNumberFormatterStyle _style = NSNumberFormatterNoStyle;
    NSUInteger _minimumFractionDigits = 0;
    NSUInteger _maximumFractionDigits = 0;
};
