// Strings: UTF-8 storage, UTF-16 lengths and indices, encodings, constant-string table.
#include "CFRuntime.h"
#include <CoreFoundation/QSDUTF8.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

struct __CFString final : qsdcf::CFObject {
    __CFString(std::string text, bool isMutable, bool immortal = false)
        : CFObject(immortal), text(std::move(text)), isMutable(isMutable) {}
    CFTypeID typeID() const override { return qsdcf::kTypeString; }
    bool equals(const CFObject& other) const override { return text == static_cast<const __CFString&>(other).text; }
    CFHashCode hash() const override { return qsdcf::hashBytes(text.data(), text.size()); }
    std::string description() const override { return text; }

    std::string text;  // always valid UTF-8
    const bool isMutable;
};

namespace qsdcf {
namespace {

__CFString* str(CFTypeRef s, const char* operation) { return as<__CFString>(s, kTypeString, operation); }

__CFString* mutableStr(CFTypeRef s, const char* operation) {
    __CFString* string = str(s, operation);
    QSDCheck(operation, string->isMutable);
    return string;
}

// Decodes one code point of valid UTF-8 at text[i]; advances i.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n && i + k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n + 1;
    return cp;
}

// Mac Roman 0x80..0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool isLatin1(CFStringEncoding e) { return e == kCFStringEncodingISOLatin1 || e == kCFStringEncodingWindowsLatin1; }

bool isSupported(CFStringEncoding e) {
    return e == kCFStringEncodingUTF8 || e == kCFStringEncodingASCII || e == kCFStringEncodingMacRoman || isLatin1(e);
}

// Bytes in an encoding to UTF-8; false when a byte is not valid in it.
bool decode(std::string_view bytes, CFStringEncoding encoding, std::string& out) {
    if (encoding == kCFStringEncodingUTF8) {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // byte-order mark
        if (!isValidUTF8(bytes)) return false;
        out.assign(bytes);
        return true;
    }
    if (!isSupported(encoding)) return false;
    out.clear();
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (encoding == kCFStringEncodingASCII) {
            return false;
        } else {
            qsd::utf8::append(out, encoding == kCFStringEncodingMacRoman ? kMacRoman[c - 0x80] : c);
        }
    }
    return true;
}

// One code point in an 8-bit encoding; -1 when not representable.
int encodeByte(char32_t cp, CFStringEncoding encoding) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (isLatin1(encoding)) return cp < 0x100 ? static_cast<int>(cp) : -1;
    if (encoding == kCFStringEncodingMacRoman) {
        for (int k = 0; k < 128; ++k)
            if (kMacRoman[k] == cp) return 0x80 + k;
    }
    return -1;
}

size_t utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

CFIndex utf16Length(std::string_view text) {
    CFIndex n = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// Byte offset of a UTF-16 index; an index inside a surrogate pair gives the pair's start.
size_t byteOffset(std::string_view text, CFIndex index) {
    size_t i = 0;
    CFIndex units = 0;
    while (i < text.size()) {
        size_t next = i;
        const CFIndex u = static_cast<CFIndex>(utf16Units(nextCodePoint(text, next)));
        if (units + u > index) break;
        units += u;
        i = next;
    }
    return i;
}

void checkRange(std::string_view text, CFRange range, const char* operation) {
    QSDCheck(operation, range.location >= 0 && range.length >= 0 && range.location + range.length <= utf16Length(text));
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = nextCodePoint(text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string fromUTF16(const UniChar* chars, CFIndex count) {
    std::string out;
    for (CFIndex i = 0; i < count; ++i) {
        char32_t cp = chars[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // unpaired surrogate
        }
        qsd::utf8::append(out, cp);
    }
    return out;
}

char32_t foldCase(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    return cp;
}

char32_t upperCase(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    return cp;
}

// Folding keeps byte lengths (ASCII to ASCII, Latin-1 letters to Latin-1 letters), so byte offsets
// found in a folded copy hold for the original.
std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) qsd::utf8::append(out, foldCase(nextCodePoint(text, i)));
    return out;
}

bool isDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

CFComparisonResult compareText(std::string_view a, std::string_view b, CFStringCompareFlags options) {
    const bool caseless = options & kCFCompareCaseInsensitive;
    const bool numeric = options & kCFCompareNumerically;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t ii = i, jj = j;
        char32_t ca = nextCodePoint(a, ii), cb = nextCodePoint(b, jj);
        if (numeric && isDigit(ca) && isDigit(cb)) {
            // Compare digit runs by value: skip leading zeros, then longer run is larger.
            size_t ea = i, eb = j;
            while (ea < a.size() && isDigit(static_cast<unsigned char>(a[ea]))) ++ea;
            while (eb < b.size() && isDigit(static_cast<unsigned char>(b[eb]))) ++eb;
            std::string_view ra = a.substr(i, ea - i), rb = b.substr(j, eb - j);
            while (ra.size() > 1 && ra[0] == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb[0] == '0') rb.remove_prefix(1);
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
            if (const int c = ra.compare(rb); c != 0) return c < 0 ? kCFCompareLessThan : kCFCompareGreaterThan;
            i = ea, j = eb;
            continue;
        }
        if (caseless) ca = foldCase(ca), cb = foldCase(cb);
        if (ca != cb) return ca < cb ? kCFCompareLessThan : kCFCompareGreaterThan;
        i = ii, j = jj;
    }
    if (i < a.size()) return kCFCompareGreaterThan;
    if (j < b.size()) return kCFCompareLessThan;
    return kCFCompareEqualTo;
}

