// Strings: encodings, lengths, C-string access, numbers from text, comparison, formatting, editing,
// UTF-8 checking.
#include "CFTestSupport.h"

#include <CoreFoundation/QSDUTF8.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>

// Each case converts bytes in one encoding and compares the result's UTF-8 text; a case with a
// null expected text must make creation return NULL, covering malformed UTF-8, high bytes in ASCII
// and an encoding value the library does not know.
TEST(CFString, CreationByEncoding) {
    struct Case {
        const char* name;
        const char* bytes;
        CFStringEncoding encoding;
        const char* utf8;  // nullptr: creation must fail
    };
    const Case cases[] = {
        {"UTF-8 text", "caf\xC3\xA9 \xE2\x82\xAC", kCFStringEncodingUTF8, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8 truncated sequence", "caf\xC3", kCFStringEncodingUTF8, nullptr},
        {"UTF-8 overlong slash", "\xC0\xAF", kCFStringEncodingUTF8, nullptr},
        {"UTF-8 surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, nullptr},
        {"ASCII", "plain", kCFStringEncodingASCII, "plain"},
        {"ASCII rejects high bytes", "caf\xE9", kCFStringEncodingASCII, nullptr},
        {"Latin 1", "caf\xE9", kCFStringEncodingISOLatin1, "caf\xC3\xA9"},
        {"Mac Roman", "\x80\xA5\xD2", kCFStringEncodingMacRoman, "\xC3\x84\xE2\x80\xA2\xE2\x80\x9C"},
        {"unknown encoding", "x", 0x12345, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CFOwned takes the created string, so it is released at the end of each loop pass,
        // including the failing passes that hit continue.
        CFOwned<CFStringRef> s(CFStringCreateWithCString(nullptr, c.bytes, c.encoding));
        if (!c.utf8) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(utf8(s), c.utf8);
    }

    // Back to an 8-bit encoding: representable text converts, the rest fails.
    CFOwned<CFStringRef> accented = cfString("\xC3\x84pfel");
    char buffer[16];
    // Mac Roman has a single byte for the accented first letter, so the conversion succeeds; ASCII
    // has none, so the same call returns false.
    EXPECT_TRUE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingMacRoman));
    EXPECT_STREQ(buffer, "\x80pfel");
    EXPECT_FALSE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingASCII));
}

TEST(CFString, LengthsCountUTF16Units) {
    // The length counts one unit each for the first three characters and a surrogate pair of two
    // units for the note, giving 1 + 1 + 1 + 2 = 5.
    CFOwned<CFStringRef> s = cfString("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");  // a, e-acute, euro, a musical note
    EXPECT_EQ(CFStringGetLength(s), 5);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 2), 0x20AC);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 3), 0xD83C);  // high surrogate
    // Range (2, 3) starts at the euro sign and takes the euro sign plus both surrogate units, so
    // the pair is not split.
    CFOwned<CFStringRef> tail(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(2, 3)));
    EXPECT_EQ(utf8(tail), "\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    // Copying all 5 units out and building a string from them again must give an equal string;
    // this checks that the surrogate pair survives.
    UniChar units[5];
    CFStringGetCharacters(s, CFRangeMake(0, 5), units);
    CFOwned<CFStringRef> back(CFStringCreateWithCharacters(nullptr, units, 5));
    EXPECT_TRUE(CFEqual(back, s));
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator) {
    CFOwned<CFStringRef> s = cfString("\xC3\xA9t\xC3\xA9");  // 5 bytes in UTF-8
    char buffer[8];
    // The text takes 5 bytes in UTF-8, plus 1 for the NUL, so a 5-byte buffer is refused and a
    // 6-byte one is enough.
    EXPECT_FALSE(CFStringGetCString(s, buffer, 5, kCFStringEncodingUTF8));
    EXPECT_TRUE(CFStringGetCString(s, buffer, 6, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");
    // The test expects a direct pointer for UTF-8. It expects NULL for ASCII, which cannot hold
    // the accented letters, and a pointer for a constant ASCII string.
    EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("abc"), kCFStringEncodingASCII), "abc");
}

struct NumberCase {
    const char* text;
    double value;
};
// Parsing skips leading whitespace and stops at the first character that cannot continue a decimal
// number. So "2.5dB" gives 2.5, "1,5" gives 1.0, and "0x10" gives 0. "nan", "inf" and text with no
// digits give 0, and "1e999" overflows to HUGE_VAL.
const NumberCase kDoubleCases[] = {
    {"1.5", 1.5},     {"  -0.25", -0.25}, {"+3", 3.0},   {"7.5000", 7.5}, {"1e3", 1000.0},     {"2.5dB", 2.5},
    {"\t\n42", 42.0}, {".5", 0.5},        {"5.", 5.0},   {"abc", 0.0},    {"", 0.0},           {"-", 0.0},
    {"nan", 0.0},     {"inf", 0.0},       {"0x10", 0.0}, {"1,5", 1.0},    {"1e999", HUGE_VAL}, {"-20000", -20000},
};

