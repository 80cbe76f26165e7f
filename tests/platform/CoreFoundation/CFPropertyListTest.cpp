// Property lists: round trips in both encodings, hostile input, writing rules, files.
#include "CFTestSupport.h"
#include "QSDBinaryPlist.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qsd::test::binaryPlist;
using qsd::test::bytes;
using qsd::test::ref;

CFOwned<CFDataRef> dataOf(const std::string& bytes) {
    return CFOwned<CFDataRef>(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

std::string bytesOf(CFDataRef d) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
}

struct ReadResult {
    CFOwned<CFPropertyListRef> plist;
    CFOwned<CFErrorRef> error;
    CFPropertyListFormat format = 0;
};

ReadResult readPlist(const std::string& bytes, CFOptionFlags options = kCFPropertyListImmutable) {
    ReadResult r;
    *r.plist.out() = CFPropertyListCreateWithData(nullptr, dataOf(bytes), options, &r.format, r.error.out());
    return r;
}

std::string writePlist(CFPropertyListRef plist, CFPropertyListFormat format) {
    CFOwned<CFErrorRef> error;
    CFOwned<CFDataRef> d(CFPropertyListCreateData(nullptr, plist, format, 0, error.out()));
    EXPECT_TRUE(d) << description(error);
    EXPECT_FALSE(error);
    return d ? bytesOf(d) : std::string();
}

void set(CFMutableDictionaryRef d, const char* key, CFTypeRef value) { CFDictionarySetValue(d, cfString(key), value); }

CFOwned<CFMutableDictionaryRef> newDict() {
    return CFOwned<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// A saved state much like an effect's: nested dictionaries, numbers, UTF-8 text, data, Booleans.
CFOwned<CFMutableDictionaryRef> sampleState() {
    auto state = newDict();
    set(state, "version", cfInt(0));
    set(state, "type", cfInt(0x61756678));
    set(state, "name", cfString("Warm \xE2\x80\x93 Tape \xC3\xA9\xF0\x9F\x8E\xB5"));
    const UInt8 raw[] = {0, 1, 2, 0xFE, 0xFF, '<', '&'};
    set(state, "data", CFOwned<CFDataRef>(CFDataCreate(nullptr, raw, sizeof raw)));
    auto named = newDict();
    const char* codenames[] = {"Power", "Drive", "Wow", "Flutter", "Air", "Bass"};
    for (int i = 0; i < 6; ++i) {
        const float value = 0.5f * static_cast<float>(i) - 1.0f / 3.0f;
        set(named, codenames[i], CFOwned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat32Type, &value)));
    }
    set(state, "QSDSavedNamedParameters", named);
    set(state, "QSDSavedLastPreset", CFSTR("Default"));
    CFOwned<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list, kCFBooleanTrue);
    CFArrayAppendValue(list, kCFBooleanFalse);
    CFArrayAppendValue(list, cfInt(-5));
    CFArrayAppendValue(list, cfInt(INT64_MAX));
    CFArrayAppendValue(list, cfDouble(-1e-300));
    CFArrayAppendValue(list, cfString(""));
    CFArrayAppendValue(list, newDict());
    CFArrayAppendValue(list, CFOwned<CFDateRef>(CFDateCreate(nullptr, 123456789.0)));  // XML dates hold whole seconds
    set(state, "list", list);
    return state;
}

std::vector<std::string> keysInOrder(CFDictionaryRef d) {
    std::vector<const void*> keys(static_cast<size_t>(CFDictionaryGetCount(d)));
    CFDictionaryGetKeysAndValues(d, keys.data(), nullptr);
    std::vector<std::string> names;
    for (const void* k : keys) names.push_back(utf8(static_cast<CFStringRef>(k)));
    return names;
}

std::string nestedXML(int depth, const std::string& between = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>" + between;
    xml += "<true/>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

}  // namespace

class PropertyListRoundTrip : public ::testing::TestWithParam<CFPropertyListFormat> {};

