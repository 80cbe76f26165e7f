// printf-style formatting with %@, for CFStringCreateWithFormat, CFStringAppendFormat and NSLog.
// Each conversion is handed to snprintf on its own, in the C locale, with the argument read at the
// type its length modifier names.
#include "CFRuntime.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace qsdcf {
namespace {

// Length modifiers as parsed from the format; Char and LongLong are reached only by doubling 'h'
// or 'l', and 'q' is treated as "ll".
enum class Length { None, Char, Short, Long, LongLong, LongDouble, IntMax, Size, PtrDiff };

// Formats one argument into a 128-byte stack buffer first; when snprintf reports n needed bytes
// with n >= 128, it formats again into a heap buffer of n + 1 so the terminator fits, then appends
// only the n text bytes. A negative return (an encoding error) appends nothing.
template <typename T>
void appendPrintf(std::string& out, const std::string& spec, T value) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Applies width and '-' by hand for conversions whose text is built outside snprintf (%@, %C, %S,
// %lc, %ls); precision is not applied here. Example: text "ab" with width 5, right-aligned, gives
// "   ab".
void appendPadded(std::string& out, const std::string& text, bool leftAlign, int width) {
    // Width counts bytes, as printf does for %s.
    const size_t pad =
        width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
    if (!leftAlign) out.append(pad, ' ');
    out += text;
    if (leftAlign) out.append(pad, ' ');
}

// Converts UTF-16 units to this runtime's byte text through a temporary CFString, which is
// released before returning.
std::string unicharText(const UniChar* chars, size_t count) {
    CFStringRef s = CFStringCreateWithCharacters(nullptr, chars, static_cast<CFIndex>(count));
    std::string text(stringText(s));
    CFRelease(s);
    return text;
}

}  // namespace

// Walks the format once, copying literal runs and building a fresh spec ("%" plus flags, width and
// precision) for each conversion, then completing it with a length and letter that snprintf
// accepts. The va_list is passed by pointer so every va_arg here advances the caller's list.
// Output that is not valid UTF-8, for example raw %s bytes, is passed through sanitizeUTF8.
std::string formatString(std::string_view format, va_list* args) {
    CLocaleScope cLocale;
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        const size_t percent = format.find('%', i);
        // When no '%' remains, npos as the count copies the rest of the format.
        out.append(format.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
        if (percent == std::string_view::npos) break;
        i = percent + 1;
        if (i >= format.size()) break;  // a lone '%' at the end prints nothing
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }

        // Flags, width, precision; '*' reads an int argument.
        std::string spec = "%";
        bool leftAlign = false;
        // '-' is recorded in leftAlign as well as in the spec, so appendPadded can left-align the
        // conversions that bypass snprintf.
        while (i < format.size() && std::strchr("-+ #0'", format[i])) {
            if (format[i] == '-') leftAlign = true;
            if (format[i] != '\'') spec += format[i];  // grouping needs a locale; the C locale has none
            ++i;
        }
        int width = 0;
        if (i < format.size() && format[i] == '*') {
            width = va_arg(*args, int);
            // A negative '*' width means left alignment with its magnitude, as in printf; e.g. -6
            // adds "-6" to the spec.
            if (width < 0) leftAlign = true, width = -width, spec += '-';
            spec += std::to_string(width);
            ++i;
        } else {
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                // Once clamped, each further digit overflows the limit again, so "%9999999d" ends
                // with width 100000.
                if (width > 100000) width = 100000;  // keep hostile widths bounded
                ++i;
            }
            if (width > 0) spec += std::to_string(width);
        }
        // A '.' with no digits leaves precision 0, which printf also treats as zero.
        if (i < format.size() && format[i] == '.') {
            ++i;
            int precision = 0;
            if (i < format.size() && format[i] == '*') {
                precision = va_arg(*args, int);
                ++i;
            } else {
                while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                    precision = precision * 10 + (format[i] - '0');
                    if (precision > 100000) precision = 100000;
                    ++i;
                }
            }
            // A negative '*' precision is left out of the spec, so the conversion behaves as if no
            // precision were given.
            if (precision >= 0) {
                spec += '.';
                spec += std::to_string(precision);
            }
        }
        // A later modifier overwrites an earlier one, except that a second 'h' or 'l' upgrades it:
        // "hh" gives Char, and "lll" goes Long, LongLong, then back to Long.
        Length length = Length::None;
        while (i < format.size()) {
            const char c = format[i];
            if (c == 'h') {
                length = length == Length::Short ? Length::Char : Length::Short;
            } else if (c == 'l') {
                length = length == Length::Long ? Length::LongLong : Length::Long;
            } else if (c == 'q') {
                length = Length::LongLong;
            } else if (c == 'L') {
                length = Length::LongDouble;
            } else if (c == 'j') {
                length = Length::IntMax;
            } else if (c == 'z') {
                length = Length::Size;
            } else if (c == 't') {
                length = Length::PtrDiff;
            } else {
                break;
            }
            ++i;
        }
        // A spec cut off by the end of the format produces no output, though any '*' arguments it
        // named have already been read.
        if (i >= format.size()) break;
        const char conversion = format[i++];

        switch (conversion) {
            case 'd':
            case 'i': {
                switch (length) {
                    case Length::LongLong:
                    case Length::IntMax:
                        appendPrintf(out, spec + "lld", va_arg(*args, long long));
                        break;
                    case Length::Long:
                        appendPrintf(out, spec + "ld", va_arg(*args, long));
                        break;
                    case Length::Size:
                    case Length::PtrDiff:
                        // %zd and %td both read a ptrdiff_t and print it with "td".
                        appendPrintf(out, spec + "td", va_arg(*args, ptrdiff_t));
                        break;
                    case Length::Short:
                        // Short and char arguments arrive promoted to int, so they are read as int
                        // and narrowed here; e.g. %hhd of 300 prints 44.
                        appendPrintf(out, spec + "d", static_cast<short>(va_arg(*args, int)));
                        break;
                    case Length::Char:
                        appendPrintf(out, spec + "d", static_cast<signed char>(va_arg(*args, int)));
                        break;
                    default:
                        appendPrintf(out, spec + "d", va_arg(*args, int));
                        break;
                }
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                // The conversion letter is reused as written, so o, u, x and X keep their base and
                // letter case.
                const std::string c(1, conversion);
                switch (length) {
                    case Length::LongLong:
                    case Length::IntMax:
                        appendPrintf(out, spec + "ll" + c, va_arg(*args, unsigned long long));
                        break;
                    case Length::Long:
                        appendPrintf(out, spec + "l" + c, va_arg(*args, unsigned long));
                        break;
                    case Length::Size:
                    case Length::PtrDiff:
                        appendPrintf(out, spec + "z" + c, va_arg(*args, size_t));
                        break;
                    case Length::Short:
                        appendPrintf(out, spec + c,
                                     static_cast<unsigned>(static_cast<unsigned short>(va_arg(*args, unsigned))));
                        break;
                    case Length::Char:
                        appendPrintf(out, spec + c,
                                     static_cast<unsigned>(static_cast<unsigned char>(va_arg(*args, unsigned))));
                        break;
                    default:
                        appendPrintf(out, spec + c, va_arg(*args, unsigned));
                        break;
                }
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // Only 'L' selects long double; float arguments arrive promoted to double, so any
                // other modifier reads a double.
                if (length == Length::LongDouble)
                    appendPrintf(out, spec + "L" + conversion, va_arg(*args, long double));
                else
                    appendPrintf(out, spec + conversion, va_arg(*args, double));
                break;
            case 'c':
                // %lc keeps only one UTF-16 unit of the wint_t; the width then pads the converted
                // text by its byte count.
                if (length == Length::Long) {
                    const auto wc = static_cast<UniChar>(va_arg(*args, wint_t));
                    appendPadded(out, unicharText(&wc, 1), leftAlign, width);
                } else {
                    appendPrintf(out, spec + "c", va_arg(*args, int));
                }
                break;
            case 'C': {
                // %C takes a single UTF-16 unit, which arrives promoted to int.
                const auto uc = static_cast<UniChar>(va_arg(*args, int));
                appendPadded(out, unicharText(&uc, 1), leftAlign, width);
                break;
            }
            case 's':
                // %ls truncates each wchar_t to one UTF-16 unit and converts it separately; a null
                // pointer prints "(null)".
                if (length == Length::Long) {
                    const wchar_t* ws = va_arg(*args, const wchar_t*);
                    std::string text;
                    if (!ws) text = "(null)";
                    for (; ws && *ws; ++ws) {
                        const auto u = static_cast<UniChar>(*ws);
                        text += unicharText(&u, 1);
                    }
                    appendPadded(out, text, leftAlign, width);
                } else {
                    const char* s = va_arg(*args, const char*);
                    // A null char pointer is replaced by "(null)" before snprintf sees it.
                    appendPrintf(out, spec + "s", s ? s : "(null)");
                }
                break;
            case 'S': {
                const UniChar* us = va_arg(*args, const UniChar*);
                size_t n = 0;
                while (us && us[n]) ++n;
                appendPadded(out, us ? unicharText(us, n) : std::string("(null)"), leftAlign, width);
                break;
            }
            case '@':
                // %@ pads the text returned by describe for the object.
                appendPadded(out, describe(va_arg(*args, CFTypeRef)), leftAlign, width);
                break;
            case 'p':
                appendPrintf(out, spec + "p", va_arg(*args, void*));
                break;
            case 'n':
                (void)va_arg(*args, void*);
                break;  // never writes through the pointer
            default:
                // Unknown conversion: shown as written.
                out += '%';
                // Flags and width already parsed are dropped; e.g. "%5k" appends "%k" and reads no
                // argument.
                out += conversion;
                break;
        }
    }
    return isValidUTF8(out) ? out : sanitizeUTF8(out);
}

}  // namespace qsdcf