// Both double tests run this one table, so the same results are required under the C locale and
// under a comma-decimal locale.
void expectDoubleCases() {
    for (const NumberCase& c : kDoubleCases) {
        CFOwned<CFStringRef> s = cfString(c.text);
        EXPECT_EQ(CFStringGetDoubleValue(s), c.value) << '"' << c.text << '"';
    }
}

TEST(CFString, DoubleValueUsesTheCLocale) { expectDoubleCases(); }

TEST(CFString, DoubleValueIgnoresACommaDecimalLocale) {
    if (!useCommaDecimalLocale()) GTEST_SKIP() << "no locale with a decimal comma is available";
    // This proves the locale switch really reached the C library; without it, the comma test below
    // could pass without checking anything.
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);  // the C library now reads a comma
    expectDoubleCases();
    // Formatting stays in the C locale too.
    CFOwned<CFStringRef> f(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f %@"), 1.5, cfDouble(0.25).get()));
    // A comma locale would print "1,50"; the expected dot shows formatting keeps the C locale,
    // both for %f and for a CFNumber printed through %@.
    EXPECT_EQ(utf8(f), "1.50 0.25");
    // useCommaDecimalLocale leaves the process in the comma locale, so it is reset here before
    // other tests run.
    std::setlocale(LC_ALL, "C");
}