TEST_P(PropertyListRoundTrip, NestedValuesAndOrderSurvive) {
    auto state = sampleState();
    const std::string encoded = writePlist(state, GetParam());
    ReadResult r = readPlist(encoded);
    ASSERT_TRUE(r.plist) << description(r.error);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.format, GetParam());
    EXPECT_TRUE(CFEqual(r.plist, state)) << description(r.plist);

    auto read = static_cast<CFDictionaryRef>(r.plist.get());
    EXPECT_EQ(keysInOrder(read), keysInOrder(state));
    EXPECT_EQ(keysInOrder(static_cast<CFDictionaryRef>(CFDictionaryGetValue(read, CFSTR("QSDSavedNamedParameters")))),
              (std::vector<std::string>{"Power", "Drive", "Wow", "Flutter", "Air", "Bass"}));
    // A 32-bit float comes back as the same value (stored as a double).
    float drive = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(
                         static_cast<CFDictionaryRef>(CFDictionaryGetValue(read, CFSTR("QSDSavedNamedParameters"))),
                         CFSTR("Drive"))),
                     kCFNumberFloat32Type, &drive);
    EXPECT_EQ(drive, 0.5f - 1.0f / 3.0f);
    auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(read, CFSTR("list")));
    EXPECT_EQ(CFArrayGetValueAtIndex(list, 0), kCFBooleanTrue);
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(list, 7))), 123456789.0);

    // Writing what was read gives the same bytes.
    EXPECT_EQ(writePlist(r.plist, GetParam()), encoded);
}

TEST_P(PropertyListRoundTrip, MutabilityOptionsGiveEditableContainersAndLeaves) {
    const std::string encoded = writePlist(sampleState(), GetParam());
    ReadResult r = readPlist(encoded, kCFPropertyListMutableContainersAndLeaves);
    ASSERT_TRUE(r.plist);
    auto root = static_cast<CFMutableDictionaryRef>(const_cast<void*>(r.plist.get()));
    CFDictionarySetValue(root, CFSTR("added"), kCFBooleanTrue);
    auto name = static_cast<CFMutableStringRef>(const_cast<void*>(CFDictionaryGetValue(root, CFSTR("name"))));
    CFStringAppend(name, CFSTR("!"));
    EXPECT_TRUE(CFStringHasSuffix(name, CFSTR("!")));
    auto list = static_cast<CFMutableArrayRef>(const_cast<void*>(CFDictionaryGetValue(root, CFSTR("list"))));
    CFArrayRemoveValueAtIndex(list, 0);
    EXPECT_EQ(CFArrayGetCount(list), 7);
}

INSTANTIATE_TEST_SUITE_P(Encodings, PropertyListRoundTrip,
                         ::testing::Values(kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0),
                         [](const auto& info) {
                             return info.param == kCFPropertyListXMLFormat_v1_0 ? "XML" : "Binary";
                         });

TEST(PropertyList, ReadsHandWrittenXML) {
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <!-- comments are allowed -->\n"
        "  <key>b</key><real>1.5</real>\n"
        "  <key>a</key><integer>-42</integer>\n"
        "  <key>c</key><string>x &lt; y &amp; \xC3\xA9</string>\n"
        "  <key>d</key><data>AAEC/w==</data>\n"
        "  <key>e</key><array/>\n"
        "  <key>f</key><date>2001-01-02T00:00:00Z</date>\n"
        "</dict>\n</plist>\n";
    ReadResult r = readPlist(xml);
    ASSERT_TRUE(r.plist) << description(r.error);
    auto d = static_cast<CFDictionaryRef>(r.plist.get());
    EXPECT_EQ(keysInOrder(d), (std::vector<std::string>{"b", "a", "c", "d", "e", "f"}));
    EXPECT_EQ(description(CFDictionaryGetValue(d, CFSTR("b"))), "1.5");
    EXPECT_EQ(description(CFDictionaryGetValue(d, CFSTR("a"))), "-42");
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("c")))), "x < y & \xC3\xA9");
    EXPECT_EQ(description(CFDictionaryGetValue(d, CFSTR("d"))), "<000102ff>");
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(d, CFSTR("f")))), 86400.0);
}

