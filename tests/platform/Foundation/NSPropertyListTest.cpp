// Binary property lists read straight into objects must give what reading through CoreFoundation
// gives: the same objects for every document it accepts, a refusal for every one it refuses.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>
#include <Foundation/NSDictionary.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QSDBinaryPlist.h"

namespace {

using qsd::test::binaryPlist;
using qsd::test::bytes;
using qsd::test::ref;

std::string utf8(CFStringRef s) {
    // CFStringGetCStringPtr returns a direct pointer only when the string's storage allows it.
    // Otherwise it returns null, and this helper yields an empty string.
    const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return p ? p : "";
}

// Where the CoreFoundation value and the object differ, or nothing when they agree. A date reads
// as no object (the editor reads none).
std::string difference(CFTypeRef cf, const NSObject* ns, const std::string& at = "top") {
    // The checks run in order: a missing CF value, then dates (which must read as no object), then
    // a missing object, then each kind. The path argument grows as the checks recurse, for example
    // to "top.list[0].z", so the report names the differing spot.
    if (!cf) return ns ? at + ": an object where CoreFoundation has none" : "";
    const CFTypeID type = CFGetTypeID(cf);
    if (type == CFDateGetTypeID()) return ns ? at + ": a date read as an object" : "";
    if (!ns) return at + ": no object";
    if (type == CFStringGetTypeID()) {
        auto* s = dynamic_cast<const NSString*>(ns);
        return s && s->string() == utf8((CFStringRef)cf) ? "" : at + ": string differs";
    }
    if (type == CFBooleanGetTypeID() || type == CFNumberGetTypeID()) {
        auto* n = dynamic_cast<const NSNumber*>(ns);
        // Booleans compare as 1 or 0, and numbers of any width compare as doubles. NaN is accepted
        // against NaN because NaN never compares equal to itself.
        double value = CFBooleanGetTypeID() == type ? (CFBooleanGetValue((CFBooleanRef)cf) ? 1 : 0) : 0;
        if (type == CFNumberGetTypeID()) CFNumberGetValue((CFNumberRef)cf, kCFNumberDoubleType, &value);
        const bool same = n && (n->doubleValue() == value || (std::isnan(value) && std::isnan(n->doubleValue())));
        return same ? "" : at + ": number differs";
    }
    if (type == CFDataGetTypeID()) {
        auto* d = dynamic_cast<const NSData*>(ns);
        // Data is compared byte for byte, so a zero-length CF value must match an empty vector.
        const std::vector<uint8_t> expected(CFDataGetBytePtr((CFDataRef)cf),
                                            CFDataGetBytePtr((CFDataRef)cf) + CFDataGetLength((CFDataRef)cf));
        return d && d->vector() == expected ? "" : at + ": data differs";
    }
    if (type == CFArrayGetTypeID()) {
        auto* a = dynamic_cast<const NSArray*>(ns);
        const auto count = (NSUInteger)CFArrayGetCount((CFArrayRef)cf);
        // The count is checked first so that indexing both arrays stays in range, and the first
        // differing element is the one reported.
        if (!a || a->count() != count) return at + ": array differs in kind or count";
        for (NSUInteger i = 0; i < count; ++i)
            if (auto d = difference(CFArrayGetValueAtIndex((CFArrayRef)cf, (CFIndex)i), a->objectAtIndex(i),
                                    at + "[" + std::to_string(i) + "]");
                !d.empty())
                return d;
        return "";
    }
    if (type == CFDictionaryGetTypeID()) {
        auto* d = dynamic_cast<const NSDictionary*>(ns);
        const auto count = (size_t)CFDictionaryGetCount((CFDictionaryRef)cf);
        if (!d || d->count() != count) return at + ": dictionary differs in kind or count";
        // CFDictionaryGetKeysAndValues fills keys and values in matching order. The direct
        // reader's entries must appear in that same order, because entry i's key is compared with
        // CF's key i, and any reordering is reported as a wrong key.
        std::vector<const void*> keys(count), values(count);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)cf, keys.data(), values.data());
        for (size_t i = 0; i < count; ++i) {
            const std::string key = utf8((CFStringRef)keys[i]);
            if (d->entries()[i].first != key) return at + ": key " + std::to_string(i) + " is not " + key;
            if (auto diff = difference(values[i], d->entries()[i].second.get(), at + "." + key); !diff.empty())
                return diff;
        }
        return "";
    }
    // Any other CF type is reported rather than passed.
    return at + ": a kind the test does not know";
}

