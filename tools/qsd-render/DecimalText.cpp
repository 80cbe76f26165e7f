#include "DecimalText.h"

#include <cstdlib>
#include <string>

namespace qsd::render {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipDigits(std::string_view t, size_t i, size_t& count) {
    while (i < t.size() && isDigit(t[i])) ++i, ++count;
    return i;
}

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
    size_t i = 0, digits = 0, exponentDigits = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    i = skipDigits(text, i, digits);
    if (i < text.size() && text[i] == '.') i = skipDigits(text, i + 1, digits);
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        i = skipDigits(text, i, exponentDigits);
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // The grammar above is a subset of what strtod reads, so it reads exactly this text; this
    // program never changes the C locale, so the decimal point is '.'.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace qsd::render