// Numbers are decimal and the element's whole text; anything else reads as a string of that text,
// which readers of settings and states ignore as a value of the wrong type.
TEST(PropertyList, NumbersAreDecimalWholeTextOrReadAsText) {
    struct Case {
        const char* element;
        const char* expected;  // the number's description, or the text in quotes
    };
    const Case cases[] = {
        {"<real>1.5</real>", "1.5"},
        {"<real> -2.5e3\n</real>", "-2.5e+03"},
        {"<real>.5</real>", "0.5"},
        {"<real>+5.</real>", "5"},
        {"<integer>-42</integer>", "-42"},
        {"<integer>+7</integer>", "7"},
        {"<real>abc</real>", "'abc'"},
        {"<real>5abc</real>", "'5abc'"},
        {"<real>1,5</real>", "'1,5'"},
        {"<real>0x10</real>", "'0x10'"},
        {"<real>1e</real>", "'1e'"},
        {"<real></real>", "''"},
        {"<real/>", "''"},
        {"<integer>banana</integer>", "'banana'"},
        {"<integer>0x10</integer>", "'0x10'"},
        {"<integer>1.5</integer>", "'1.5'"},
        {"<integer>99999999999999999999</integer>", "'99999999999999999999'"},
        {"<real>a &amp; b</real>", "'a & b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ReadResult r = readPlist(std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/>") +
                                 c.element + "<string>after</string></array></plist>");
        ASSERT_TRUE(r.plist) << description(r.error);
        auto a = static_cast<CFArrayRef>(r.plist.get());
        ASSERT_EQ(CFArrayGetCount(a), 3);
        CFTypeRef value = CFArrayGetValueAtIndex(a, 1);
        const std::string got = CFGetTypeID(value) == CFStringGetTypeID()
                                    ? "'" + utf8(static_cast<CFStringRef>(value)) + "'"
                                    : description(value);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, 2))), "after");
    }
    // The writer's spellings of the values that are not finite read back as numbers.
    const double specials[] = {NAN, INFINITY, -INFINITY};
    for (double special : specials) {
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberFloat64Type, &special));
        ReadResult r = readPlist(writePlist(n, kCFPropertyListXMLFormat_v1_0));
        ASSERT_TRUE(r.plist) << description(r.error);
        ASSERT_EQ(CFGetTypeID(r.plist), CFNumberGetTypeID());
        double back = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(r.plist.get()), kCFNumberFloat64Type, &back);
        EXPECT_EQ(std::isnan(back), std::isnan(special));
        if (!std::isnan(special)) {
            EXPECT_EQ(back, special);
        }
    }
    // Markup inside a number cannot be rewritten safely: the document is refused.
    EXPECT_FALSE(readPlist("<plist><real>1<!-- x -->2</real></plist>").plist);
}