// Both readers on the same bytes: "" when they agree (both refuse, or both give the same objects).
std::string disagreement(const std::string& bytes) {
    CFOwned<CFDataRef> data(CFDataCreate(nullptr, (const UInt8*)bytes.data(), (CFIndex)bytes.size()));
    CFOwned<CFPropertyListRef> cf(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    auto ns = NSDictionary::dictionaryWithPropertyListData(make<NSData>(bytes.data(), bytes.size()).get());
    // A top object that CF cannot read, or reads as something other than a dictionary, counts as a
    // refusal, because the direct reader is only asked for a dictionary.
    if (!cf || CFGetTypeID(cf.get()) != CFDictionaryGetTypeID())
        return ns ? "CoreFoundation refuses or reads no dictionary, the direct reader reads one" : "";
    if (!ns) return "CoreFoundation reads a dictionary, the direct reader refuses";
    return difference(cf.get(), ns.get());
}

// `objects` with a dictionary {"v": objects[0]} appended as the top object.
std::string underKey(std::vector<std::string> objects) {
    // Puts at index n a one-entry dictionary whose key is object n+1 and whose value is object 0,
    // then the key "v" at n+1, and makes n the top object. With one input object, object 0 is the
    // value, 1 the dictionary and 2 "v", and the top object is 1.
    const int n = (int)objects.size();
    objects.push_back(bytes({0xD1}) + ref(n + 1) + ref(0));
    objects.push_back(bytes({0x51, 'v'}));
    return binaryPlist(objects, (uint64_t)n);
}

std::string written(CFPropertyListRef list) {
    // Returns an empty string when CF fails to write, which the size check in the first test then
    // catches.
    CFOwned<CFDataRef> d(CFPropertyListCreateData(nullptr, list, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    return d ? std::string((const char*)CFDataGetBytePtr(d.get()), (size_t)CFDataGetLength(d.get())) : "";
}

template <typename T>
CFOwned<CFNumberRef> number(CFNumberType type, T value) {
    // CFNumberCreate reads through the pointer with the width named by type, so T must match it.
    // The callers pass int64_t with SInt64, double with Float64 and float with Float32.
    return CFOwned<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// A document of every kind the configurations and saved states hold, written by CoreFoundation.
std::string sampleDocument() {
    auto dict = [] {
        return CFOwned<CFMutableDictionaryRef>(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    };
    auto root = dict();
    auto put = [](CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
        CFOwned<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
        CFDictionarySetValue(d, k.get(), value);
    };
    CFOwned<CFStringRef> ascii(CFStringCreateWithCString(nullptr, "Drive", kCFStringEncodingUTF8));
    CFOwned<CFStringRef> wide(
        CFStringCreateWithCString(nullptr, "Warm \xE2\x80\x93 T\xC3\xA9p\xF0\x9F\x8E\xB5", kCFStringEncodingUTF8));
    CFOwned<CFStringRef> empty(CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
    put(root, "name", ascii.get());
    put(root, "caf\xC3\xA9 \xF0\x9F\x8E\xB5", wide.get());
    put(root, "empty", empty.get());
    put(root, "on", kCFBooleanTrue);
    put(root, "off", kCFBooleanFalse);
    CFOwned<CFMutableArrayRef> numbers(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // The integers sit on both sides of 255/256, 65536 and 2^32, and include both 64-bit extremes.
    // They fill indices 0 to 7 of the array.
    for (int64_t v :
         {int64_t(0), int64_t(-5), int64_t(255), int64_t(256), int64_t(65536), int64_t(1) << 32, INT64_MAX, INT64_MIN})
        CFArrayAppendValue(numbers.get(), number(kCFNumberSInt64Type, v).get());
    // The doubles fill indices 8 to 13 and include NaN and infinity. The float 0.1f that follows
    // is index 14.
    for (double v : {0.5, -1e-300, 1e300, 1.0 / 3.0, (double)NAN, (double)INFINITY})
        CFArrayAppendValue(numbers.get(), number(kCFNumberFloat64Type, v).get());
    CFArrayAppendValue(numbers.get(), number(kCFNumberFloat32Type, 0.1f).get());
    put(root, "numbers", numbers.get());
    const UInt8 raw[] = {0, 1, 2, 0xFE, 0xFF};
    CFOwned<CFDataRef> data(CFDataCreate(nullptr, raw, sizeof raw));
    CFOwned<CFDataRef> noData(CFDataCreate(nullptr, raw, 0));
    put(root, "data", data.get());
    put(root, "no data", noData.get());
    // The same date appears at the top level and inside list, so both places exercise the rule
    // that dates read as no object.
    CFOwned<CFDateRef> date(CFDateCreate(nullptr, 123456789.0));
    put(root, "date", date.get());
    auto inner = dict();
    put(inner, "z", ascii.get());
    put(inner, "a", ascii.get());  // shared with the outer string: one object, two references
    CFOwned<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), inner.get());
    CFArrayAppendValue(list.get(), date.get());
    // An empty dictionary and an empty array close the list.
    CFArrayAppendValue(list.get(), dict().get());
    CFOwned<CFMutableArrayRef> none(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), none.get());
    put(root, "list", list.get());
    return written(root.get());
}

TEST(BinaryPropertyList, ReadsWhatCoreFoundationWrites) {
    const std::string document = sampleDocument();
    // A failed write would give an empty string, so this stops the test before it compares nothing
    // with nothing.
    ASSERT_GT(document.size(), 100u);
    EXPECT_EQ(disagreement(document), "");
    auto read = NSDictionary::dictionaryWithPropertyListData(make<NSData>(document.data(), document.size()).get());
    ASSERT_TRUE(read);
    // Spot checks that the comparison itself sees the values.
    EXPECT_EQ(dynamic_cast<NSString*>(read->objectForKey("caf\xC3\xA9 \xF0\x9F\x8E\xB5"))->string(),
              "Warm \xE2\x80\x93 T\xC3\xA9p\xF0\x9F\x8E\xB5");
    auto* numbers = dynamic_cast<NSArray*>(read->objectForKey("numbers"));
    ASSERT_TRUE(numbers);
    // The indices follow sampleDocument's order: 1 is -5, 6 and 7 are the 64-bit extremes, and 14
    // is the float.
    EXPECT_EQ(QSDDoubleValue(numbers->objectAtIndex(1)), -5);
    EXPECT_EQ(QSDDoubleValue(numbers->objectAtIndex(6)), (double)INT64_MAX);
    EXPECT_EQ(QSDDoubleValue(numbers->objectAtIndex(7)), (double)INT64_MIN);
    // The value is narrowed back to float before comparing, since 0.1f widened to double is not
    // 0.1.
    EXPECT_FLOAT_EQ((float)QSDDoubleValue(numbers->objectAtIndex(14)), 0.1f);
}

// Every configuration the build installs reads the same both ways.
TEST(BinaryPropertyList, ReadsTheInstalledConfigurationsAsCoreFoundationDoes) {
    int found = 0;
    // Walks the whole installed tree for files named config.plist. Exactly six are expected, so a
    // missing or extra one fails.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QSD_COMPONENTS_DIR)) {
        if (entry.path().filename() != "config.plist") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        SCOPED_TRACE(entry.path().string());
        // Only binary lists pass this assert, so any other format stops here before the
        // comparison.
        ASSERT_TRUE(content.str().starts_with("bplist"));
        EXPECT_EQ(disagreement(content.str()), "");
        ++found;
    }
    EXPECT_EQ(found, 6);
}

TEST(BinaryPropertyList, AgreesOnEdgeCasesAndRefusals) {
    const std::vector<std::string> chain = qsd::test::doublingChain(40);
    const std::vector<std::string> deep = qsd::test::nestedArrays(300);
    // limit nests one level fewer than the maximum because the dictionary that underKey adds
    // supplies the top level.
    const std::vector<std::string> limit = qsd::test::nestedArrays(kQSDCFPropertyListMaxDepth - 1);  // under the top
    std::vector<std::string> manyKeys{bytes({0xDF, 0x10, 20})};  // 20 entries, keys repeating
    // Object 0 is a dictionary of 20 entries. Its keys cycle through objects 1 to 7 (the strings
    // "a" to "g") and its values through objects 8 to 10 (pushed from v = 0 to 2). For example,
    // entry 9 has key 1 + 9%7 = 3 ("c") and value 8 + 9%3 = 8 (from v = 0).
    for (int i = 0; i < 20; ++i) manyKeys[0] += ref(1 + i % 7);
    for (int i = 0; i < 20; ++i) manyKeys[0] += ref(8 + i % 3);
    for (char k = 'a'; k < 'h'; ++k) manyKeys.push_back(bytes({0x51, k}));
    for (int v = 0; v < 3; ++v) manyKeys.push_back(bytes({0x10, v}));

    struct Case {
        const char* name;
        std::string input;
        bool accepted;
    };
    // Accepted cases cover repeated keys, wide integers and reals, UTF-16 text, sets and nesting
    // at the limit. Refused cases cover bad or NUL-holding text, non-string keys, unsupported
    // kinds, cycles, exponential reference blow-up, excess depth, and references, counts or
    // lengths outside the file.
    const Case cases[] = {
        {"repeated key keeps its first place",
         underKey({bytes({0xD3}) + ref(1) + ref(2) + ref(1) + ref(3) + ref(4) + ref(5), bytes({0x51, 'k'}),
                   bytes({0x51, 'j'}), bytes({0x10, 1}), bytes({0x10, 2}), bytes({0x10, 3})}),
         true},
        {"twenty entries over seven keys", underKey(manyKeys), true},
        {"16-byte integer", underKey({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42})}), true},
        {"4-byte real", underKey({bytes({0x22, 0x3F, 0xC0, 0, 0})}), true},
        {"UTF-16 surrogate pair", underKey({bytes({0x62, 0xD8, 0x3C, 0xDF, 0xB5})}), true},
        {"UTF-16 key", binaryPlist({bytes({0xD1}) + ref(1) + ref(2), bytes({0x61, 0, 0xE9}), bytes({0x09})}), true},
        {"nesting at the limit", underKey(limit), true},
        {"ASCII string holding UTF-8", underKey({bytes({0x52, 0xC3, 0xA9})}), true},
        {"ASCII string holding invalid UTF-8", underKey({bytes({0x52, 0xC3, 0x28})}), false},
        {"string with a NUL character", underKey({bytes({0x53, 'a', 0, 'b'})}), false},
        {"UTF-16 string with a NUL character", underKey({bytes({0x62, 0, 'a', 0, 0})}), false},
        {"key with a NUL character",
         binaryPlist({bytes({0xD1}) + ref(1) + ref(2), bytes({0x52, 0, 'k'}), bytes({0x09})}), false},
        {"number key", binaryPlist({bytes({0xD1}) + ref(1) + ref(2), bytes({0x10, 0x01}), bytes({0x09})}), false},
        {"UID", underKey({bytes({0x80, 0x01})}), false},
        {"set, read as an array", underKey({bytes({0xC1}) + ref(1), bytes({0x09})}), true},
        {"null", underKey({bytes({0x00})}), false},
        {"3-byte-marked real", underKey({bytes({0x21, 0, 0})}), false},
        {"array containing itself", underKey({bytes({0xA1}) + ref(0)}), false},
        {"references expanding exponentially", underKey(chain), false},
        {"nested 300 deep", underKey(deep), false},
        {"reference to a missing object", underKey({bytes({0xA1}) + ref(50)}), false},
        {"top object out of range", binaryPlist({bytes({0xD0})}, 7), false},
        {"object count past the table", binaryPlist({bytes({0xD0})}, 0, 1000000), false},
        {"string longer than the file",
         underKey({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41})}), false},
        {"magic only", "bplist00", false},
        {"another version", "bplist01" + binaryPlist({bytes({0xD0})}).substr(8), false},
        {"trailer only", "bplist00" + std::string(32, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(disagreement(c.input), "");
        // Agreement with CF alone would also pass if both readers refused, so the accepted flag
        // pins down which outcome the direct reader must give.
        const bool read =
            NSDictionary::dictionaryWithPropertyListData(make<NSData>(c.input.data(), c.input.size()).get()) != nullptr;
        EXPECT_EQ(read, c.accepted);
    }
}

// A UTF-16 surrogate without its pair is dropped (the decoder behind CoreFoundation makes up a
// character from whatever follows).
TEST(BinaryPropertyList, DropsLoneSurrogates) {
    // Neither unpaired surrogate leaves a character in the result, so only "a" remains.
    const std::string input = underKey({bytes({0x63, 0xD8, 0x3C, 0, 0x61, 0xDC, 0})});
    auto read = NSDictionary::dictionaryWithPropertyListData(make<NSData>(input.data(), input.size()).get());
    ASSERT_TRUE(read);
    auto* text = dynamic_cast<NSString*>(read->objectForKey("v"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "a");
}

// Damaged files: every cut and many single-byte changes are refused or read as CoreFoundation reads
// them, never crash.
TEST(BinaryPropertyList, AgreesOnEveryTruncationAndByteChange) {
    const std::string document = sampleDocument();
    // Every prefix is tried, from the empty input up to one byte short of the whole document.
    for (size_t n = 0; n < document.size(); ++n) EXPECT_EQ(disagreement(document.substr(0, n)), "") << n;
    // Each byte is then set to five values in turn, giving five changed documents per byte, and
    // every one must match what CF makes of it.
    for (size_t i = 0; i < document.size(); ++i)
        for (int value : {0x00, 0x0F, 0x7F, 0xAF, 0xFF}) {
            std::string changed = document;
            changed[i] = (char)value;
            EXPECT_EQ(disagreement(changed), "") << i << " " << value;
        }
}

}  // namespace
