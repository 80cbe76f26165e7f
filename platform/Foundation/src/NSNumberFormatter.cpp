/*
 * Reads and writes plain decimal text for NSNumberFormatter. QSDReadDecimal trims spaces, takes an
 * optional sign, checks the shape with wellFormed and only then hands the digits to
 * std::from_chars. QSDFormatDecimal prints in fixed notation with the maximum number of fraction
 * digits, then trims trailing zeros down to the minimum. The formatter's setters keep the minimum
 * no greater than the maximum, and numberFromString and stringFromNumber pass their values through
 * these functions.
 */
#include <Foundation/NSNumberFormatter.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view typographicMinus = "\xE2\x88\x92";  // U+2212
// Upper bound on printed fraction digits, whatever the formatter asks for.
constexpr unsigned mostFractionDigits = 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point, at least one digit; then an optional exponent. Everything
// std::from_chars would take beyond that (hexadecimal, "inf", "nan") is refused before it runs.
bool wellFormed(std::string_view s) {
    size_t i = 0, digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i]))
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // ".5" and "5." pass, "." fails here, "1e" fails at the exponent check, and "1e+5" passes.
    if (digits == 0) return false;
    if (i == s.size()) return true;
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return false;
    return std::all_of(s.begin() + (std::ptrdiff_t)i, s.end(), isDigit);
}

}  // namespace

bool QSDReadDecimal(std::string_view text, double* value) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // The sign is taken here because wellFormed accepts none: an ASCII + or -, or the typographic
    // minus.
    bool negative = false;
    if (text.starts_with('-') || text.starts_with('+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    } else if (text.starts_with(typographicMinus)) {
        negative = true;
        text.remove_prefix(typographicMinus.size());
    }
    if (!wellFormed(text)) return false;
    double magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars must consume all the text. An out-of-range magnitude such as "1e400" comes back
    // as an error, and a non-finite result is refused too. For example, "  −1.5e3 " gives -1500.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(magnitude)) return false;
    *value = negative ? -magnitude : magnitude;
    return true;
}

std::string QSDFormatDecimal(double value, unsigned minimumFractionDigits, unsigned maximumFractionDigits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+\xE2\x88\x9E" : "-\xE2\x88\x9E";
    // The cap keeps fixed output within the 400-byte buffer: the largest finite double has 309
    // integer digits, plus a sign, a point and 20 fraction digits.
    maximumFractionDigits = std::min(maximumFractionDigits, mostFractionDigits);
    minimumFractionDigits = std::min(minimumFractionDigits, maximumFractionDigits);
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, (int)maximumFractionDigits);
    if (error != std::errc()) return "NaN";
    std::string text(buffer, end);
    // With minimum 0 and maximum 3, 2.5 prints as "2.500" and trims to "2.5". Likewise, 3.0 trims
    // "3.000" to "3." and then drops the point, giving "3".
    if (const size_t point = text.find('.'); point != std::string::npos) {
        size_t keep = text.size();
        while (keep > point + 1 + minimumFractionDigits && text[keep - 1] == '0') --keep;
        if (keep == point + 1) --keep;  // no fraction left: no point either
        text.resize(keep);
    }
    // A negative value that rounds to zero loses its sign. For example, -0.0001 at three digits
    // prints "-0.000", trims to "-0", then becomes "0".
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
    return text;
}

std::string QSDShortestFloatText(float value) {
    // NaN and infinities take the same text as QSDFormatDecimal, and zero, positive or negative,
    // is written "0".
    if (!std::isfinite(value)) return QSDFormatDecimal(value, 0, 0);
    if (value == 0) return "0";
    // The standard library's shortest form already round-trips and picks the plain or the
    // exponent notation, whichever is shorter.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "NaN";
    return std::string(buffer, end);
}

void NSNumberFormatter::setNumberStyle(NSNumberFormatterStyle style) {
    _style = style;
    _minimumFractionDigits = 0;
    // Decimal style allows up to three fraction digits, and every other style prints whole
    // numbers.
    _maximumFractionDigits = style == NSNumberFormatterDecimalStyle ? 3 : 0;
}

void NSNumberFormatter::setMinimumFractionDigits(NSUInteger digits) {
    _minimumFractionDigits = digits;
    // Raising the minimum drags the maximum up with it, so the minimum never exceeds the maximum;
    // setMaximumFractionDigits does the reverse.
    _maximumFractionDigits = std::max(_maximumFractionDigits, digits);
}

void NSNumberFormatter::setMaximumFractionDigits(NSUInteger digits) {
    _maximumFractionDigits = digits;
    _minimumFractionDigits = std::min(_minimumFractionDigits, digits);
}

Ref<NSNumber> NSNumberFormatter::numberFromString(std::string_view text) const {
    double value;
    // Text that QSDReadDecimal refuses gives null.
    if (!QSDReadDecimal(text, &value)) return nullptr;
    return NSNumber::numberWithDouble(value);
}

std::string NSNumberFormatter::stringFromNumber(const NSNumber* number) const {
    if (!number) return {};
    // A null number gives an empty string.
    return QSDFormatDecimal(number->doubleValue(), (unsigned)_minimumFractionDigits, (unsigned)_maximumFractionDigits);
}