TEST(PropertyList, RejectsMalformedAndHostileInput) {
    const std::vector<std::string> chain = qsd::test::doublingChain(40);
    const std::vector<std::string> deep = qsd::test::nestedArrays(300);

    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "hello, world"},
        {"truncated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b"},
        {"unclosed XML", "<plist><array><true/></plist>"},
        {"unknown XML tag", "<plist><thing/></plist>"},
        {"invalid UTF-8 string", "<plist><string>\xC3\x28</string></plist>"},
        {"XML nested 300 deep", nestedXML(300)},
        {"XML nested 200000 deep (would overflow the parser's stack)", nestedXML(200000)},
        {"XML nested 300 deep, closes hidden in comments", nestedXML(300, "<!-- </array></array></array> -->")},
        {"XML nested 300 deep, closes hidden in quotes", nestedXML(300, "<x a='</array></array>'/>")},
        {"two million unclosed tags", std::string(2000000, '<') + ">"},
        {"binary magic only", "bplist00"},
        {"binary trailer only", "bplist00" + std::string(32, '\0')},
        {"binary array containing itself", binaryPlist({bytes({0xA1}) + ref(0)})},
        {"binary references expanding exponentially", binaryPlist(chain)},
        {"binary nested 300 deep", binaryPlist(deep)},
        {"binary reference to a missing object", binaryPlist({bytes({0xA1}) + ref(5), bytes({0x09})})},
        {"binary top object out of range", binaryPlist({bytes({0x09})}, 7)},
        {"binary object count past the table", binaryPlist({bytes({0x09})}, 0, 1000000)},
        {"binary string longer than the file",
         binaryPlist({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41})})},
        {"binary dictionary with a number key",
         binaryPlist({bytes({0xD1}) + ref(1) + ref(2), bytes({0x10, 0x01}), bytes({0x09})})},
        {"binary UID value", binaryPlist({bytes({0x80, 0x01})})},
        {"binary string with a NUL character", binaryPlist({bytes({0x53, 'a', 0, 'b'})})},
        {"binary dictionary key with a NUL character",
         binaryPlist({bytes({0xD1}) + ref(1) + ref(2), bytes({0x52, 0, 'k'}), bytes({0x09})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = readPlist(c.input);
        EXPECT_FALSE(r.plist) << description(r.plist);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(CFErrorGetCode(r.error), kCFPropertyListReadCorruptError);
        EXPECT_TRUE(CFEqual(CFErrorGetDomain(r.error), kCFErrorDomainCocoa));
        EXPECT_FALSE(description(r.error).empty());
    }
    // The builder itself makes valid files, and nesting within the limit is accepted.
    ReadResult array = readPlist(binaryPlist({bytes({0xA2}) + ref(1) + ref(1), bytes({0x09})}));
    ASSERT_TRUE(array.plist) << description(array.error);
    EXPECT_EQ(description(array.plist), "(\n    true,\n    true\n)");
    EXPECT_TRUE(readPlist(nestedXML(kQSDCFPropertyListMaxDepth)).plist);
    EXPECT_FALSE(readPlist(nestedXML(kQSDCFPropertyListMaxDepth + 1)).plist);
    EXPECT_TRUE(readPlist(binaryPlist(qsd::test::nestedArrays(kQSDCFPropertyListMaxDepth))).plist);
    EXPECT_FALSE(readPlist(binaryPlist(qsd::test::nestedArrays(kQSDCFPropertyListMaxDepth + 1))).plist);
}

TEST(PropertyList, EveryTruncationAndByteFlipFailsCleanly) {
    for (CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
        const std::string encoded = writePlist(sampleState(), format);
        for (size_t n = 0; n < encoded.size(); n += format == kCFPropertyListXMLFormat_v1_0 ? 7 : 1) {
            ReadResult r = readPlist(encoded.substr(0, n));
            EXPECT_TRUE(r.plist || r.error) << n;
        }
        if (format != kCFPropertyListBinaryFormat_v1_0) continue;
        for (size_t i = 0; i < encoded.size(); ++i) {
            for (int value : {0x00, 0x0F, 0x7F, 0xAF, 0xFF}) {
                std::string mutated = encoded;
                mutated[i] = static_cast<char>(value);
                ReadResult r = readPlist(mutated);
                EXPECT_TRUE(r.plist || r.error) << i;
            }
        }
    }
}

TEST(PropertyList, WritingRejectsWhatAPropertyListCannotHold) {
    CFOwned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true));
    auto numberKey = newDict();
    CFDictionarySetValue(numberKey, cfInt(1), CFSTR("one"));
    auto withURL = newDict();
    set(withURL, "where", url);
    CFOwned<CFMutableArrayRef> selfContaining(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(selfContaining, selfContaining);  // a cycle: only the depth limit stops the walk

    const std::pair<const char*, CFTypeRef> cases[] = {{"number key", numberKey.get()},
                                                       {"URL value", withURL.get()},
                                                       {"cycle", selfContaining.get()},
                                                       {"NULL", nullptr}};
    for (const auto& [name, plist] : cases) {
        SCOPED_TRACE(name);
        for (CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
            CFOwned<CFErrorRef> error;
            CFOwned<CFDataRef> d(CFPropertyListCreateData(nullptr, plist, format, 0, error.out()));
            EXPECT_FALSE(d);
            EXPECT_TRUE(error);
            EXPECT_FALSE(CFPropertyListIsValid(plist, format));
        }
    }
    // Break the cycle so the array can be freed.
    CFArrayRemoveAllValues(selfContaining);

    EXPECT_TRUE(CFPropertyListIsValid(sampleState(), kCFPropertyListXMLFormat_v1_0));
    EXPECT_FALSE(CFPropertyListIsValid(sampleState(), kCFPropertyListOpenStepFormat));
}

TEST(PropertyList, RealsUseADecimalPointInAnyLocale) {
    if (!useCommaDecimalLocale()) GTEST_SKIP() << "no locale with a decimal comma is available";
    auto d = newDict();
    set(d, "x", cfDouble(2.5));
    const std::string xml = writePlist(d, kCFPropertyListXMLFormat_v1_0);
    EXPECT_NE(xml.find("<real>2.5</real>"), std::string::npos) << xml;
    ReadResult r = readPlist("<plist><dict><key>x</key><real>2.5</real></dict></plist>");
    ASSERT_TRUE(r.plist);
    EXPECT_TRUE(CFEqual(r.plist, d)) << description(r.plist);
    std::setlocale(LC_ALL, "C");
}