std::mutex& constantMutex() {
    static auto* m = new std::mutex;  // never destroyed: CFSTR may run during static destruction
    return *m;
}

std::unordered_map<std::string, __CFString*>& constantTable() {
    static auto* table = new std::unordered_map<std::string, __CFString*>;
    return *table;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool isValidUTF8(std::string_view bytes) { return qsd::utf8::isValid(bytes); }

std::string sanitizeUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = qsd::utf8::sequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view stringText(CFStringRef s) { return str(s, "CFString")->text; }

CFStringRef makeString(std::string utf8, bool isMutable) { return new __CFString(std::move(utf8), isMutable); }

}  // namespace qsdcf

using namespace qsdcf;

extern "C" {

CFStringRef __CFStringMakeConstantString(const char* cStr) {
    QSDCheck("CFSTR", cStr != nullptr);
    std::string text = sanitizeUTF8(cStr);
    std::lock_guard<std::mutex> lock(constantMutex());
    auto& table = constantTable();
    auto it = table.find(text);
    if (it != table.end()) return it->second;
    auto* s = new __CFString(text, false, true);
    table.emplace(std::move(text), s);
    return s;
}

CFTypeID CFStringGetTypeID(void) { return kTypeString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    std::string text;
    if (!decode(cStr, encoding, text)) return nullptr;
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithCString(alloc, cStr, encoding);
    if (cStr && contentsDeallocator != kCFAllocatorNull) std::free(const_cast<char*>(cStr));
    return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
    if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
    std::string text;
    if (!decode(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes)), encoding, text))
        return nullptr;
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
    return makeString(fromUTF16(chars, numChars));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    const __CFString* s = str(theString, "CFStringCreateCopy");
    if (!s->isMutable) return static_cast<CFStringRef>(CFRetain(s));
    return makeString(s->text);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef theString, CFRange range) {
    const std::string& text = str(theString, "CFStringCreateWithSubstring")->text;
    checkRange(text, range, "CFStringCreateWithSubstring");
    const size_t begin = byteOffset(text, range.location);
    const size_t end = byteOffset(text, range.location + range.length);
    return makeString(text.substr(begin, end - begin));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
    va_end(args);
    return s;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
    const std::string& f = str(format, "CFStringCreateWithFormat")->text;
    va_list args;
    va_copy(args, arguments);
    std::string text = formatString(f, &args);
    va_end(args);
    return makeString(std::move(text));
}

