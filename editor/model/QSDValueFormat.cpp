/*
 * Checks a printf-style value format by scanning each "%". "%%" is passed over; any other "%" is
 * read as flags, width, precision and an optional "l", and must end in a floating conversion
 * letter. Exactly one such conversion must appear.
 */
#include "model/QSDValueFormat.h"

#include <algorithm>
#include <string_view>

namespace {

// The digits at i as a number, held at kQSDValueFormatMaxField + 1 once past the bound.
int field(const std::string& format, size_t& i) {
    int value = 0;
    // Each step is clamped, so any run of digits stays in range: "99999999999" stops at 21, which
    // then fails the bound.
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        value = std::min(value * 10 + (format[i++] - '0'), kQSDValueFormatMaxField + 1);
    return value;
}

}  // namespace

bool QSDIsSafeValueFormat(const std::string& format) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // A "%" as the last character moves i to the end, and the later end check refuses it.
        if (++i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
        const int width = field(format, i);
        int precision = 0;
        if (i < format.size() && format[i] == '.') precision = field(format, ++i);
        if (i < format.size() && format[i] == 'l') ++i;  // %lf is a double too
        if (width > kQSDValueFormatMaxField || precision > kQSDValueFormatMaxField || i >= format.size() ||
            std::string_view("fFeEgG").find(format[i]) == std::string_view::npos)
            return false;
        ++conversions;
    }
    return conversions == 1;
}