TEST(CFString, IntValue) {
    const std::pair<const char*, SInt32> cases[] = {
        {"42", 42}, {"  -17x", -17}, {"+8", 8}, {"x1", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
        {"3.9", 3},
    };
    // Parsing skips leading spaces and ignores trailing text ("  -17x" gives -17). It truncates
    // "3.9" to 3, clamps out-of-range values to INT32_MAX or INT32_MIN, and returns 0 when no
    // digit comes first.
    for (const auto& [text, value] : cases) EXPECT_EQ(CFStringGetIntValue(cfString(text)), value) << text;
}

TEST(CFString, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        CFStringCompareFlags options;
        CFComparisonResult expected;
    };
    // Without options, comparison goes by UTF-16 code unit. 'A' (0x41) sorts before 'a' (0x61),
    // and '1' sorts before '9', so "preset 10" is less. kCFCompareNumerically compares digit runs
    // as numbers: 10 > 9, and 007 equals 7.
    const Case cases[] = {
        {"abc", "abc", 0, kCFCompareEqualTo},
        {"abc", "abd", 0, kCFCompareLessThan},
        {"abc", "ab", 0, kCFCompareGreaterThan},
        {"ABC", "abc", 0, kCFCompareLessThan},
        {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"preset 10", "preset 9", 0, kCFCompareLessThan},
        {"preset 10", "preset 9", kCFCompareNumerically, kCFCompareGreaterThan},
        {"v007", "v7", kCFCompareNumerically, kCFCompareEqualTo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFStringCompare(cfString(c.a), cfString(c.b), c.options), c.expected) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(CFStringHasPrefix(CFSTR("com.qsd.px9"), CFSTR("com.qsd")));
    EXPECT_FALSE(CFStringHasPrefix(CFSTR("com"), CFSTR("com.qsd")));
    EXPECT_TRUE(CFStringHasSuffix(CFSTR("com.qsd.qsd-Pexmoor"), CFSTR("qsd-Pexmoor")));
    const CFRange found =
        CFStringFind(CFSTR("Caf\xC3\xA9 Latte latte"), CFSTR("LATTE"), kCFCompareCaseInsensitive | kCFCompareBackwards);
    EXPECT_EQ(found.location, 11);
    EXPECT_EQ(found.length, 5);
    EXPECT_EQ(CFStringFind(CFSTR("abc"), CFSTR("x"), 0).location, kCFNotFound);
}

TEST(CFString, FormatWithObjectsAndNumbers) {
    CFOwned<CFNumberRef> n = cfInt(42);
    CFOwned<CFNumberRef> x = cfDouble(0.1);
    CFOwned<CFStringRef> name = cfString("Pr\xC3\xA9set");
    // Each case owns its formatted string, so every result is released when the array goes out of
    // scope.
    struct Case {
        CFOwned<CFStringRef> made;
        const char* expected;
    };
    // Worked results: %hhd narrows 300 to 300 mod 256 = 44. -10879 as unsigned is 0x10000 - 0x2A7F
    // = 0xD581 in the low half, printed as FFFFD581. %5.1f rounds the exact 2.25 to 2.2 and pads
    // it to width 5. %* and %.* take width and precision from the arguments.
    Case cases[] = {
        {CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("exception %@"), name.get())),
         "exception Pr\xC3\xA9set"},
        {CFOwned<CFStringRef>(
             CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ and %@ and %@"), n.get(), x.get(), kCFBooleanTrue)),
         "42 and 0.1 and true"},
        {CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%@]"), nullptr)), "[(null)]"},
        {CFOwned<CFStringRef>(
             CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.4f|%.0f|%5.1f|%-4d|"), 7.5, 20000.0, 2.25, 7)),
         "7.5000|20000|  2.2|7   |"},
        {CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s:%d: %s result %d %08X %4.4s"),
                                                       "Host.mm", 12, "Set", -10879, static_cast<unsigned>(-10879),
                                                       "abcd")),
         "Host.mm:12: Set result -10879 FFFFD581 abcd"},
        {CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%lld %llu %zu %hhd %ld %%"), -5LL,
                                                       18446744073709551615ULL, static_cast<size_t>(3), 300, -7L)),
         "-5 18446744073709551615 3 44 -7 %"},
        {CFOwned<CFStringRef>(
             CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%*d|%-*s|%.*f"), 4, 7, 3, "a", 2, 3.14159)),
         "   7|a  |3.14"},
        {CFOwned<CFStringRef>(
             CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@/manual/#%@"), CFSTR("https://x"), CFSTR("Drive"))),
         "https://x/manual/#Drive"},
        {CFOwned<CFStringRef>(
             CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s"), static_cast<const char*>(nullptr))),
         "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(c.made), c.expected);

    // Invalid UTF-8 handed to %s does not make an invalid string.
    CFOwned<CFStringRef> bad(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<%s>"), "a\xFF"));
    // The byte 0xFF is not UTF-8, so it becomes U+FFFD (EF BF BD) rather than being copied
    // through.
    EXPECT_EQ(utf8(bad), "<a\xEF\xBF\xBD>");
}

TEST(CFString, MutableEditing) {
    CFOwned<CFMutableStringRef> s(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(s, CFSTR("Gain"));
    CFStringAppendCString(s, " \xC3\xA9", kCFStringEncodingUTF8);
    CFStringAppendFormat(s, nullptr, CFSTR(" %d dB"), -6);
    EXPECT_EQ(utf8(s), "Gain \xC3\xA9 -6 dB");
    // Appending a string to itself must use its text from before the call, so the result is
    // exactly two copies.
    CFStringAppend(s, s);  // appending itself
    EXPECT_EQ(utf8(s), "Gain \xC3\xA9 -6 dBGain \xC3\xA9 -6 dB");
    // "Gain \xC3\xA9 -6 dB" is 12 UTF-16 units, so deleting range (12, 12) removes exactly the
    // second copy.
    CFStringDelete(s, CFRangeMake(12, 12));
    EXPECT_EQ(utf8(s), "Gain \xC3\xA9 -6 dB");
    // Unit 5 is the accented e. The two inserted leading spaces and the appended newline are then
    // all removed by trimming, so only the replacement and the uppercasing show in the result.
    CFStringReplace(s, CFRangeMake(5, 1), CFSTR("e"));
    CFStringInsert(s, 0, CFSTR("  "));
    CFStringAppend(s, CFSTR("\n"));
    CFStringTrimWhitespace(s);
    CFStringUppercase(s, nullptr);
    EXPECT_EQ(utf8(s), "GAIN E -6 DB");

    // A copy made earlier keeps its text.
    CFOwned<CFStringRef> copy(CFStringCreateCopy(nullptr, s));
    CFStringReplaceAll(s, CFSTR("other"));
    EXPECT_EQ(utf8(copy), "GAIN E -6 DB");
}

TEST(CFString, SplitAndJoin) {
    // Splitting keeps empty fields between adjacent separators and does not trim spaces, so four
    // parts result; joining with ", " puts the separator between every pair, including around the
    // empty part.
    CFOwned<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("aufx,px9 ,,QSD"), CFSTR(",")));
    ASSERT_EQ(CFArrayGetCount(parts), 4);
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 1))), "px9 ");
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 2))), "");
    CFOwned<CFStringRef> joined(CFStringCreateByCombiningStrings(nullptr, parts, CFSTR(", ")));
    EXPECT_EQ(utf8(joined), "aufx, px9 , , QSD");
}

// Text is checked eight ASCII bytes at a time: a fault or a longer sequence is found wherever it
// falls in or after such a run, and a whole sequence never counts as a fault.
TEST(CFString, UTF8IsCheckedWhereverAFaultFalls) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9D\x84\x9E", true},
        {"a lone continuation byte", "\x80", false},
        {"an overlong form", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a sequence cut short", "\xE2\x82", false},
    };
    // Offsets 0 to 17 place the sequence at every position in and after two 8-byte runs. The
    // trailing NUL bytes (0, 1, 7, 8 or 9) are valid ASCII; they test a fault that ends the text,
    // ends a run, or is followed by one.
    for (const Case& c : cases)
        for (size_t before = 0; before <= 17; ++before)
            for (size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, '\0');
                EXPECT_EQ(qsd::utf8::isValid(text), c.valid) << c.what << ", " << before << " before, " << after;
            }
    EXPECT_TRUE(qsd::utf8::isValid(std::string(64, 'x')));
    // Empty input holds no fault and counts as valid.
    EXPECT_TRUE(qsd::utf8::isValid(""));
}