CFIndex CFStringGetLength(CFStringRef theString) { return utf16Length(str(theString, "CFStringGetLength")->text); }

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
    const std::u16string units = toUTF16(str(theString, "CFStringGetCharacterAtIndex")->text);
    QSDCheck("CFStringGetCharacterAtIndex", idx >= 0 && static_cast<size_t>(idx) < units.size());
    return units[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
    const std::u16string units = toUTF16(str(theString, "CFStringGetCharacters")->text);
    QSDCheck("CFStringGetCharacters", range.location >= 0 && range.length >= 0 &&
                                          static_cast<size_t>(range.location + range.length) <= units.size());
    std::copy_n(units.begin() + range.location, range.length, buffer);
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const std::string& text = str(theString, "CFStringGetCString")->text;
    if (!buffer || bufferSize <= 0) return false;
    std::string out;
    if (encoding == kCFStringEncodingUTF8) {
        out = text;
    } else {
        if (!isSupported(encoding)) return false;
        for (size_t i = 0; i < text.size();) {
            const int b = encodeByte(nextCodePoint(text, i), encoding);
            if (b < 0) return false;
            out += static_cast<char>(b);
        }
    }
    if (static_cast<CFIndex>(out.size()) + 1 > bufferSize) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    const std::string& text = str(theString, "CFStringGetCStringPtr")->text;
    if (encoding == kCFStringEncodingUTF8) return text.c_str();
    if (!isSupported(encoding)) return nullptr;
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? text.c_str() : nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (encoding == kCFStringEncodingUTF8) return length * 3;  // a UTF-16 unit needs at most 3 bytes
    return isSupported(encoding) ? length : kCFNotFound;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean,
                         UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen) {
    const std::string& text = str(theString, "CFStringGetBytes")->text;
    checkRange(text, range, "CFStringGetBytes");
    CFIndex converted = 0, used = 0;
    if (isSupported(encoding)) {
        size_t i = byteOffset(text, range.location);
        const size_t end = byteOffset(text, range.location + range.length);
        while (i < end) {
            size_t next = i;
            const char32_t cp = nextCodePoint(text, next);
            std::string bytes;
            if (encoding == kCFStringEncodingUTF8) {
                bytes.assign(text, i, next - i);
            } else {
                const int b = encodeByte(cp, encoding);
                if (b < 0 && lossByte == 0) break;
                bytes += static_cast<char>(b < 0 ? lossByte : b);
            }
            if (buffer) {
                if (used + static_cast<CFIndex>(bytes.size()) > maxBufLen) break;
                std::memcpy(buffer + used, bytes.data(), bytes.size());
            }
            used += static_cast<CFIndex>(bytes.size());
            converted += static_cast<CFIndex>(utf16Units(cp));
            i = next;
        }
    }
    if (usedBufLen) *usedBufLen = used;
    return converted;
}