TEST(PropertyList, DeepCopyDetachesFromTheOriginal) {
    auto state = sampleState();
    CFOwned<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, state, kCFPropertyListMutableContainers));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(CFEqual(copy, state));
    auto inner = static_cast<CFMutableDictionaryRef>(const_cast<void*>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(copy.get()), CFSTR("QSDSavedNamedParameters"))));
    CFDictionaryRemoveValue(inner, CFSTR("Drive"));
    EXPECT_FALSE(CFEqual(copy, state));
}

class PropertyListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qsdcf-plist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    CFOwned<CFURLRef> fileURL(const std::string& name) {
        const std::string path = folder + "/" + name;
        return CFOwned<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), false));
    }
    std::string folder;
};

TEST_F(PropertyListFiles, AtomicWriteThenReadBack) {
    auto state = sampleState();
    CFOwned<CFURLRef> url = fileURL("state.plist");
    std::ofstream(folder + "/state.plist") << "old content";
    const std::string encoded = writePlist(state, kCFPropertyListBinaryFormat_v1_0);
    CFOwned<CFErrorRef> error;
    ASSERT_TRUE(QSDCFDataWriteToURLAtomically(dataOf(encoded), url, error.out())) << description(error);
    CFPropertyListFormat format = 0;
    CFOwned<CFPropertyListRef> read(QSDCFPropertyListCreateWithContentsOfURL(nullptr, url, 0, &format, error.out()));
    ASSERT_TRUE(read) << description(error);
    EXPECT_TRUE(CFEqual(read, state));
    EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(PropertyListFiles, FailuresReportErrors) {
    CFOwned<CFErrorRef> error;
    EXPECT_FALSE(QSDCFDataCreateWithContentsOfURL(nullptr, fileURL("missing.plist"), error.out()));
    ASSERT_TRUE(error);
    EXPECT_EQ(CFErrorGetCode(error), kCFFileReadNoSuchFileError);

    CFOwned<CFErrorRef> folderError;
    EXPECT_FALSE(QSDCFDataCreateWithContentsOfURL(nullptr, fileURL(""), folderError.out()));  // a folder, not a file
    EXPECT_TRUE(folderError);

    // Special files fail at once, without reading or blocking.
    ASSERT_EQ(mkfifo((folder + "/fifo.plist").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", folder + "/zero.plist");
    for (const char* special : {"fifo.plist", "zero.plist"}) {
        CFOwned<CFErrorRef> specialError;
        EXPECT_FALSE(
            QSDCFPropertyListCreateWithContentsOfURL(nullptr, fileURL(special), 0, nullptr, specialError.out()));
        EXPECT_NE(description(specialError).find("not a regular file"), std::string::npos) << description(specialError);
    }
    std::ofstream(folder + "/big.plist") << std::string(100, ' ');
    CFOwned<CFErrorRef> sizeError;
    EXPECT_FALSE(QSDCFDataCreateWithContentsOfURLAtMost(nullptr, fileURL("big.plist"), 99, sizeError.out()));
    EXPECT_EQ(CFErrorGetCode(sizeError), kCFFileReadTooLargeError);
    EXPECT_TRUE(
        CFOwned<CFDataRef>(QSDCFDataCreateWithContentsOfURLAtMost(nullptr, fileURL("big.plist"), 100, nullptr)));

    CFOwned<CFErrorRef> writeError;
    EXPECT_FALSE(QSDCFDataWriteToURLAtomically(dataOf("x"), fileURL("no/such/folder.plist"), writeError.out()));
    ASSERT_TRUE(writeError);
    EXPECT_EQ(CFErrorGetCode(writeError), kCFFileWriteUnknownError);

    std::ofstream(folder + "/bad.plist") << "<plist><dict><key>a</key></plist>";
    CFOwned<CFErrorRef> parseError;
    EXPECT_FALSE(QSDCFPropertyListCreateWithContentsOfURL(nullptr, fileURL("bad.plist"), 0, nullptr, parseError.out()));
    ASSERT_TRUE(parseError);
    EXPECT_EQ(CFErrorGetCode(parseError), kCFPropertyListReadCorruptError);
}