double CFStringGetDoubleValue(CFStringRef s) {
    std::string_view text = str(s, "CFStringGetDoubleValue")->text;
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only decimal digits start a number (no "inf", "nan" or hexadecimal), "5." and ".5" included.
    if (text.empty() || !(isDigit(static_cast<unsigned char>(text[0])) ||
                          (text[0] == '.' && text.size() > 1 && isDigit(static_cast<unsigned char>(text[1])))))
        return 0.0;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched; strtod in the C locale gives HUGE_VAL or 0.
        CLocaleScope cLocale;
        value = std::strtod(std::string(text.substr(0, static_cast<size_t>(end - text.data()))).c_str(), nullptr);
    } else if (ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

SInt32 CFStringGetIntValue(CFStringRef s) {
    std::string_view text = str(s, "CFStringGetIntValue")->text;
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (!isDigit(static_cast<unsigned char>(c))) break;
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<SInt32>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
    return compareText(str(theString1, "CFStringCompare")->text, str(theString2, "CFStringCompare")->text,
                       compareOptions);
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
    const std::string& text = str(theString1, "CFStringCompareWithOptions")->text;
    checkRange(text, rangeToCompare, "CFStringCompareWithOptions");
    const size_t begin = byteOffset(text, rangeToCompare.location);
    const size_t end = byteOffset(text, rangeToCompare.location + rangeToCompare.length);
    return compareText(std::string_view(text).substr(begin, end - begin),
                       str(theString2, "CFStringCompareWithOptions")->text, compareOptions);
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
    return std::string_view(str(theString, "CFStringHasPrefix")->text)
        .starts_with(str(prefix, "CFStringHasPrefix")->text);
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
    return std::string_view(str(theString, "CFStringHasSuffix")->text)
        .ends_with(str(suffix, "CFStringHasSuffix")->text);
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
    std::string text = str(theString, "CFStringFind")->text;
    std::string needle = str(stringToFind, "CFStringFind")->text;
    if (compareOptions & kCFCompareCaseInsensitive) text = folded(text), needle = folded(needle);
    if (needle.empty()) return CFRangeMake(kCFNotFound, 0);
    size_t at;
    if (compareOptions & kCFCompareAnchored) {
        const bool back = compareOptions & kCFCompareBackwards;
        const bool hit = back ? std::string_view(text).ends_with(needle) : std::string_view(text).starts_with(needle);
        at = hit ? (back ? text.size() - needle.size() : 0) : std::string::npos;
    } else {
        at = (compareOptions & kCFCompareBackwards) ? text.rfind(needle) : text.find(needle);
    }
    if (at == std::string::npos) return CFRangeMake(kCFNotFound, 0);
    return CFRangeMake(utf16Length(std::string_view(text).substr(0, at)), utf16Length(needle));
}

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString) {
    const std::string& text = str(theString, "CFStringCreateArrayBySeparatingStrings")->text;
    const std::string& sep = str(separatorString, "CFStringCreateArrayBySeparatingStrings")->text;
    CFMutableArrayRef parts = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    size_t begin = 0;
    while (true) {
        const size_t at = sep.empty() ? std::string::npos : text.find(sep, begin);
        CFStringRef part = makeString(text.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
        CFArrayAppendValue(parts, part);
        CFRelease(part);
        if (at == std::string::npos) break;
        begin = at + sep.size();
    }
    CFArrayRef result = CFArrayCreateCopy(nullptr, parts);
    CFRelease(parts);
    return result;
}

CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef theArray, CFStringRef separatorString) {
    const std::string& sep = str(separatorString, "CFStringCreateByCombiningStrings")->text;
    std::string text;
    const CFIndex count = CFArrayGetCount(theArray);
    for (CFIndex i = 0; i < count; ++i) {
        if (i > 0) text += sep;
        text += describe(CFArrayGetValueAtIndex(theArray, i));
    }
    return makeString(std::move(text));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return new __CFString(std::string(), true); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
    return new __CFString(str(theString, "CFStringCreateMutableCopy")->text, true);
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
    const std::string appended = str(appendedString, "CFStringAppend")->text;  // copy: it may be theString itself
    mutableStr(theString, "CFStringAppend")->text += appended;
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {
    __CFString* s = mutableStr(theString, "CFStringAppendCString");
    std::string text;
    if (cStr && decode(cStr, encoding, text)) s->text += text;
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars) {
    __CFString* s = mutableStr(theString, "CFStringAppendCharacters");
    if (chars && numChars > 0) s->text += fromUTF16(chars, numChars);
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringAppendFormatAndArguments(theString, formatOptions, format, args);
    va_end(args);
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments) {
    __CFString* s = mutableStr(theString, "CFStringAppendFormat");
    const std::string f = str(format, "CFStringAppendFormat")->text;
    va_list args;
    va_copy(args, arguments);
    std::string text = formatString(f, &args);
    va_end(args);
    s->text += text;
}

void CFStringInsert(CFMutableStringRef theString, CFIndex idx, CFStringRef insertedStr) {
    CFStringReplace(theString, CFRangeMake(idx, 0), insertedStr);
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
    __CFString* s = mutableStr(theString, "CFStringDelete");
    checkRange(s->text, range, "CFStringDelete");
    const size_t begin = byteOffset(s->text, range.location);
    s->text.erase(begin, byteOffset(s->text, range.location + range.length) - begin);
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
    __CFString* s = mutableStr(theString, "CFStringReplace");
    const std::string with = str(replacement, "CFStringReplace")->text;
    checkRange(s->text, range, "CFStringReplace");
    const size_t begin = byteOffset(s->text, range.location);
    s->text.replace(begin, byteOffset(s->text, range.location + range.length) - begin, with);
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
    const std::string with = str(replacement, "CFStringReplaceAll")->text;
    mutableStr(theString, "CFStringReplaceAll")->text = with;
}

void CFStringLowercase(CFMutableStringRef theString, const void*) {
    __CFString* s = mutableStr(theString, "CFStringLowercase");
    s->text = folded(s->text);
}

void CFStringUppercase(CFMutableStringRef theString, const void*) {
    __CFString* s = mutableStr(theString, "CFStringUppercase");
    std::string out;
    out.reserve(s->text.size());
    for (size_t i = 0; i < s->text.size();) qsd::utf8::append(out, upperCase(nextCodePoint(s->text, i)));
    s->text = std::move(out);
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
    __CFString* s = mutableStr(theString, "CFStringTrimWhitespace");
    size_t begin = 0, end = s->text.size();
    while (begin < end && isSpace(s->text[begin])) ++begin;
    while (end > begin && isSpace(s->text[end - 1])) --end;
    s->text = s->text.substr(begin, end - begin);
}

}  // extern "C"
